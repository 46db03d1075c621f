// Converts a file off the page's thread: the file is read in pieces, each
// pushed through the engine's streaming converter (geoidheight points' own
// line converter), with progress after each piece and a sample of the
// points for the map. The converted bytes come back as one Blob.

import { Geoid } from './engine.js';
import { splitFields, isNumber } from './input.js';

const Piece = 1 << 20;
const Samples = 5000;

let geoid = null;
const opening = Geoid.open().then(
  (g) => {
    geoid = g;
  },
  (error) => {
    postMessage({ type: 'failed', message: error.message });
  },
);

// Points for the map: about Samples lines spread over the file, read as
// the preview reads them (a picture, not a result).
function sample(bytes, first, settings, out, stride) {
  const scale = settings.radians ? 180 / Math.PI : 1;
  for (let at = first; at < bytes.length; at += stride) {
    const start = bytes.indexOf(10, at);
    const end = start < 0 ? -1 : bytes.indexOf(10, start + 1);
    if (end < 0) {
      break;
    }
    const fields = splitFields(String.fromCharCode(...bytes.subarray(start + 1, Math.min(end, start + 1025))),
      settings.delimiter);
    const a = fields[settings.columns[0] - 1];
    const b = fields[settings.columns[1] - 1];
    if (a !== undefined && b !== undefined && isNumber(a) && isNumber(b)) {
      out.push(Number(a) * scale, Number(b) * scale);
    }
  }
}

async function convert({ file, options, settings }) {
  await opening;
  if (geoid === null) {
    return;
  }
  const started = performance.now();
  let converter;
  try {
    converter = geoid.textConverter({ ...options, name: file.name, bytes: true });
  } catch (error) {
    postMessage({ type: 'refused', message: error.message });
    return;
  }
  const parts = [];
  const points = [];
  const stride = Math.max(1, Math.floor(file.size / Samples));
  // Each piece is read while the one before is converted.
  const read = (at) => (at < file.size ? file.slice(at, at + Piece).arrayBuffer() : null);
  let next = read(0);
  try {
    for (let at = 0; next !== null; at += Piece) {
      const bytes = new Uint8Array(await next);
      next = read(at + Piece);
      const text = converter.push(bytes);
      if (text.length > 0) {
        parts.push(text);
      }
      sample(bytes, Math.ceil(at / stride) * stride - at, settings, points, stride);
      postMessage({ type: 'progress', done: at + bytes.length, size: file.size });
    }
  } catch (error) {
    // A file that can no longer be read (changed or removed since it was
    // chosen): the converter is ended, so that the next file converts.
    try {
      converter.finish();
    } catch {
      // the read's error is the one to report
    }
    throw error;
  }
  const end = converter.finish();
  if (end.text.length > 0) {
    parts.push(end.text);
  }
  const blob = new Blob(parts, { type: 'text/plain' });
  const points64 = new Float64Array(points);
  postMessage(
    {
      type: 'done',
      blob,
      messages: end.messages,
      status: end.status,
      points: points64,
      seconds: (performance.now() - started) / 1000,
    },
    [points64.buffer],
  );
}

onmessage = (event) => {
  if (event.data.type === 'convert') {
    convert(event.data).catch((error) => postMessage({ type: 'failed', message: error.message }));
  }
};
