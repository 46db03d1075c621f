// What the package's tests share: where the builds lie, the native
// library's and geoidheight's answers, and the grids made for the tests.
//
// GEOIDCALC_NATIVE_BUILD: the native build (default build/), which gives
// libgeoidcalc.so, bin/geoidheight and the EGM96 grid; GEOIDCALC_WEB_PACKAGE:
// the built package (default build-web/package).

import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, writeFileSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

export const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
export const nativeBuild = resolve(process.env.GEOIDCALC_NATIVE_BUILD ?? join(root, 'build'));
export const packageDir = resolve(process.env.GEOIDCALC_WEB_PACKAGE ?? join(root, 'build-web/package'));
export const library = join(nativeBuild, 'libgeoidcalc.so');
export const geoidheight = join(nativeBuild, 'bin/geoidheight');
export const egm96 = join(nativeBuild, 'share/geoidcalc/egm96-15.bin');

for (const needed of [library, geoidheight, egm96, join(packageDir, 'geoidcalc.js')]) {
  if (!existsSync(needed)) {
    throw new Error(`${needed} is missing: build natively (cmake) and run scripts/web first`);
  }
}

export const { Geoid } = await import(pathToFileURL(join(packageDir, 'geoidcalc.js')).href);

// A folder of its own for a test's files.
export function scratch() {
  return mkdtempSync(join(tmpdir(), 'geoidcalc-web-'));
}

const helper = join(dirname(fileURLToPath(import.meta.url)), 'native.py');

function python(args, cwd) {
  const run = spawnSync('/usr/bin/python3', [helper, library, ...args], { cwd, encoding: 'buffer', maxBuffer: 1 << 30 });
  if (run.status !== 0) {
    throw new Error(`native.py ${args.join(' ')}: ${run.stderr.toString()}`);
  }
  return run.stdout.toString();
}

// The native library's heights at the points (lat, lon pairs) over the
// grid file `name` in folder.
export function nativeHeights(folder, name, method, lat, lon) {
  const points = new Float64Array(lat.length * 2);
  for (let i = 0; i < lat.length; ++i) {
    points[2 * i] = lat[i];
    points[2 * i + 1] = lon[i];
  }
  writeFileSync(join(folder, 'points.f64'), points);
  python(['heights', name, method, 'points.f64', 'heights.f64'], folder);
  const bytes = readFileSync(join(folder, 'heights.f64'));
  return new Float64Array(bytes.buffer, bytes.byteOffset, bytes.length / 8);
}

// The native library's message for the grid file `name` in folder ('' when it opens).
export function nativeRefusal(folder, name, method = 'biquadratic') {
  return python(['open', name, method], folder);
}

// geoidheight points over input with the words, as bytes.
export function nativePoints(words, input) {
  const run = spawnSync(geoidheight, ['points', '--grid', egm96, ...words], { input, maxBuffer: 1 << 30 });
  return { text: run.stdout, messages: run.stderr.toString(), status: run.status };
}

// The project's grid with holes of no data: round 10.5 N 20.5 E, and one
// across the antimeridian at 40 S (the last columns and the first).
export function holedGrid() {
  const bytes = new Uint8Array(readFileSync(egm96));
  const columns = 1440;
  const hole = (north, south, cols) => {
    for (let row = (90 - north) / 0.25; row <= (90 - south) / 0.25; ++row) {
      for (const col of cols) {
        bytes[2 * (row * columns + col)] = 0xff;
        bytes[2 * (row * columns + col) + 1] = 0x7f;  // 32767: no data
      }
    }
  };
  hole(11, 10, [800, 801, 802, 803]);
  hole(-39.5, -40, [1438, 1439, 0]);
  return bytes;
}

// A regional GTX grid (38 to 52 N, 4 to 16 E every half degree) with a
// hole of no data round 45 N 10 E.
export function regionalGtx() {
  const rows = 29;
  const cols = 25;
  const bytes = new Uint8Array(40 + 4 * rows * cols);
  const view = new DataView(bytes.buffer);
  view.setFloat64(0, 38);
  view.setFloat64(8, 4);
  view.setFloat64(16, 0.5);
  view.setFloat64(24, 0.5);
  view.setInt32(32, rows);
  view.setInt32(36, cols);
  for (let r = 0; r < rows; ++r) {
    for (let c = 0; c < cols; ++c) {
      const lat = 38 + 0.5 * r;
      const lon = 4 + 0.5 * c;
      const hole = Math.abs(lat - 45) <= 0.5 && Math.abs(lon - 10) <= 0.5;
      view.setFloat32(40 + 4 * (r * cols + c), hole ? -88.8888 : 40 + Math.sin(lat) * 5 + Math.cos(lon * 0.7) * 3);
    }
  }
  return bytes;
}

// A repeatable stream of numbers in [0, 1).
export function random(seed) {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}
