// The page against the native program on one file: the seconds from the
// file chosen to its download ready in the page (headless chromium, the
// conversion in the page's worker), and the wall time of `geoidheight
// points` on the same file, each the median of several rounds after a
// warm-up, alternated.
//
//   node web/browser-test/bench-page.mjs [lines=1000000] [rounds=5]

import { spawnSync } from 'node:child_process';
import { writeFile } from 'node:fs/promises';
import path from 'node:path';
import { convertedBy, native, openPage, output, pointsCsv } from './harness.mjs';

const lines = Number(process.argv[2] ?? 1000000);
const rounds = Number(process.argv[3] ?? 5);
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const input = path.join(output, `bench-${lines}.csv`);
await writeFile(input, pointsCsv(lines));
const opened = await openPage();
const page = opened.page;

function nativeSeconds() {
  const started = process.hrtime.bigint();
  const run = spawnSync(native, ['points', '--delimiter', ',', '--header', input, path.join(output, 'bench-native.csv')]);
  if (run.status > 1) {
    throw new Error(`geoidheight points failed: ${run.stderr}`);
  }
  return Number(process.hrtime.bigint() - started) / 1e9;
}

async function pageSeconds() {
  const { run } = await convertedBy(page, () => page.setInputFiles('#file', input));
  return run.seconds;
}

nativeSeconds();
await pageSeconds();
const nativeTimes = [];
const pageTimes = [];
for (let k = 0; k < rounds; ++k) {
  nativeTimes.push(nativeSeconds());
  pageTimes.push(await pageSeconds());
}
await opened.close();
const n = median(nativeTimes);
const p = median(pageTimes);
console.log(`${lines} lines, ${rounds} rounds after a warm-up, medians:`);
console.log(`  native geoidheight points  ${n.toFixed(3)} s   (${nativeTimes.map((t) => t.toFixed(3)).join(' ')})`);
console.log(`  the page                   ${p.toFixed(3)} s   (${pageTimes.map((t) => t.toFixed(3)).join(' ')})`);
console.log(`  page / native              ${(p / n).toFixed(2)}`);
