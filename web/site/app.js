// The page: one point converted as it is typed, a file converted in a
// worker, and the map. Every number comes from the engine (engine.js).

import { Geoid } from './engine.js';
import { GeoidMap, lattice } from './map.js';
import {
  contentLines, guessColumns, guessDelimiter, guessHeader, outputName, parseAngle, parseHeight, splitFields,
} from './input.js';

const $ = (id) => document.getElementById(id);

// For people and tests that script the page: frames drawn (a counter that
// stops when the page's thread is blocked) and what the last file's
// conversion did.
const page = { ready: false, ticks: 0, lastRun: null };
window.geoidPage = page;

let lastFrame = performance.now();
let longestGap = 0;
function tick(now) {
  page.ticks += 1;
  longestGap = Math.max(longestGap, now - lastFrame);
  lastFrame = now;
  requestAnimationFrame(tick);
}
requestAnimationFrame(tick);

let geoid = null;
let map = null;

const Decimals = 4;
const fixed = (x) => x.toFixed(Decimals);
const signed = (x) => (x < 0 ? `(−${fixed(-x)})` : fixed(x));
const minus = (x) => (x < 0 ? `−${fixed(-x)}` : fixed(x));

function showError(id, message) {
  $(`${id}-error`).textContent = message || '';
  $(id).setAttribute('aria-invalid', message ? 'true' : 'false');
}

function place(lat, lon) {
  const a = `${Math.abs(lat)}° ${lat < 0 ? 'S' : 'N'}`;
  const b = `${Math.abs(lon)}° ${lon < 0 ? 'W' : 'E'}`;
  return `${a}, ${b}`;
}

// Why the engine has no height for a point: geoidheight points' own message
// for the point as a line.
function reasonFor(lat, lon) {
  const { messages } = geoid.convertText(`${lat} ${lon}\n`);
  const first = messages.split('\n')[0] || '';
  return first.replace(/^geoidheight: line 1: /, '');
}

function updatePoint() {
  if (geoid === null) {
    return;
  }
  const result = $('result');
  const latText = $('lat').value;
  const lonText = $('lon').value;
  const lat = parseAngle(latText, 'latitude');
  const lon = parseAngle(lonText, 'longitude');
  const height = parseHeight($('height').value);
  const blank = latText.trim() === '' && lonText.trim() === '';
  showError('lat', blank || latText.trim() === '' ? '' : lat.error);
  showError('lon', blank || lonText.trim() === '' ? '' : lon.error);
  showError('height', height.error);
  result.className = '';
  if (lat.error || lon.error || height.error) {
    result.classList.add('empty');
    result.textContent = blank ? 'Type a latitude and a longitude.' : 'Type the point in full to see its heights.';
    map.setPoint(null);
    return;
  }
  map.setPoint([lat.value, lon.value]);
  const n = geoid.height(lat.value, lon.value);
  result.replaceChildren();
  if (Number.isNaN(n)) {
    result.classList.add('refused');
    result.textContent = `No height at ${place(lat.value, lon.value)}: ${reasonFor(lat.value, lon.value)}.`;
    return;
  }
  const line = (text, cls) => {
    const p = document.createElement('div');
    p.className = cls;
    p.textContent = text;
    result.append(p);
  };
  line(`N = ${minus(n)} m`, 'formula value');
  line(`The geoid lies ${fixed(Math.abs(n))} m ${n < 0 ? 'below' : 'above'} the WGS 84 ellipsoid at ${place(lat.value, lon.value)}.`, 'words');
  if (height.value !== null) {
    const h = height.value;
    if ($('direction').value === 'orthometric') {
      const H = geoid.orthometric(lat.value, lon.value, h);
      line(`H = h − N = ${minus(h)} − ${signed(n)} = ${minus(H)} m`, 'formula value');
      line('H is the height above sea level (EGM96); h, the ellipsoidal height, is what GNSS gives.', 'words');
    } else {
      const hh = geoid.ellipsoidal(lat.value, lon.value, h);
      line(`h = H + N = ${minus(h)} + ${signed(n)} = ${minus(hh)} m`, 'formula value');
      line('h is the height above the WGS 84 ellipsoid, as GNSS gives it; H is the height above sea level (EGM96).', 'words');
    }
  }
}

for (const id of ['lat', 'lon', 'height', 'direction']) {
  $(id).addEventListener('input', updatePoint);
  $(id).addEventListener('change', updatePoint);
}
$('point-form').addEventListener('submit', (event) => {
  event.preventDefault();
  updatePoint();
});

// ---- A file ----

let chosen = null;   // the File
let firstLines = [];  // its first content lines, for the preview
let worker = null;
let busy = false;
let downloadUrl = null;

function newWorker() {
  worker = new Worker(new URL('./worker.js', import.meta.url), { type: 'module' });
  worker.onmessage = onWorkerMessage;
  worker.onerror = (event) => {
    event.preventDefault();
    busy = false;
    $('file-status').textContent = `The conversion stopped: ${event.message || 'the worker failed'}.`;
  };
}

function fillColumns(select, count, header, chosenColumn, withNone) {
  select.replaceChildren();
  if (withNone) {
    select.append(new Option('none', '0'));
  }
  for (let k = 1; k <= Math.max(count, chosenColumn); ++k) {
    const name = header && header[k - 1] ? `${k}: ${header[k - 1]}` : `column ${k}`;
    select.append(new Option(name, String(k)));
  }
  select.value = String(chosenColumn);
}

function settings() {
  const delimiter = $('delimiter').value;
  const columns = [Number($('col-lat').value), Number($('col-lon').value), Number($('col-height').value)];
  return {
    delimiter: delimiter === 'tab' ? '\t' : delimiter,
    columns,
    header: $('header').checked,
  };
}

function drawPreview() {
  const { delimiter, columns, header } = settings();
  const head = $('preview').tHead;
  const body = $('preview').tBodies[0];
  head.replaceChildren();
  body.replaceChildren();
  const rows = firstLines.slice(0, 11).map((l) => splitFields(l, delimiter));
  const count = Math.max(0, ...rows.map((r) => r.length));
  const roleOf = (k) => (k === columns[0] ? 'lat' : k === columns[1] ? 'lon' : k === columns[2] ? 'height' : '');
  const headRow = head.insertRow();
  for (let k = 1; k <= count; ++k) {
    const th = document.createElement('th');
    th.scope = 'col';
    const role = roleOf(k);
    th.className = role;
    const name = header && rows[0] ? rows[0][k - 1] ?? '' : `${k}`;
    th.textContent = role ? `${name} (${{ lat: 'latitude', lon: 'longitude', height: 'height' }[role]})` : name;
    headRow.append(th);
  }
  for (const fields of rows.slice(header ? 1 : 0, header ? 11 : 10)) {
    const tr = body.insertRow();
    for (let k = 1; k <= count; ++k) {
      const td = tr.insertCell();
      td.className = roleOf(k);
      td.textContent = fields[k - 1] ?? '';
    }
  }
  $('preview-wrap').hidden = rows.length === 0;
}

// The column choices for the lines as the delimiter and the header read
// them, each set to the guess from the header's names (or 1, 2, 3).
function fillAllColumns() {
  const { delimiter, header } = settings();
  const names = header ? splitFields(firstLines[0] ?? '', delimiter) : null;
  const fields = splitFields(firstLines[header ? 1 : 0] ?? '', delimiter).length;
  const count = Math.max(fields, names ? names.length : 0);
  const columns = guessColumns(names, fields);
  fillColumns($('col-lat'), count, names, columns.lat, false);
  fillColumns($('col-lon'), count, names, columns.lon, false);
  fillColumns($('col-height'), count, names, columns.height, true);
}

async function chooseFile(file) {
  chosen = file;
  const start = new TextDecoder().decode(await file.slice(0, 65536).arrayBuffer());
  firstLines = contentLines(start.length === 65536 ? start.slice(0, start.lastIndexOf('\n')) : start, 40);
  const delimiter = guessDelimiter(firstLines);
  $('delimiter').value = delimiter === '\t' ? 'tab' : delimiter;
  $('header').checked = guessHeader(firstLines, delimiter);
  fillAllColumns();
  $('file-direction').value = '';
  $('settings').disabled = false;
  drawPreview();
  convert();
}

function onSettingsChanged(event) {
  if (event.target.id === 'delimiter' || event.target.id === 'header') {
    fillAllColumns();
  }
  drawPreview();
  convert();
}

function convert() {
  if (chosen === null || geoid === null) {
    return;
  }
  const to = $('file-direction').value;
  const { delimiter, columns, header } = settings();
  const status = $('file-status');
  $('download').hidden = true;
  $('problems').hidden = true;
  if (to && columns[2] === 0) {
    status.textContent = 'Choose the height column to convert the heights, or choose "add N".';
    return;
  }
  if (busy) {
    worker.terminate();
    newWorker();
  }
  const decimals = Number($('decimals').value);
  const options = {
    to: to || undefined,
    columns: columns[2] === 0 ? columns.slice(0, 2) : columns,
    delimiter: $('delimiter').value || undefined,
    header,
    decimals: Number.isInteger(decimals) ? decimals : 4,
    radians: $('radians').checked,
  };
  busy = true;
  $('progress').value = 0;
  status.textContent = `Converting ${chosen.name}…`;
  longestGap = 0;
  page.lastRun = { ticksAtStart: page.ticks, started: performance.now() };
  worker.postMessage({
    type: 'convert',
    file: chosen,
    options,
    settings: { delimiter, columns, radians: options.radians },
  });
}

function onWorkerMessage(event) {
  const data = event.data;
  const status = $('file-status');
  if (data.type === 'progress') {
    $('progress').value = data.done / data.size;
  } else if (data.type === 'done') {
    busy = false;
    $('progress').value = 1;
    if (downloadUrl) {
      URL.revokeObjectURL(downloadUrl);
    }
    downloadUrl = URL.createObjectURL(data.blob);
    const name = outputName(chosen.name, $('file-direction').value);
    const link = $('download');
    link.href = downloadUrl;
    link.download = name;
    link.textContent = `Download ${name} (${sizeText(data.blob.size)})`;
    const messages = data.messages.split('\n').filter((m) => m !== '');
    $('problem-list').replaceChildren(...messages.map((m) => {
      const li = document.createElement('li');
      li.textContent = m;
      return li;
    }));
    $('problems').hidden = messages.length === 0;
    const failed = messages.length > 0 ? ' Some lines have no height: see below.' : '';
    status.textContent = `Converted in ${data.seconds.toFixed(2)} s.${failed}`;
    map.setPoints(data.points);
    page.lastRun = {
      ...page.lastRun,
      ticksAtEnd: page.ticks,
      longestGapMs: longestGap,
      seconds: (performance.now() - page.lastRun.started) / 1000,
      workerSeconds: data.seconds,
    };
    link.hidden = false;
  } else if (data.type === 'refused' || data.type === 'failed') {
    busy = false;
    status.textContent = `Not converted: ${data.message}`;
  }
}

function sizeText(bytes) {
  return bytes < 1e3 ? `${bytes} bytes` : bytes < 1e6 ? `${(bytes / 1e3).toFixed(1)} kB` : `${(bytes / 1e6).toFixed(1)} MB`;
}

$('file').addEventListener('change', () => {
  if ($('file').files.length > 0) {
    chooseFile($('file').files[0]);
  }
});
for (const id of ['delimiter', 'header', 'col-lat', 'col-lon', 'col-height', 'file-direction', 'decimals', 'radians']) {
  $(id).addEventListener('change', onSettingsChanged);
}
const drop = $('drop');
drop.addEventListener('dragover', (event) => {
  event.preventDefault();
  drop.classList.add('over');
});
drop.addEventListener('dragleave', () => drop.classList.remove('over'));
drop.addEventListener('drop', (event) => {
  event.preventDefault();
  drop.classList.remove('over');
  if (event.dataTransfer.files.length > 0) {
    chooseFile(event.dataTransfer.files[0]);
  }
});
// A file dropped beside the box is not opened by the browser in the page's place.
window.addEventListener('dragover', (event) => event.preventDefault());
window.addEventListener('drop', (event) => event.preventDefault());

// ---- Start ----

try {
  geoid = await Geoid.open();
  map = new GeoidMap($('map'), lattice(geoid));
  $('map-legend').textContent = `N from ${map.low.toFixed(1).replace("-", "−")} m to ${map.high.toFixed(1)} m on a 1° lattice; full blue at −100 m, full red at +100 m.`;
  newWorker();
  $('engine-status').textContent = 'Ready: the EGM96 grid is loaded.';
  page.ready = true;
  updatePoint();
  convert();
} catch (error) {
  $('engine-status').textContent = `The geoid grid could not be loaded: ${error.message}`;
  $('engine-status').classList.add('failed');
}
