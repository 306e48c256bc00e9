// Formatted text of a note's text block: the model (plain text and spans), its markup, pieces and format operations.
//
// Markup: the current tokens "[[kv:b]]" … "[[/kv:b]]" (b, i, u, c=<colour> / c) are written; the older "**", "//",
// "__", "{<colour>:" and "}" are read too. Text that would read as a token is written with a backslash before it,
// and a run of backslashes standing right before a token (an escaped one or one the writer emits) is written
// doubled, so every character of the user's text reads back as itself. Nothing else is ever escaped: text
// without token-like sequences is stored byte for byte, and a backslash elsewhere is an ordinary character.
// A closing token that closes nothing ("}" with no colour open, "[[/kv:b]]" with no bold open) is plain text.
import { MARKUP_COLOR_NAMES, configuredColorIds } from './colors.js';

export const FORMAT_TYPES = Object.freeze(['bold', 'italic', 'underline', 'color']);
const FORMAT_ORDER = { bold: 1, italic: 2, underline: 3, color: 4 };
const TOKEN_LETTER = { bold: 'b', italic: 'i', underline: 'u', color: 'c' };
const LETTER_TYPE = { b: 'bold', i: 'italic', u: 'underline', c: 'color' };
const ESCAPE = '\\';

const COLOR_ALTERNATIVES = MARKUP_COLOR_NAMES.join('|');
const CURRENT_OPEN = new RegExp(`\\[\\[kv:(?:(b|i|u)|c=(${COLOR_ALTERNATIVES}))\\]\\]`, 'y');
const CURRENT_CLOSE = /\[\[\/kv:(b|i|u|c)\]\]/y;
const OLD_COLOR_OPEN = new RegExp(`\\{(${COLOR_ALTERNATIVES}):`, 'y');
const OLD_TOGGLES = { '**': 'bold', '//': 'italic', __: 'underline' };

function isWhiteSpace(character) {
  return character !== null && /\s/.test(character);
}

function sameFormat(a, b) {
  return a.type === b.type && (a.type !== 'color' || a.color === b.color);
}

function textOf(value) {
  return typeof value === 'string' ? value : '';
}

function position(value, length) {
  const number = Math.trunc(Number(value));
  if (!Number.isFinite(number)) return Number.isNaN(number) ? 0 : number > 0 ? length : 0;
  return Math.min(Math.max(number, 0), length);
}

// --- Normal form ---

// A span never ends between the two halves of a surrogate pair: a token there would leave lone halves in the
// stored text, which no UTF-8 file can hold. Such a boundary moves to take the whole character in.
function outsidePair(text, at, direction) {
  const high = text.charCodeAt(at - 1);
  const low = text.charCodeAt(at);
  const splits = high >= 0xd800 && high <= 0xdbff && low >= 0xdc00 && low <= 0xdfff;
  return splits ? at + (direction < 0 ? -1 : 1) : at;
}

// Spans inside the text, non-empty, known, of configured colours; every format's spans joined where they touch
// or overlap (so one text has one normal form and writing it is stable); ordered by start, end descending,
// format order, colour order.
export function normalizeRichText(model, colors = configuredColorIds()) {
  const source = model && typeof model === 'object' ? model : {};
  const plainText = textOf(source.plainText);
  const length = plainText.length;
  const byFormat = new Map();
  for (const span of Array.isArray(source.spans) ? source.spans : []) {
    if (!span || typeof span !== 'object' || !FORMAT_TYPES.includes(span.type)) continue;
    const color = span.type === 'color' ? textOf(span.color) : '';
    if (span.type === 'color' && !colors.includes(color)) continue;
    const start = outsidePair(plainText, position(span.start, length), -1);
    const end = outsidePair(plainText, position(span.end, length), 1);
    if (end <= start) continue;
    const key = `${span.type}:${color}`;
    if (!byFormat.has(key)) byFormat.set(key, []);
    byFormat.get(key).push({ start, end, type: span.type, color });
  }
  const spans = [];
  for (const group of byFormat.values()) {
    group.sort((a, b) => a.start - b.start);
    let last = null;
    for (const span of group) {
      if (last && span.start <= last.end) last.end = Math.max(last.end, span.end);
      else spans.push((last = span));
    }
  }
  spans.sort((a, b) => a.start - b.start || b.end - a.end || FORMAT_ORDER[a.type] - FORMAT_ORDER[b.type]
    || colors.indexOf(a.color) - colors.indexOf(b.color));
  return { plainText, spans };
}

// --- Reading ---

// The token at `at` as the reader takes it, or null: the open formats decide whether "//" after a letter and a
// closing token are tokens at all. `before` is the character before the token (null at the very start).
function tokenAt(text, at, open, before) {
  const head = text.charCodeAt(at);
  if (head === 0x5b /* [ */) {
    CURRENT_OPEN.lastIndex = at;
    let match = CURRENT_OPEN.exec(text);
    if (match) {
      const type = match[1] ? LETTER_TYPE[match[1]] : 'color';
      return { length: match[0].length, action: 'open', type, color: match[2] || '' };
    }
    CURRENT_CLOSE.lastIndex = at;
    match = CURRENT_CLOSE.exec(text);
    if (match && isOpen(open, LETTER_TYPE[match[1]])) {
      return { length: match[0].length, action: 'close', type: LETTER_TYPE[match[1]] };
    }
    return null;
  }
  if (head === 0x7b /* { */) {
    OLD_COLOR_OPEN.lastIndex = at;
    const match = OLD_COLOR_OPEN.exec(text);
    return match ? { length: match[0].length, action: 'open', type: 'color', color: match[1] } : null;
  }
  if (head === 0x7d /* } */) return isOpen(open, 'color') ? { length: 1, action: 'close', type: 'color' } : null;
  const pair = text.slice(at, at + 2);
  const type = OLD_TOGGLES[pair];
  if (!type) return null;
  if (isOpen(open, type)) return { length: 2, action: 'close', type };
  // A "//" inside a word, as in a web address, is text.
  if (type === 'italic' && before !== null && !isWhiteSpace(before)) return null;
  return { length: 2, action: 'open', type, color: '' };
}

function isOpen(open, type) {
  return open.some((format) => format.type === type);
}

function backslashRun(text, at) {
  let end = at;
  while (text.charCodeAt(end) === 0x5c) end += 1;
  return end - at;
}

const TOKEN_START = /[\\[{}*/_]/;

// The text from a position up to the next character that can begin a token or an escape is plain as it stands.
const TOKEN_START_SEARCH = /[\\[{}*/_]/g;

function nextTokenStart(text, from) {
  TOKEN_START_SEARCH.lastIndex = from;
  return TOKEN_START_SEARCH.test(text) ? TOKEN_START_SEARCH.lastIndex - 1 : text.length;
}

export function parseRichText(markup) {
  const text = textOf(markup);
  // Most text has no character a token or an escape can start with.
  if (!TOKEN_START.test(text)) return { plainText: text, spans: [] };
  const open = [];
  const spans = [];
  const pieces = [];
  let length = 0;
  const append = (piece) => {
    pieces.push(piece);
    length += piece.length;
  };
  const act = (token) => {
    if (token.action === 'open') {
      open.push({ type: token.type, color: token.color, start: length });
      return;
    }
    for (let index = open.length - 1; index >= 0; index -= 1) {
      if (open[index].type !== token.type) continue;
      const [format] = open.splice(index, 1);
      spans.push({ start: format.start, end: length, type: format.type, color: format.color });
      return;
    }
  };
  let at = 0;
  while (at < text.length) {
    const before = at > 0 ? text[at - 1] : null;
    if (text.charCodeAt(at) === 0x5c) {
      const run = backslashRun(text, at);
      const next = at + run;
      const token = next < text.length ? tokenAt(text, next, open, before) : null;
      if (!token) {
        append(text.slice(at, next));
        at = next;
        continue;
      }
      append(ESCAPE.repeat(Math.floor(run / 2)));
      if (run % 2 === 1) append(text.slice(next, next + token.length));
      else act(token);
      at = next + token.length;
      continue;
    }
    const token = tokenAt(text, at, open, before);
    if (token) {
      act(token);
      at += token.length;
      continue;
    }
    const end = nextTokenStart(text, at + 1);
    append(text.slice(at, end));
    at = end;
  }
  for (const format of open) spans.push({ start: format.start, end: length, type: format.type, color: format.color });
  return normalizeRichText({ plainText: pieces.join(''), spans });
}

// The plain text of a markup text: what the reader shows, without any token or escape.
export function stripTextFormatMarkers(markup) {
  return parseRichText(markup).plainText;
}

// --- Writing ---

function openingToken(span) {
  return span.type === 'color' ? `[[kv:c=${span.color}]]` : `[[kv:${TOKEN_LETTER[span.type]}]]`;
}

function closingToken(type) {
  return `[[/kv:${TOKEN_LETTER[type]}]]`;
}

// The writer's output: pieces joined once at the end, and the last character written, which decides whether a
// "//" after it would read as a token. Reading that character back from a growing string would copy the whole
// string at every step, which made writing a long text take time quadratic in its length.
function markupWriter() {
  const pieces = [];
  let last = null;
  return {
    write(piece) {
      if (piece === '') return;
      pieces.push(piece);
      last = piece[piece.length - 1];
    },
    last: () => last,
    text: () => pieces.join(''),
  };
}

// One run of plain text between the writer's tokens, written so that the reader gives it back unchanged.
function escapeRun(out, run, open, tokenFollows) {
  let at = 0;
  while (at < run.length) {
    const plainEnd = nextTokenStart(run, at);
    if (plainEnd > at) {
      out.write(run.slice(at, plainEnd));
      at = plainEnd;
      continue;
    }
    if (run.charCodeAt(at) === 0x5c) {
      const count = backslashRun(run, at);
      const next = at + count;
      if (next === run.length) {
        out.write(ESCAPE.repeat(tokenFollows ? count * 2 : count));
      } else {
        const token = tokenAt(run, next, open, out.last());
        if (token) {
          out.write(ESCAPE.repeat(count * 2 + 1) + run.slice(next, next + token.length));
          at = next + token.length;
          continue;
        }
        out.write(ESCAPE.repeat(count));
      }
      at = next;
      continue;
    }
    const token = tokenAt(run, at, open, out.last());
    const length = token ? token.length : 1;
    out.write((token ? ESCAPE : '') + run.slice(at, at + length));
    at += length;
  }
}

export function serializeRichText(model) {
  const colors = configuredColorIds();
  const { plainText, spans } = normalizeRichText(model, colors);
  if (plainText === '') return '';
  const starts = new Map();
  const ends = new Map();
  for (const span of spans) {
    if (!starts.has(span.start)) starts.set(span.start, []);
    starts.get(span.start).push(span);
    if (!ends.has(span.end)) ends.set(span.end, []);
    ends.get(span.end).push(span);
  }
  const boundaries = [...new Set([0, plainText.length, ...starts.keys(), ...ends.keys()])].sort((a, b) => a - b);
  const open = [];
  const out = markupWriter();
  const closeAt = (at) => {
    const ending = ends.get(at) || [];
    for (const type of ['color', 'underline', 'italic', 'bold']) {
      const ofType = open.filter((span) => span.type === type);
      const first = ofType.findIndex((span) => ending.includes(span));
      if (first < 0) continue;
      // A closing token closes the latest open format of its type: later ones of that type are closed
      // with it and opened again, so crossing colours keep their own ranges.
      const closed = ofType.slice(first);
      for (let index = closed.length - 1; index >= 0; index -= 1) {
        out.write(closingToken(type));
        open.splice(open.indexOf(closed[index]), 1);
      }
      for (const span of closed) {
        if (ending.includes(span)) continue;
        out.write(openingToken(span));
        open.push(span);
      }
    }
  };
  for (let index = 0; index < boundaries.length; index += 1) {
    const at = boundaries[index];
    closeAt(at);
    for (const span of starts.get(at) || []) {
      out.write(openingToken(span));
      open.push(span);
    }
    if (at === plainText.length) break;
    const next = boundaries[index + 1];
    const tokenFollows = (ends.get(next) || []).length > 0 || (starts.get(next) || []).length > 0;
    escapeRun(out, plainText.slice(at, next), open, tokenFollows);
  }
  return out.text();
}

// The markup of an unformatted text: the text itself, with only what would read as markup escaped. Every writer
// of plain text into a text block (quick capture, reminders, the formatting service's text) goes through it.
export function escapeRichText(text) {
  return serializeRichText({ plainText: textOf(text), spans: [] });
}

// --- Pieces ---

export function sliceRichText(model, start, end) {
  const { plainText, spans } = normalizeRichText(model);
  const from = position(start, plainText.length);
  const to = Math.max(from, position(end, plainText.length));
  const pieceSpans = spans
    .filter((span) => span.start < to && span.end > from)
    .map((span) => ({ ...span, start: Math.max(span.start, from) - from, end: Math.min(span.end, to) - from }));
  return normalizeRichText({ plainText: plainText.slice(from, to), spans: pieceSpans });
}

export function trimRichTextEnd(model) {
  const { plainText, spans } = normalizeRichText(model);
  return normalizeRichText({ plainText: plainText.replace(/\s+$/u, ''), spans });
}

export function trimRichTextStart(model) {
  const { plainText, spans } = normalizeRichText(model);
  const trimmed = plainText.replace(/^\s+/u, '');
  const removed = plainText.length - trimmed.length;
  return normalizeRichText({
    plainText: trimmed,
    spans: spans.map((span) => ({ ...span, start: span.start - removed, end: span.end - removed })),
  });
}

// --- Format operations ---

function formatOf(format, color) {
  if (format && typeof format === 'object') return { type: format.type, color: textOf(format.color) };
  return { type: format, color: format === 'color' ? textOf(color) : '' };
}

function rangeOf(model, start, end) {
  const from = position(start, model.plainText.length);
  return [from, Math.max(from, position(end, model.plainText.length))];
}

// True when every position of the non-empty range lies inside a span of that format.
export function isRichFormatActive(model, start, end, format, color) {
  const normal = normalizeRichText(model);
  const wanted = formatOf(format, color);
  const [from, to] = rangeOf(normal, start, end);
  if (to <= from) return false;
  let covered = from;
  for (const span of normal.spans) {
    if (!sameFormat(span, wanted) || span.start > covered) continue;
    covered = Math.max(covered, span.end);
    if (covered >= to) return true;
  }
  return false;
}

function cutOut(spans, from, to, cut) {
  const result = [];
  for (const span of spans) {
    if (!cut(span) || span.end <= from || span.start >= to) {
      result.push(span);
      continue;
    }
    if (span.start < from) result.push({ ...span, end: from });
    if (span.end > to) result.push({ ...span, start: to });
  }
  return result;
}

export function applyRichTextFormat(model, start, end, type, color) {
  const normal = normalizeRichText(model);
  if (!FORMAT_TYPES.includes(type)) return normal;
  const format = formatOf(type, color);
  const [from, to] = rangeOf(normal, start, end);
  const active = isRichFormatActive(normal, from, to, format);
  // A colour replaces every colour of the range; the other formats touch only themselves.
  const cut = type === 'color' ? (span) => span.type === 'color' : (span) => sameFormat(span, format);
  const spans = cutOut(normal.spans, from, to, cut);
  if (!active && (type !== 'color' || format.color !== '')) spans.push({ start: from, end: to, ...format });
  return normalizeRichText({ plainText: normal.plainText, spans });
}

export function clearRichTextFormat(model, start, end) {
  const normal = normalizeRichText(model);
  const [from, to] = rangeOf(normal, start, end);
  return normalizeRichText({ plainText: normal.plainText, spans: cutOut(normal.spans, from, to, () => true) });
}
