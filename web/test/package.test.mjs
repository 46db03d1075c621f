// The npm package against the native build: heights bit for bit, text
// conversions byte for byte with geoidheight points, refusals with the C
// library's messages.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import {
  Geoid, egm96, scratch, nativeHeights, nativeRefusal, nativePoints, holedGrid, regionalGtx, random,
} from './fixtures.mjs';

// 1e5 points: the globe at random (any longitude), and crowds on the
// antimeridian, the poles, the holes of no data and the regional grid, with
// exact nodes, borders and points no grid can give a height.
function points() {
  const next = random(33);
  const lat = [];
  const lon = [];
  const add = (a, b) => {
    lat.push(a);
    lon.push(b);
  };
  const near = (centre, spread) => centre + (next() - 0.5) * 2 * spread;
  for (let i = 0; i < 100000; ++i) {
    switch (i % 10) {
      case 0: case 1: case 2: case 3: case 4:
        add(near(0, 90), near(0, 720));
        break;
      case 5:
        add(near(0, 90), near(next() < 0.5 ? 180 : -180, 0.6));
        break;
      case 6:
        add(next() < 0.5 ? near(89.6, 0.4) : near(-89.6, 0.4), near(0, 180));
        break;
      case 7:
        add(near(10.5, 1.2), near(20.5, 1.2));
        break;
      case 8:
        add(near(-39.75, 1), near(179.9, 0.6));
        break;
      default:
        add(near(45, 8), near(10, 8));
    }
  }
  for (const a of [90, -90, 89.875, -89.875, 0, 45, 38, 52, 10.5, -40]) {
    for (const b of [-180, 180, 179.75, 179.875, -179.875, 540, -540, 0, 4, 16, 10, 20.5]) {
      add(a, b);
    }
  }
  for (const [a, b] of [[90.000001, 0], [-91, 0], [NaN, 0], [0, NaN], [Infinity, 0], [0, -Infinity], [0, 1e300]]) {
    add(a, b);
  }
  return { lat: Float64Array.from(lat), lon: Float64Array.from(lon) };
}

function sameBits(actual, expected, what) {
  assert.equal(actual.length, expected.length, what);
  const a = new BigUint64Array(actual.buffer, actual.byteOffset, actual.length);
  const e = new BigUint64Array(expected.buffer, expected.byteOffset, expected.length);
  const differ = [];
  for (let i = 0; i < a.length && differ.length < 5; ++i) {
    if (a[i] !== e[i]) {
      differ.push(`point ${i}: ${actual[i]} for ${expected[i]}`);
    }
  }
  assert.deepEqual(differ, [], `${what}: not the native doubles`);
}

const grids = [
  { name: 'egm96-15.bin', bytes: () => readFileSync(egm96) },
  { name: 'holed.bin', bytes: holedGrid },
  { name: 'regional.gtx', bytes: regionalGtx },
];

test('heights and height give the native library\'s doubles', async (t) => {
  const { lat, lon } = points();
  for (const grid of grids) {
    for (const method of ['biquadratic', 'bilinear']) {
      await t.test(`${grid.name}, ${method}`, async () => {
        const folder = scratch();
        const bytes = grid.bytes();
        writeFileSync(join(folder, grid.name), bytes);
        const expected = nativeHeights(folder, grid.name, method, lat, lon);
        const geoid = await Geoid.open(bytes, { name: grid.name, method });
        try {
          const heights = geoid.heights(lat, lon);
          sameBits(heights, expected, 'heights');
          assert.ok(heights.some(Number.isNaN) && heights.some(Number.isFinite));
          const one = Float64Array.from({ length: 2000 }, (_, i) => geoid.height(lat[i * 50], lon[i * 50]));
          sameBits(one, Float64Array.from({ length: 2000 }, (_, i) => expected[i * 50]), 'height');
        } finally {
          geoid.close();
        }
      });
    }
  }
});

test('the shipped grid is EGM96, and heights convert both ways', async () => {
  const geoid = await Geoid.open();
  const folder = scratch();
  writeFileSync(join(folder, 'egm96-15.bin'), readFileSync(egm96));
  const [n] = nativeHeights(folder, 'egm96-15.bin', 'biquadratic', [45.5], [-73.5]);
  assert.equal(geoid.height(45.5, -73.5), n);
  assert.equal(geoid.orthometric(45.5, -73.5, 100), 100 - n);
  assert.equal(geoid.ellipsoidal(45.5, -73.5, 100), 100 + n);
  geoid.close();
  assert.throws(() => geoid.height(0, 0), /closed/);
});

const manyBad = Array.from({ length: 12 }, (_, i) => `${i} x 1\n`).join('');
const bigInput = (() => {
  const next = random(7);
  let text = 'lat,lon,h\n';
  for (let i = 0; i < 60000; ++i) {
    text += `${(next() * 180 - 90).toFixed(6)},${(next() * 360 - 180).toFixed(6)},${(next() * 100).toFixed(3)}\n`;
  }
  return text;
})();

const conversions = [
  { name: 'a header, white space', input: 'lat lon h\n45 10 100\n-33.9 151.2 20\n', options: { header: true } },
  {
    name: 'CR LF CSV with quoted fields, orthometric',
    input: 'id,lat,lon,h\r\n"a,1",45.5,-73.6,30\r\n"b ""q""",51.5,-0.1,50\r\n"two\r\nlines",10,20,5\r\n',
    options: { delimiter: ',', header: true, columns: '2,3,4', to: 'orthometric' },
  },
  {
    name: 'bad lines',
    input: '45 10 1\nx 10 1\n45\n95 10 1\n45 10 abc\n# comment\n\n-45 1e999 3\n45 10 2',
    options: { to: 'orthometric' },
  },
  { name: 'more bad lines than are listed', input: manyBad, options: {} },
  {
    name: 'the antimeridian and longitudes beyond it',
    input: '0 180\n0 -180\n-40 179.9\n-40 -179.9\n10 540\n-89.99 -720\n',
    options: { decimals: 9 },
  },
  { name: 'radians, ellipsoidal', input: '0.7 0.2 10\n1.6 0 1\n', options: { radians: true, to: 'ellipsoidal' } },
  { name: 'a byte-order mark and CR line ends', input: '\uFEFF45 10\r46 11\r', options: { columns: [1, 2] } },
  { name: 'a quote never closed', input: '45,10\n"46,11\n47,12\n', options: { delimiter: ',' } },
  {
    name: 'UTF-8 text fields',
    input: 'Zürich;47.37;8.54\nSão Paulo;-23.55;-46.63\n東京;35.68;139.69\n',
    options: { delimiter: ';', columns: '2,3', decimals: 2 },
  },
  { name: '60 000 lines', input: bigInput, options: { delimiter: ',', header: true, to: 'orthometric' } },
  // Not UTF-8: the text form cannot hold it, the bytes form writes it through.
  {
    name: 'Latin-1 bytes',
    input: Buffer.from('Z\xfcrich 47.37 8.54\n\xe9t\xe9 x 1\n', 'latin1'),
    options: { columns: '2,3' },
    bytesOnly: true,
  },
];

function wordsOf(options) {
  const words = [];
  if (options.to) words.push('--to', options.to);
  if (options.columns) words.push('--columns', String(options.columns));
  if (options.delimiter) words.push('--delimiter', options.delimiter);
  if (options.decimals !== undefined) words.push('--decimals', String(options.decimals));
  if (options.header) words.push('--header');
  if (options.radians) words.push('--radians');
  return words;
}

test('convertText writes what geoidheight points writes', async (t) => {
  const geoid = await Geoid.open();
  for (const c of conversions) {
    await t.test(c.name, () => {
      const native = nativePoints(wordsOf(c.options), Buffer.from(c.input));
      if (!c.bytesOnly) {
        const result = geoid.convertText(c.input, c.options);
        assert.ok(Buffer.from(result.text).equals(native.text), 'the text');
        assert.equal(result.messages, native.messages);
        assert.equal(result.status, native.status);
      }
      // The bytes form, in pieces of 64 KiB as a browser's file stream gives them.
      const converter = geoid.textConverter({ ...c.options, bytes: true });
      const bytes = Buffer.from(c.input);
      const pieces = [];
      for (let at = 0; at < bytes.length; at += 65536) {
        pieces.push(converter.push(bytes.subarray(at, at + 65536)));
      }
      const end = converter.finish();
      assert.ok(Buffer.concat([...pieces, end.text]).equals(native.text), 'the bytes in pieces');
      assert.equal(end.messages, native.messages);
      assert.equal(end.status, native.status);
    });
  }
  geoid.close();
});

test('the streaming form gives the same bytes wherever the input is cut', async () => {
  const geoid = await Geoid.open();
  const input = Buffer.from('\uFEFFid;lat;lon;h\r\n"Zü;rich";47.37;8.54;400\r\n# note é\r\n"x""y";bad;1;2\r\n東京;35.68;139.69;40');
  const options = { delimiter: ';', header: true, columns: '2,3,4', to: 'orthometric' };
  const whole = geoid.convertText(input, options);
  const cuts = [];
  for (let at = 0; at <= input.length; ++at) {
    cuts.push([at]);
  }
  cuts.push(Array.from({ length: input.length }, (_, i) => i));  // a byte at a time
  for (const cut of cuts) {
    const converter = geoid.textConverter(options);
    let text = '';
    let from = 0;
    for (const at of [...cut, input.length]) {
      text += converter.push(input.subarray(from, at));
      from = at;
    }
    const end = converter.finish();
    assert.equal(text + end.text, whole.text, `cut at ${cut.length > 1 ? 'every byte' : cut[0]}`);
    assert.equal(end.messages, whole.messages);
  }
  assert.throws(() => geoid.convertText('1 2', { to: 'up' }), { message: "--to takes orthometric or ellipsoidal, not 'up'" });
  // Regression: an unknown option (here a typo of `to`) was ignored, and N
  // appended where a conversion was asked for.
  assert.throws(() => geoid.convertText('1 2 3', { To: 'orthometric' }), { name: 'TypeError', message: /unknown option 'To'/ });
  assert.throws(() => geoid.textConverter({ delimeter: ',' }), { name: 'TypeError', message: /'delimeter'/ });
  // Regression: text of a wrong type left the Geoid's one converter open,
  // and every conversion after it failed ("another text converter ... is not
  // finished"). Options given as null are the defaults.
  assert.throws(() => geoid.convertText(12345), { name: 'TypeError' });
  assert.throws(() => geoid.convertText(null), { name: 'TypeError' });
  assert.equal(geoid.convertText('45 7\n', null).status, 0);
  geoid.close();
});

test('a refused grid is an Error with the C library\'s message', async (t) => {
  const gridBytes = readFileSync(egm96);
  const wild = new Uint8Array(gridBytes);
  wild[2 * 1000] = 0x30;  // 30000 cm: no geoid's
  wild[2 * 1000 + 1] = 0x75;
  const refused = [
    { name: 'empty.bin', bytes: new Uint8Array(0) },
    { name: 'short.bin', bytes: gridBytes.subarray(0, 1000) },
    { name: 'notes.txt', bytes: Buffer.from('not a grid\n') },
    { name: 'cut.gtx', bytes: regionalGtx().subarray(0, 100) },
    { name: 'wild.bin', bytes: wild },
  ];
  for (const grid of refused) {
    await t.test(grid.name, async () => {
      const folder = scratch();
      writeFileSync(join(folder, grid.name), grid.bytes);
      const message = nativeRefusal(folder, grid.name);
      assert.notEqual(message, '');
      await assert.rejects(Geoid.open(grid.bytes, { name: grid.name }), { message });
    });
  }
  await assert.rejects(Geoid.open(undefined, { method: 'cubic' }), /cubic/);
  await assert.rejects(Geoid.open(undefined, { metod: 'bilinear' }), { name: 'TypeError', message: /unknown option 'metod'/ });
  // Regression: a Windows path was taken for a URL of scheme "c" and fetched.
  await assert.rejects(Geoid.open('C:\\no\\such.gtx'), { code: 'ENOENT' });
});
