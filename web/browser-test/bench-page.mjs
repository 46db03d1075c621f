// The page against the native program on one file: the seconds from the
// file chosen to its download ready in the page (headless chromium, the
// conversion in the page's worker) and the wall time of `geoidheight
// points` on the same file, each the median of several rounds after a
// warm-up, alternated; and the processor time of each (the browser's: all
// its processes, which are this script's descendants, until the download
// is offered).
//
//   node web/browser-test/bench-page.mjs [lines=1000000] [rounds=5]

import { execFileSync, spawnSync } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';
import { writeFile } from 'node:fs/promises';
import path from 'node:path';
import { native, openPage, output, pointsCsv } from './harness.mjs';

const lines = Number(process.argv[2] ?? 1000000);
const rounds = Number(process.argv[3] ?? 5);
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const tick = Number(execFileSync('getconf', ['CLK_TCK']));

// User and system seconds of this process's descendants that are running.
function descendantsSeconds() {
  const stats = [];
  for (const name of readdirSync('/proc')) {
    if (/^\d+$/.test(name)) {
      try {
        const fields = readFileSync(`/proc/${name}/stat`, 'utf8').replace(/^.*\) /, '').split(' ');
        stats.push({ pid: Number(name), ppid: Number(fields[1]), seconds: (Number(fields[11]) + Number(fields[12])) / tick });
      } catch {
        // gone meanwhile
      }
    }
  }
  const inTree = new Set([process.pid]);
  let total = 0;
  for (let grown = true; grown;) {
    grown = false;
    for (const s of stats) {
      if (!inTree.has(s.pid) && inTree.has(s.ppid)) {
        inTree.add(s.pid);
        total += s.seconds;
        grown = true;
      }
    }
  }
  return total;
}

const input = path.join(output, `bench-${lines}.csv`);
await writeFile(input, pointsCsv(lines));
const opened = await openPage();
const page = opened.page;

function nativeRun() {
  const started = process.hrtime.bigint();
  const run = spawnSync('/usr/bin/time', ['-f', '%U %S', native, 'points', '--delimiter', ',', '--header', input,
    path.join(output, 'bench-native.csv')]);
  const wall = Number(process.hrtime.bigint() - started) / 1e9;
  const [user, system] = run.stderr.toString().trim().split('\n').pop().split(' ').map(Number);
  return { wall, cpu: user + system };
}

async function pageRun() {
  await page.setInputFiles('#file', []);  // the same file chosen again is a change
  await page.evaluate(() => {
    document.getElementById('download').hidden = true;
  });
  const before = descendantsSeconds();
  await page.setInputFiles('#file', input);
  await page.waitForSelector('#download:not([hidden])', { timeout: 300000 });
  const cpu = descendantsSeconds() - before;
  const run = await page.evaluate(() => window.geoidPage.lastRun);
  return { wall: run.seconds, cpu };
}

nativeRun();
await pageRun();
const nativeRuns = [];
const pageRuns = [];
for (let k = 0; k < rounds; ++k) {
  nativeRuns.push(nativeRun());
  pageRuns.push(await pageRun());
}
await opened.close();
const show = (runs, key) => {
  const values = runs.map((r) => r[key]);
  return `${median(values).toFixed(3)} s (least ${Math.min(...values).toFixed(3)})`;
};
console.log(`${lines} lines, ${rounds} rounds after a warm-up, medians:`);
console.log(`  native geoidheight points  wall ${show(nativeRuns, 'wall')}, processor ${show(nativeRuns, 'cpu')}`);
console.log(`  the page                   wall ${show(pageRuns, 'wall')}, processor ${show(pageRuns, 'cpu')}`);
const ratio = (key) => (median(pageRuns.map((r) => r[key])) / median(nativeRuns.map((r) => r[key]))).toFixed(2);
console.log(`  page / native              wall ${ratio('wall')}, processor ${ratio('cpu')}`);
