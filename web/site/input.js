// What people type and the files they bring, read the way the page needs
// them: angles in decimal degrees or degrees-minutes-seconds, and a first
// look at a file (its delimiter, whether it has a header, which columns hold
// what). None of this converts anything: the numbers come from the engine.

// An angle as people write it: "45.5", "-45.5", "45,5", "45°30'12\"N",
// "45 30 12 S", "45d30m12s", "N 45° 30.2'", "45:30:12". kind is "latitude"
// or "longitude" (which letters may follow). Returns {value} in degrees or
// {error} in plain words.
export function parseAngle(text, kind) {
  const letters = kind === 'latitude' ? 'NS' : 'EW';
  let s = String(text).trim().replace(/\u2212/g, '-');
  if (s === '') {
    return { error: `Type a ${kind}.` };
  }
  let hemisphere = '';
  const lead = /^([NSEWnsew])\s*/.exec(s);
  const trail = /\s*([NSEWnsew])$/.exec(s);
  if (lead) {
    hemisphere = lead[1].toUpperCase();
    s = s.slice(lead[0].length);
  } else if (trail) {
    hemisphere = trail[1].toUpperCase();
    s = s.slice(0, s.length - trail[0].length);
  }
  if (hemisphere && !letters.includes(hemisphere)) {
    return { error: `A ${kind} is followed by ${letters[0]} or ${letters[1]}, not ${hemisphere}.` };
  }
  let sign = 1;
  const signMatch = /^\s*([+-])\s*/.exec(s);
  if (signMatch) {
    sign = signMatch[1] === '-' ? -1 : 1;
    s = s.slice(signMatch[0].length);
  }
  if (sign < 0 && hemisphere) {
    return { error: `Give either a minus sign or ${hemisphere}, not both.` };
  }
  const numbers = [];
  const rest = s.replace(/\d+(?:[.,]\d*)?|[.,]\d+/g, (m) => {
    numbers.push(m.replace(',', '.'));
    return ' ';
  });
  // What may stand between the numbers: degree, minute and second marks.
  if (!/^[\s°º˚dDhH'′’`mM"″”sS:]*$/.test(rest) || numbers.length === 0) {
    return { error: `"${String(text).trim()}" is not a ${kind} this page reads: type 45.5 or 45°30'N.` };
  }
  if (numbers.length > 3) {
    return { error: `A ${kind} has at most degrees, minutes and seconds.` };
  }
  for (let k = 0; k < numbers.length - 1; ++k) {
    if (numbers[k].includes('.')) {
      return { error: `Only the last part of a ${kind} may have decimals.` };
    }
  }
  const [degrees, minutes = 0, seconds = 0] = numbers.map(Number);
  if (minutes >= 60 || seconds >= 60) {
    return { error: `Minutes and seconds run from 0 to 59.999…` };
  }
  const value = degrees + minutes / 60 + seconds / 3600;
  const negative = sign < 0 || hemisphere === 'S' || hemisphere === 'W';
  return { value: negative ? -value : value };
}

// A height in metres: a decimal number (a decimal comma is read too), or
// empty. Returns {value} (null when empty) or {error}.
export function parseHeight(text) {
  const s = String(text).trim().replace(/\u2212/g, '-').replace(/\s*m$/i, '');
  if (s === '') {
    return { value: null };
  }
  const plain = s.replace(',', '.');
  if (!isNumber(plain)) {
    return { error: `"${String(text).trim()}" is not a height in metres: type 120.5 or leave it empty.` };
  }
  return { value: Number(plain) };
}

// A decimal number as files write them (the engine decides what it reads;
// this only tells a header's words from data).
export function isNumber(text) {
  return /^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$/.test(text.trim());
}

// The fields of one line: split at the delimiter (quotes as in CSV, within
// the line), or at runs of white space when delimiter is empty.
export function splitFields(line, delimiter) {
  if (!delimiter) {
    const t = line.trim();
    return t === '' ? [] : t.split(/\s+/);
  }
  const fields = [];
  let field = '';
  let quoted = false;
  for (let i = 0; i < line.length; ++i) {
    const c = line[i];
    if (quoted) {
      if (c === '"' && line[i + 1] === '"') {
        field += '"';
        ++i;
      } else if (c === '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c === '"' && field.trim() === '') {
      quoted = true;
      field = '';
    } else if (c === delimiter) {
      fields.push(field.trim());
      field = '';
    } else {
      field += c;
    }
  }
  fields.push(field.trim());
  return fields;
}

// The lines of a text's beginning that hold data or a header: not empty,
// not comments (#), without their line ends and a byte-order mark.
export function contentLines(text, count) {
  const lines = [];
  for (const raw of text.replace(/^\uFEFF/, '').split(/\r\n|\n|\r/)) {
    if (raw.trim() === '' || raw.startsWith('#')) {
      continue;
    }
    lines.push(raw);
    if (lines.length === count) {
      break;
    }
  }
  return lines;
}

const Delimiters = [',', ';', '\t', '|'];

// The delimiter a file's first lines use: the one found the same number of
// times on (nearly) every line, whose fields are most often numbers; ''
// (white space) when none is.
export function guessDelimiter(lines) {
  const data = lines.slice(0, 20);
  let best = '';
  let bestScore = 0;
  for (const d of Delimiters) {
    const counts = data.map((l) => splitFields(l, d).length - 1);
    const common = mostCommon(counts);
    if (common === 0 || counts.filter((c) => c === common).length < data.length * 0.8) {
      continue;
    }
    const score = data.reduce((sum, l) => sum + splitFields(l, d).filter(isNumber).length, 0) + 1;
    if (score > bestScore) {
      best = d;
      bestScore = score;
    }
  }
  return best;
}

function mostCommon(values) {
  const seen = new Map();
  for (const v of values) {
    seen.set(v, (seen.get(v) || 0) + 1);
  }
  let best = 0;
  let bestCount = 0;
  for (const [v, n] of seen) {
    if (n > bestCount) {
      best = v;
      bestCount = n;
    }
  }
  return best;
}

// Whether the first content line is a header: it has words where the
// next lines have numbers.
export function guessHeader(lines, delimiter) {
  if (lines.length < 2) {
    return lines.length === 1 && !splitFields(lines[0], delimiter).some(isNumber);
  }
  const first = splitFields(lines[0], delimiter);
  const next = splitFields(lines[1], delimiter);
  return first.some((f, k) => !isNumber(f) && k < next.length && isNumber(next[k]));
}

const ColumnNames = {
  lat: /^(lat|latitude|phi|y|breite|lat_deg|latitude_deg|lat\(deg\))$/i,
  lon: /^(lon|long|lng|longitude|lambda|x|länge|laenge|lon_deg|longitude_deg|lon\(deg\))$/i,
  height: /^(h|height|alt|altitude|ele|elevation|z|hae|msl|ellipsoidal_height|ellipsoid_height|height_m|alt_m)$/i,
};

// The 1-based columns of latitude, longitude and height (0: none), from a
// header's names where it has them, else 1, 2 and 3 as the command line
// takes them (height only when the lines have a third field).
export function guessColumns(header, fieldCount) {
  const guess = { lat: 1, lon: 2, height: fieldCount >= 3 ? 3 : 0 };
  if (header) {
    const found = {};
    header.forEach((name, k) => {
      const n = name.trim().replace(/\s*\[.*\]$|\s*\(m\)$/, '');
      for (const role of ['lat', 'lon', 'height']) {
        if (found[role] === undefined && ColumnNames[role].test(n)) {
          found[role] = k + 1;
        }
      }
    });
    if (found.lat && found.lon) {
      guess.lat = found.lat;
      guess.lon = found.lon;
      guess.height = found.height || 0;
    }
  }
  return guess;
}

// The name of a converted file: the input's name with a suffix that says
// what was done, before its extension ("flight.csv" -> "flight-orthometric.csv").
export function outputName(inputName, to) {
  const suffix = to ? `-${to}` : '-with-N';
  const dot = inputName.lastIndexOf('.');
  return dot > 0 ? inputName.slice(0, dot) + suffix + inputName.slice(dot) : inputName + suffix + '.txt';
}
