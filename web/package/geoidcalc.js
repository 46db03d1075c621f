// geoidcalc in JavaScript: the library's C++ compiled to WebAssembly.
//
//     import { Geoid } from 'geoidcalc';
//     const geoid = await Geoid.open();            // the EGM96 grid shipped here
//     geoid.height(45, 10);                        // N in metres
//     geoid.heights(lats, lons);                   // Float64Array, NaN without a height
//     geoid.convertText(csv, { to: 'orthometric', delimiter: ',', header: true });
//
// Every number and every message comes from the C++ (web/src/GeoidWasm.cpp);
// this file moves bytes in and out of the module and nothing more.

import createGeoidModule from './geoidcalc-wasm.js';

const inNode = typeof process === 'object' && process !== null && typeof process.versions?.node === 'string';

// Points handed to the module at a time (three blocks of doubles in its memory).
const BLOCK = 1 << 16;

let compiled = null;  // the WebAssembly.Module, compiled once for every Geoid

async function readSource(source) {
  // In Node a string is a path unless it starts with a scheme; a single
  // letter before the colon is a Windows drive ("C:\data\egm.gtx"), not one.
  const url = source instanceof URL ? source : inNode && !/^[a-z][a-z0-9+.-]+:/i.test(source) ? null : new URL(source, globalThis.location?.href);
  if (inNode && (url === null || url.protocol === 'file:')) {
    const { readFile } = await import('node:fs/promises');
    return new Uint8Array(await readFile(url ?? source));
  }
  const response = await fetch(url);
  if (!response.ok) {
    throw new Error(`${url.href}: ${response.status} ${response.statusText}`.trimEnd());
  }
  return new Uint8Array(await response.arrayBuffer());
}

function compileModule() {
  compiled ??= readSource(new URL('./geoidcalc-wasm.wasm', import.meta.url)).then((bytes) => WebAssembly.compile(bytes));
  return compiled;
}

// A fresh instance of the module: each Geoid has its own memory.
async function instantiate() {
  const module = await compileModule();
  return createGeoidModule({
    instantiateWasm(imports, receive) {
      WebAssembly.instantiate(module, imports).then((instance) => receive(instance, module));
      return {};
    },
  });
}

// The file name a source is written under in the module's memory, which the
// library's messages and its recognition of formats by name ending see.
function nameOf(source, options) {
  if (options.name) {
    return String(options.name).replace(/[/\\]/g, '_');
  }
  if (typeof source === 'string' || source instanceof URL) {
    const path = source instanceof URL ? source.pathname : source.replace(/[?#].*$/, '');
    const last = decodeURIComponent(path.split(/[/\\]/).pop() ?? '');
    if (last !== '' && last !== '.' && last !== '..') {
      return last;
    }
  }
  return 'grid';
}

function toBytes(chunk) {
  if (typeof chunk === 'string') {
    return new TextEncoder().encode(chunk);
  }
  if (chunk instanceof Uint8Array) {
    return chunk;
  }
  if (chunk instanceof ArrayBuffer) {
    return new Uint8Array(chunk);
  }
  if (ArrayBuffer.isView(chunk)) {
    return new Uint8Array(chunk.buffer, chunk.byteOffset, chunk.byteLength);
  }
  throw new TypeError('expected a string, a Uint8Array or an ArrayBuffer');
}

// An options object with a key the function does not know (a typo such as
// `To` would otherwise leave N appended where a conversion was asked for)
// is a TypeError naming it.
function checkKeys(options, known, what) {
  for (const key of Object.keys(options)) {
    if (!known.includes(key)) {
      throw new TypeError(`${what}: unknown option '${key}' (known: ${known.join(', ')})`);
    }
  }
}

const OpenOptions = ['method', 'name'];
const TextOptions = ['to', 'columns', 'delimiter', 'header', 'decimals', 'radians', 'name', 'bytes'];

// geoidheight points' words for the options: the command itself checks them.
function wordsOf(options) {
  const words = [];
  if (options.to !== undefined && options.to !== null && options.to !== 'N' && options.to !== 'append') {
    words.push('--to', String(options.to));
  }
  if (options.columns !== undefined && options.columns !== null) {
    words.push('--columns', Array.isArray(options.columns) ? options.columns.join(',') : String(options.columns));
  }
  if (options.delimiter !== undefined && options.delimiter !== null && options.delimiter !== '') {
    words.push('--delimiter', String(options.delimiter));
  }
  if (options.decimals !== undefined && options.decimals !== null) {
    words.push('--decimals', String(options.decimals));
  }
  if (options.header) {
    words.push('--header');
  }
  if (options.radians) {
    words.push('--radians');
  }
  return words;
}

export class Geoid {
  #module;
  #session;
  #blocks;       // [lat, lon, heights]: BLOCK doubles each in the module's memory
  #inputs = new Map();  // input number -> the converter that feeds it
  #nextInput = 1;
  #streaming = null;    // the converter whose run waits for input

  constructor(module, session) {
    this.#module = module;
    this.#session = session;
    module.gwReadInput = (input, data, size, wakeUp) => this.#inputs.get(input).read(data, size, wakeUp);
  }

  // The grid of source (bytes, or a URL or, in Node, a file path); without
  // one the EGM96 grid shipped with the package. options.method:
  // 'biquadratic' (the default) or 'bilinear'; options.name: the file name
  // bytes stand for (messages name it, and formats are told by it too).
  static async open(source, options) {
    options = options ?? {};
    checkKeys(options, OpenOptions, 'Geoid.open');
    const [module, bytes] = await Promise.all([
      instantiate(),
      source === undefined || source === null
        ? readSource(new URL('./egm96-15.bin', import.meta.url))
        : source instanceof Uint8Array || source instanceof ArrayBuffer || ArrayBuffer.isView(source)
          ? Promise.resolve(toBytes(source))
          : readSource(source),
    ]);
    const name = source === undefined || source === null ? 'egm96-15.bin' : nameOf(source, options);
    module.FS.writeFile(name, bytes);
    const method = options.method ?? 'biquadratic';
    const session = module.ccall('gw_open', 'number', ['string', 'string'], [name, String(method)]);
    if (session === 0) {
      throw new Error(module.UTF8ToString(module._gw_error()));
    }
    return new Geoid(module, session);
  }

  #live() {
    if (this.#session === 0) {
      throw new Error('the Geoid is closed');
    }
    return this.#session;
  }

  // N (metres) at a point, degrees; NaN without a height.
  height(lat, lon) {
    const session = this.#live();
    return this.#module._gw_height(session, lat, lon);
  }

  // N at every point, degrees: a Float64Array with NaN without a height.
  heights(lat, lon) {
    const session = this.#live();
    if (lat.length !== lon.length) {
      throw new RangeError(`lat has ${lat.length} points and lon ${lon.length}`);
    }
    const m = this.#module;
    if (this.#blocks === undefined) {
      const base = m._malloc(3 * BLOCK * 8);
      if (base === 0) {
        throw new Error('out of memory');
      }
      this.#blocks = [base, base + BLOCK * 8, base + 2 * BLOCK * 8];
    }
    const [latAt, lonAt, outAt] = this.#blocks;
    const out = new Float64Array(lat.length);
    for (let first = 0; first < lat.length; first += BLOCK) {
      const n = Math.min(BLOCK, lat.length - first);
      const heap = m.HEAPF64;  // the memory may have grown
      heap.set(lat.subarray ? lat.subarray(first, first + n) : lat.slice(first, first + n), latAt / 8);
      heap.set(lon.subarray ? lon.subarray(first, first + n) : lon.slice(first, first + n), lonAt / 8);
      m._gw_heights(session, latAt, lonAt, outAt, n);
      out.set(m.HEAPF64.subarray(outAt / 8, outAt / 8 + n), first);
    }
    return out;
  }

  // The orthometric height H = h - N of the ellipsoidal height h.
  orthometric(lat, lon, h) {
    const session = this.#live();
    return this.#module._gw_orthometric(session, lat, lon, h);
  }

  // The ellipsoidal height h = H + N of the orthometric height H.
  ellipsoidal(lat, lon, H) {
    const session = this.#live();
    return this.#module._gw_ellipsoidal(session, lat, lon, H);
  }

  // The lines of text converted as `geoidheight points` converts its
  // standard input: { text, messages, status } with text what it writes
  // to standard output, messages what it writes to standard error and status
  // its exit status. options: to ('orthometric' | 'ellipsoidal'; none: N
  // appended), columns ('LAT,LON[,H]' or [LAT, LON, H]), delimiter,
  // header, decimals, radians; name: the input's name in messages
  // (default 'standard input'). Words the command refuses throw an Error
  // with its message.
  convertText(text, options) {
    checkKeys(options ?? {}, TextOptions, 'convertText');
    const input = toBytes(text);  // a wrong type throws before a converter is open
    const converter = this.textConverter({ ...options, bytes: false });
    let head;
    try {
      head = converter.push(input);
    } catch (error) {
      try {
        converter.finish();  // never leave the Geoid's one converter open
      } catch {
        // the push's error is the one to report
      }
      throw error;
    }
    const end = converter.finish();
    return { ...end, text: head + end.text };
  }

  // The streaming form, for input of any size: push(chunk) takes the next
  // piece (a string, or bytes; pieces may split lines and UTF-8 sequences
  // anywhere) and returns the text converted so far; finish() ends the input
  // and returns { text, messages, status } with the rest of the text. With
  // options.bytes the text comes as bytes (Uint8Array), exactly the bytes
  // the command writes whatever the input's encoding, and without decoding
  // (a page that saves a file needs no more). One converter of a Geoid is
  // open at a time.
  textConverter(options) {
    options = options ?? {};
    checkKeys(options, TextOptions, 'textConverter');
    const session = this.#live();
    if (this.#streaming !== null) {
      throw new Error('another text converter of this Geoid is not finished');
    }
    const m = this.#module;
    const input = this.#nextInput++;
    const decoder = new TextDecoder('utf-8', { ignoreBOM: true });  // a byte-order mark is written through
    const state = {
      chunk: null,   // the bytes pushed and not yet read
      at: 0,
      ended: false,
      wake: null,    // resumes the run waiting for input
      done: false,
      // The run asks for input: given now when there is some (or the end),
      // else the run sleeps until push or finish wakes it.
      read(data, size, wakeUp) {
        if (this.chunk !== null && this.at < this.chunk.length) {
          wakeUp(this.give(data, size));
        } else if (this.ended) {
          wakeUp(0);
        } else {
          this.wake = wakeUp;
          this.pending = [data, size];
        }
      },
      give(data, size) {
        const n = Math.min(size, this.chunk.length - this.at);
        m.HEAPU8.set(this.chunk.subarray(this.at, this.at + n), data);
        this.at += n;
        return n;
      },
    };
    this.#inputs.set(input, state);
    const words = wordsOf(options);
    const packed = new TextEncoder().encode(words.map((w) => `${w}\0`).join(''));
    const wordsAt = m._malloc(packed.length + 1);
    m.HEAPU8.set(packed, wordsAt);
    const name = options.name ?? 'standard input';
    const run = m.ccall('gw_convert_begin', 'number', ['number', 'number', 'number', 'string', 'number'],
      [session, wordsAt, words.length, name, input]);
    m._free(wordsAt);
    if (run === 0) {
      this.#inputs.delete(input);
      throw new Error(m.UTF8ToString(m._gw_error()));
    }
    this.#streaming = state;
    const geoid = this;
    // The output the run has written since the last take.
    const take = (final) => {
      const size = m._gw_run_text_size(run);
      const written = m.HEAPU8.subarray(m._gw_run_text(run), m._gw_run_text(run) + size);
      const text = options.bytes ? written.slice() : decoder.decode(written, { stream: !final });
      m._gw_run_text_clear(run);
      return text;
    };
    // Resumes the run with what is pushed, until it waits again or ends.
    const feed = () => {
      while (state.wake !== null && (state.ended || state.at < state.chunk.length)) {
        const [data, size] = state.pending;
        const wake = state.wake;
        state.wake = null;
        wake(state.at < (state.chunk?.length ?? 0) ? state.give(data, size) : 0);
      }
    };
    const start = () => {
      m._gw_convert_run(run);
    };
    let started = false;
    return {
      push(chunk) {
        if (state.ended) {
          throw new Error('the text converter is finished');
        }
        state.chunk = toBytes(chunk);
        state.at = 0;
        if (!started) {
          started = true;
          start();
        }
        feed();
        return take(false);
      },
      finish() {
        if (state.ended) {
          throw new Error('the text converter is finished');
        }
        state.ended = true;
        state.chunk = null;
        if (!started) {
          started = true;
          start();
        }
        feed();
        const text = take(true);
        const messages = new TextDecoder('utf-8', { ignoreBOM: true }).decode(
          m.HEAPU8.slice(m._gw_run_messages(run), m._gw_run_messages(run) + m._gw_run_messages_size(run)));
        const status = m._gw_run_status(run);
        m._gw_run_free(run);
        geoid.#inputs.delete(input);
        geoid.#streaming = null;
        return { text, messages, status };
      },
    };
  }

  // Frees the grid and the module's memory; the Geoid is unusable after.
  close() {
    if (this.#session !== 0) {
      if (this.#blocks !== undefined) {
        this.#module._free(this.#blocks[0]);
        this.#blocks = undefined;
      }
      this.#module._gw_close(this.#session);
      this.#session = 0;
      this.#module = null;
    }
  }
}

export default Geoid;
