// Finding a normalised query in a text without making the text's normalised copy.
//
// `normalizeSearchText` lower-cases, folds and adds synonyms, so a note's search text is a second copy of its
// body. For most bodies it is no more than the body with each code unit replaced by one other: then the query can
// be looked for in the body itself, each of its code units standing for every code unit that normalises to it.
// Whether a text is such a one is decided by comparing its real normal form with that unit-by-unit image, so
// whatever the normaliser does (case, folding, synonyms, context such as a final sigma) a text it treats otherwise
// is simply not one, and its caller keeps its normal form instead: the results are those of the normal form.
const UNITS = 0x10000;
const NONE = 0xffff;
const REGEX_SPECIAL = /[\\^$.*+?()[\]{}|/-]/g;

const tables = new WeakMap();
const LINE_FEED = 0x0a;
const CHUNK = 8192;
const BLANK = 0x20;

// For a normaliser: the code unit each code unit normalises to on its own (NONE when it gives not exactly one), and
// the other way round, every code unit that gives a unit. Normalised together, one unit a line, as one call: the
// table is only what a text is compared with, so were a unit's line read otherwise than the unit alone, texts
// holding it would only not be unit-wise.
function tableFor(normalize) {
  const known = tables.get(normalize);
  if (known) return known;
  const lines = new Uint16Array(2 * UNITS - 1).fill(LINE_FEED);
  // The line feed cannot stand on a line of its own: a blank holds its place and it is normalised alone below.
  for (let unit = 0; unit < UNITS; unit += 1) lines[2 * unit] = unit === LINE_FEED ? BLANK : unit;
  let joined = '';
  for (let at = 0; at < lines.length; at += CHUNK) joined += String.fromCharCode.apply(null, lines.subarray(at, at + CHUNK));
  const form = normalize(joined);
  const image = new Uint16Array(UNITS).fill(NONE);
  // Line by line: a line of one unit gives that unit's image; any other line leaves its unit without one.
  let unit = 0;
  let start = 0;
  for (let at = 0; at <= form.length && unit < UNITS; at += 1) {
    if (at < form.length && form.charCodeAt(at) !== LINE_FEED) continue;
    if (at - start === 1) image[unit] = form.charCodeAt(start);
    unit += 1;
    start = at + 1;
  }
  if (unit !== UNITS) image.fill(NONE);
  const lineFeed = normalize('\n');
  image[LINE_FEED] = lineFeed.length === 1 ? lineFeed.charCodeAt(0) : NONE;
  const table = { image, sources: new Map() };
  tables.set(normalize, table);
  return table;
}

// Every code unit whose image is `unit`.
function sourcesOf(table, unit) {
  const known = table.sources.get(unit);
  if (known) return known;
  const found = [];
  for (let source = 0; source < UNITS; source += 1) if (table.image[source] === unit) found.push(source);
  table.sources.set(unit, found);
  return found;
}

// Whether `form` (the normal form of `text`) is `text` normalised code unit by code unit.
export function isUnitWiseForm(text, form, normalize) {
  if (form.length !== text.length) return false;
  const { image } = tableFor(normalize);
  for (let index = 0; index < text.length; index += 1) {
    if (image[text.charCodeAt(index)] !== form.charCodeAt(index)) return false;
  }
  return true;
}

// The text of a text that is unit-wise, normalised: for the few short pieces around a join.
function unitWiseImage(text, image) {
  let out = '';
  for (let index = 0; index < text.length; index += 1) out += String.fromCharCode(image[text.charCodeAt(index)]);
  return out;
}

const escapeUnit = (unit) => String.fromCharCode(unit).replace(REGEX_SPECIAL, '\\$&');

// A finder of `query` (already normalised) in unit-wise texts: `in(text)` for a raw text, `image(text)` for the
// normal form of a short one. With every unit of the query standing only for itself the text is searched as it
// is; otherwise a pattern of one class per unit does.
export function unitWiseFinder(query, normalize) {
  const table = tableFor(normalize);
  let plain = true;
  const classes = [];
  for (let index = 0; index < query.length; index += 1) {
    const units = sourcesOf(table, query.charCodeAt(index));
    if (units.length !== 1 || units[0] !== query.charCodeAt(index)) plain = false;
    classes.push(units.length === 0 ? '[^\\s\\S]' : `[${units.map(escapeUnit).join('')}]`);
  }
  const pattern = plain ? null : new RegExp(classes.join(''));
  return {
    in: plain ? (text) => text.includes(query) : (text) => pattern.test(text),
    image: (text) => unitWiseImage(text, table.image),
  };
}

// Which code units a normal form holds, as 96 bits (three numbers): digits, Latin and Cyrillic lower-case letters
// one bit each, every other unit one of 27 bits shared. A text lacking one of a query's bits cannot hold the query,
// and is passed over without being read.
export const NO_UNITS = Object.freeze([0, 0, 0]);

function unitBit(unit) {
  if (unit >= 0x30 && unit <= 0x39) return unit - 0x30;
  if (unit >= 0x61 && unit <= 0x7a) return 10 + unit - 0x61;
  if (unit >= 0x430 && unit <= 0x44f) return 36 + unit - 0x430;
  if (unit === 0x451) return 68;
  return 69 + (unit % 27);
}

// `bits` with the units of `text` added: of the text itself when it is a normal form, else of its unit-wise image.
export function addUnitBits(bits, text, { unitWise = false, normalize = null } = {}) {
  const image = unitWise ? tableFor(normalize).image : null;
  const out = [...bits];
  for (let index = 0; index < text.length; index += 1) {
    const unit = image ? image[text.charCodeAt(index)] : text.charCodeAt(index);
    const bit = unitBit(unit);
    out[bit >> 5] |= 1 << (bit & 31);
  }
  return out;
}

export const holdsUnitBits = (bits, wanted) =>
  (bits[0] & wanted[0]) === wanted[0] && (bits[1] & wanted[1]) === wanted[1] && (bits[2] & wanted[2]) === wanted[2];
