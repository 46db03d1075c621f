// The page in a real browser: Debian's chromium, headless, driven by
// playwright-core, against build-web/site/ on a loopback server
// (harness.mjs). Numbers and converted files are checked against the native
// `geoidheight points`; a screenshot of each state goes to the output folder.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { convertedBy, openPage, output, pointsCsv, runNative } from './harness.mjs';

let opened;
let page;

async function shot(name) {
  await page.screenshot({ path: path.join(output, `${name}.png`), fullPage: true });
}

before(async () => {
  opened = await openPage();
  page = opened.page;
  await shot('1-loaded');
});

after(async () => {
  assert.deepEqual(opened?.errors ?? [], []);
  await opened?.close();
});

describe('one point', () => {
  // Typed as people type them; the numbers are the native program's for the
  // same point in decimal degrees.
  const cases = [
    { lat: `45°30'N`, lon: '7 15 0 E', height: '100', direction: 'orthometric', decimal: '45.5 7.25 100' },
    { lat: `33° 52.5' S`, lon: '151.2', height: '', direction: 'orthometric', decimal: '-33.875 151.2' },
    { lat: '-10.25', lon: `179°59'59.9"W`, height: '-30.5', direction: 'ellipsoidal',
      decimal: `-10.25 ${-(179 + 59 / 60 + 59.9 / 3600)} -30.5` },
  ];
  for (const c of cases) {
    test(`${c.lat} ${c.lon} ${c.height} ${c.direction}`, async () => {
      await page.fill('#lat', c.lat);
      await page.fill('#lon', c.lon);
      await page.fill('#height', c.height);
      await page.selectOption('#direction', c.direction);
      const result = await page.textContent('#result');
      const last = (words) => runNative(words, `${c.decimal}\n`).text.toString().trim().split(' ').pop().replace('-', '−');
      assert.ok(result.includes(`N = ${last([])} m`), result);
      if (c.height !== '') {
        const formula = c.direction === 'orthometric' ? 'H = h − N' : 'h = H + N';
        assert.ok(result.includes(formula), result);
        assert.ok(result.includes(` = ${last(['--to', c.direction])} m`), result);
      }
    });
  }

  test('a latitude beyond the pole gets the command line\'s reason', async () => {
    await page.fill('#lat', '95');
    await page.fill('#lon', '10');
    const result = await page.textContent('#result');
    const reason = runNative([], '95 10\n').messages.split('\n')[0].replace(/^geoidheight: line 1: /, '');
    assert.ok(result.includes(reason), `${result} lacks ${reason}`);
  });

  test('every field has a label, and a point is typed with the keyboard alone', async () => {
    const unlabelled = await page.$$eval('input, select', (fields) =>
      fields.filter((f) => f.labels.length === 0 && !f.getAttribute('aria-label')).map((f) => f.id));
    assert.deepEqual(unlabelled, []);
    await page.fill('#lat', '');
    await page.fill('#lon', '');
    await page.fill('#height', '');
    await page.focus('#lat');
    await page.keyboard.type('10');
    await page.keyboard.press('Tab');
    await page.keyboard.type('20');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'lon');
    const n = runNative([], '10 20\n').text.toString().trim().split(' ').pop().replace('-', '−');
    assert.ok((await page.textContent('#result')).includes(`N = ${n} m`));
  });

  test('a latitude with a longitude\'s letter is refused in plain words', async () => {
    await page.fill('#lat', '45 E');
    assert.equal(await page.getAttribute('#lat', 'aria-invalid'), 'true');
    assert.match(await page.textContent('#lat-error'), /N or S/);
    await page.fill('#lat', `45°30'N`);
    await page.fill('#lon', '7.25');
    await page.fill('#height', '100');
    await page.selectOption('#direction', 'orthometric');
    await shot('2-one-point');
  });
});

describe('a file', () => {
  let csvPath;
  let csv;

  before(async () => {
    csv = pointsCsv(100000);
    csvPath = path.join(output, 'points.csv');
    await writeFile(csvPath, csv);
  });

  test('N appended until a direction is chosen, byte for byte as geoidheight points', async () => {
    const { run, name, path: saved } = await convertedBy(page, () => page.setInputFiles('#file', csvPath));
    assert.equal(name, 'points-with-N.csv');
    assert.equal(await page.inputValue('#delimiter'), ',');
    assert.equal(await page.isChecked('#header'), true);
    const expected = runNative(['--delimiter', ',', '--header'], csv);
    assert.ok((await readFile(saved)).equals(expected.text), 'the downloaded file differs from geoidheight points');
    const listed = await page.$$eval('#problem-list li', (items) => items.map((li) => li.textContent));
    assert.deepEqual(listed, expected.messages.split('\n').filter((m) => m !== ''));
    assert.ok(listed.length >= 2);
    // The page's own thread drew frames all along: at 20 a second at least,
    // never 250 ms without one.
    const frames = run.ticksAtEnd - run.ticksAtStart;
    assert.ok(frames >= Math.max(2, run.seconds * 20), JSON.stringify(run));
    assert.ok(run.longestGapMs < 250, JSON.stringify(run));
    await shot('3-file-converted');
  });

  test('heights replaced once a direction is chosen', async () => {
    const { name, path: saved } = await convertedBy(page, () => page.selectOption('#file-direction', 'orthometric'));
    assert.equal(name, 'points-orthometric.csv');
    const expected = runNative(['--delimiter', ',', '--header', '--to', 'orthometric'], csv);
    assert.ok((await readFile(saved)).equals(expected.text), 'the downloaded file differs from geoidheight points --to orthometric');
    await shot('4-file-orthometric');
  });
});
