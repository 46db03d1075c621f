// What the browser test and the page's bench share: the places (from the
// environment, with defaults from the repository's root), a static server
// for the site on the loopback, Debian's chromium through playwright-core,
// the native `geoidheight points`, and a CSV of points.
//
//   GEOIDCALC_WEB_SITE    the built page            (build-web/site)
//   GEOIDHEIGHT           the native program         (build/bin/geoidheight)
//   GEOIDCALC_WEB_OUTPUT  screenshots and files      (build-web/browser-test-output)
//   CHROMIUM              the browser                (/usr/bin/chromium)

import { execFileSync } from 'node:child_process';
import { createReadStream } from 'node:fs';
import { mkdir, stat } from 'node:fs/promises';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const site = path.resolve(process.env.GEOIDCALC_WEB_SITE ?? path.join(root, 'build-web/site'));
export const native = path.resolve(process.env.GEOIDHEIGHT ?? path.join(root, 'build/bin/geoidheight'));
export const output = path.resolve(process.env.GEOIDCALC_WEB_OUTPUT ?? path.join(root, 'build-web/browser-test-output'));
const browserPath = process.env.CHROMIUM ?? '/usr/bin/chromium';

const Types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm',
  '.json': 'application/json',
};

// Files of the folder, nothing outside it; GET and HEAD only.
function serve(folder) {
  const server = http.createServer(async (request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://localhost').pathname);
    const file = path.join(folder, name.endsWith('/') ? `${name}index.html` : name);
    const info = file.startsWith(folder + path.sep) ? await stat(file).catch(() => null) : null;
    if (info === null || !info.isFile() || !['GET', 'HEAD'].includes(request.method)) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, {
      'Content-Type': Types[path.extname(file)] ?? 'application/octet-stream',
      'Content-Length': info.size,
    });
    if (request.method === 'HEAD') {
      response.end();
    } else {
      createReadStream(file).pipe(response);
    }
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// The site served, the browser started and the page loaded with its grid:
// { page, errors (the page's uncaught errors), close() }.
export async function openPage() {
  await mkdir(output, { recursive: true });
  const server = await serve(site);
  const browser = await chromium.launch({
    executablePath: browserPath,
    headless: true,
    args: process.getuid?.() === 0 ? ['--no-sandbox'] : [],
  });
  const page = await browser.newPage({ viewport: { width: 1100, height: 900 } });
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.goto(`http://127.0.0.1:${server.address().port}/`);
  await page.waitForFunction(() => window.geoidPage?.ready === true, null, { timeout: 60000 });
  return {
    page,
    errors,
    async close() {
      await browser.close();
      server.close();
    },
  };
}

// What the native program writes for input with these words: { text, messages }.
export function runNative(words, input) {
  try {
    const text = execFileSync(native, ['points', ...words], { input, maxBuffer: 1 << 30, stdio: 'pipe' });
    return { text, messages: '' };
  } catch (error) {
    if (error.status !== 1 || error.stdout === undefined) {
      throw error;
    }
    return { text: error.stdout, messages: error.stderr.toString() };
  }
}

// A CSV of points over the whole globe (the antimeridian and the poles
// among them) with a header, and two lines without a height.
export function pointsCsv(count) {
  let seed = 12345;
  const random = () => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed / 2147483648;
  };
  const lines = ['lat,lon,h'];
  for (let k = 0; k < count; ++k) {
    let lat = (random() * 180 - 90).toFixed(6);
    let lon = (random() * 360 - 180).toFixed(6);
    if (k % 1000 === 1) lon = random() < 0.5 ? '180' : '-179.99';
    if (k % 1000 === 2) lat = random() < 0.5 ? '90' : '-89.9999';
    if (k === 5000) lat = 'north';
    if (k === 70000) lat = '91.5';
    lines.push(`${lat},${lon},${(random() * 3000 - 100).toFixed(3)}`);
  }
  return `${lines.join('\n')}\n`;
}

// Waits for the conversion that step starts, then downloads its result:
// { run (the page's geoidPage.lastRun), name, path }.
export async function convertedBy(page, step) {
  await page.evaluate(() => {
    document.getElementById('download').hidden = true;
  });
  await step();
  await page.waitForSelector('#download:not([hidden])', { timeout: 300000 });
  const run = await page.evaluate(() => window.geoidPage.lastRun);
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#download')]);
  const saved = path.join(output, download.suggestedFilename());
  await download.saveAs(saved);
  return { run, name: download.suggestedFilename(), path: saved };
}
