// The note body: one text of text blocks, image and file markers and checklist lines, read and written here.
//
// Two escapes of the body level keep a text block's lines from reading as anything else (the markup inside a
// line is the rich-text writer's, see rich-text.js):
// - a text line that would read as a checklist item or as an editor placeholder gets one backslash after its
//   leading white space ("\- [ ] milk"); a line that already has backslashes there gets one more;
// - "](korvanel-image:" and "](korvanel-file:" in text get one backslash after the "]", so no marker can form.
// The reader removes exactly one backslash in both places. Text without such sequences is written unchanged.
import { escapeRichText, stripTextFormatMarkers } from './rich-text.js';

export const DEFAULT_FILE_NAME = 'Файл';
export const EDITOR_PLACEHOLDERS = Object.freeze(['пиши тут...', 'продолжи заметку...', 'начни заметку...']);

const UUID_PATTERN = /^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$/;
const BLOCK_SEPARATOR = '\n\n';
const LINE_BREAK = /\r?\n/;
// Markers never reach across a line: an unmatched "[" on an earlier line cannot take the text after it into a
// file name, and a broken image marker cannot swallow the paragraphs after it.
const IMAGE_HEAD = '![](korvanel-image:';
const FILE_JOIN = '](korvanel-file:';
const MARKER_ESCAPE_WRITE = /\](\\*)\(korvanel-(image|file):/g;
const MARKER_ESCAPE_READ = /\]\\(\\*)\(korvanel-(image|file):/g;
const LINE_PARTS = /^(\s*)(\\*)([\s\S]*)$/;
const CHECKLIST_LINE = /^\s*-\s*(?:\[([ xX])?)?\]?\s*(.*)$/;
const LINE_SEPARATORS = /[\r\n\u2028\u2029]/g;
const PREVIEW_CHECKLIST_PREFIX = /^\s*-\s*\[[ xX]?\]\s*/gm;
const PREVIEW_LIST_DASH = /^\s*-\s+/gm;

const SEARCH_SYNONYMS = [
  ['slack', 'слак'], ['слак', 'slack'],
  ['xiaomi', 'сяоми'], ['сяоми', 'xiaomi'],
  ['oneplus', 'ванплас'], ['ванплас', 'oneplus'],
  ['oppo', 'оппо'], ['оппо', 'oppo'],
];

function textOf(value) {
  return typeof value === 'string' ? value : '';
}

export function isValidImageId(id) {
  return UUID_PATTERN.test(textOf(id).trim());
}

export const isValidFileId = isValidImageId;

// Every character of a line that is not white space stays at least one character of its compared form (an ellipsis
// becomes three, lower case never shortens), so a line with more of them than the longest placeholder is none: told
// from its first few characters, where rewriting it would cost a pass over every line of every note at each start.
const PLACEHOLDER_CHARACTERS = Math.max(...EDITOR_PLACEHOLDERS.map((text) => text.replace(/\s/g, '').length));
const LONGER_THAN_PLACEHOLDERS = new RegExp(`^\\s*(?:\\S\\s*){${PLACEHOLDER_CHARACTERS + 1}}`);

export function isEditorPlaceholderText(text) {
  const line = textOf(text);
  if (LONGER_THAN_PLACEHOLDERS.test(line)) return false;
  const form = line.replace(/…/g, '...').replace(/\s+/g, ' ').trim().toLowerCase();
  return EDITOR_PLACEHOLDERS.includes(form);
}

export function stripEditorPlaceholders(text) {
  const source = textOf(text);
  const lines = source.split('\n');
  const kept = [];
  let changed = false;
  for (let index = 0; index < lines.length; index += 1) {
    let line = lines[index];
    // A line break may be "\r\n"; a "\r" of its own stays.
    if (index < lines.length - 1 && line.endsWith('\r')) {
      line = line.slice(0, -1);
      changed = true;
    }
    if (isEditorPlaceholderText(line)) {
      changed = true;
    } else {
      kept.push(line);
    }
  }
  // Most bodies hold neither, nor three line breaks in a row: they are not put together again.
  const joined = changed ? kept.join('\n') : source;
  return (joined.includes('\n\n\n') ? joined.replace(/\n{3,}/g, BLOCK_SEPARATOR) : joined).trim();
}

export function trimBlockBoundaryBreaks(text) {
  return textOf(text).replace(/^[\r\n]+/, '').replace(/[\r\n]+$/, '');
}

// The markers of a text, found leftmost first. An image marker is its head, an identifier up to the first ")" and
// that ")"; a file marker is "[", a name up to the first "]", "](korvanel-file:", an identifier and ")"; neither
// holds a line feed. Each "[" and each head is judged once with what the search already knows (where the next
// ")" or line feed is, where the last "]" was), so a long line full of them takes time in proportion to its
// length, where a pattern trying every "[" again would not.
function markerFinder(text) {
  const stops = new Map();
  // The first ")" or line feed at or after `from`; a query inside the stretch an earlier one searched reuses it.
  function stopAfter(kind, from) {
    const known = stops.get(kind);
    if (known && known.from <= from && from <= known.end) return known.end;
    let end = from;
    while (end < text.length && text.charCodeAt(end) !== 0x29 && text.charCodeAt(end) !== 0x0a) end += 1;
    stops.set(kind, { from, end });
    return end;
  }
  function closedAt(end) {
    return end < text.length && text.charCodeAt(end) === 0x29;
  }
  return {
    image(from, shortestId) {
      for (let at = text.indexOf(IMAGE_HEAD, from); at >= 0; at = text.indexOf(IMAGE_HEAD, at + 1)) {
        const idStart = at + IMAGE_HEAD.length;
        const end = stopAfter('image', idStart);
        if (closedAt(end) && end - idStart >= shortestId) {
          return { kind: 'image', start: at, end: end + 1, id: text.slice(idStart, end) };
        }
      }
      return null;
    },
    file(from) {
      for (let join = text.indexOf(FILE_JOIN, from + 1); join >= 0; join = text.indexOf(FILE_JOIN, join + 1)) {
        const idStart = join + FILE_JOIN.length;
        const end = stopAfter('file', idStart);
        if (!closedAt(end) || end === idStart) continue;
        // The name starts at the first "[" after the last "]" or line feed before the join.
        let low = join - 1;
        while (low >= from && text.charCodeAt(low) !== 0x5d && text.charCodeAt(low) !== 0x0a) low -= 1;
        const open = text.indexOf('[', low + 1);
        if (open >= 0 && open < join - 1) {
          return { kind: 'file', start: open, end: end + 1, name: text.slice(open + 1, join), id: text.slice(idStart, end) };
        }
      }
      return null;
    },
  };
}

export function stripInvalidImageMarkers(body) {
  const text = textOf(body);
  const find = markerFinder(text);
  const pieces = [];
  let last = 0;
  for (let marker = find.image(0, 0); marker; marker = find.image(marker.end, 0)) {
    if (isValidImageId(marker.id)) continue;
    pieces.push(text.slice(last, marker.start));
    last = marker.end;
  }
  if (last === 0) return text;
  pieces.push(text.slice(last));
  return pieces.join('');
}

// The body cut into its markers and the stretches of text between them, left to right. Stretches are raw
// (still escaped); markers are { kind: 'image', id } or { kind: 'file', name, id } as written, with `raw`.
export function scanMarkers(body) {
  const text = textOf(body);
  const find = markerFinder(text);
  const parts = [];
  let last = 0;
  let image = find.image(0, 1);
  let file = find.file(0);
  while (image || file) {
    const marker = !file || (image && image.start < file.start) ? image : file;
    parts.push({ kind: 'text', text: text.slice(last, marker.start) });
    const raw = text.slice(marker.start, marker.end);
    parts.push(marker.kind === 'image'
      ? { kind: 'image', id: marker.id, raw }
      : { kind: 'file', name: marker.name, id: marker.id, raw });
    last = marker.end;
    // A candidate that starts after the marker is still the leftmost of its kind from there.
    if (image && image.start < last) image = find.image(last, 1);
    if (file && file.start < last) file = find.file(last);
  }
  parts.push({ kind: 'text', text: text.slice(last) });
  return parts;
}

// --- Escapes of the body level ---

// Judged without trailing white space: trimming the body can take it from the last line (a line separator
// there keeps a dash line from being an item only until then).
function readsAsOtherThanText(line) {
  const trimmed = line.trimEnd();
  return parseChecklistLine(trimmed) !== null || isEditorPlaceholderText(trimmed);
}

function escapeLine(line) {
  const [, space, backslashes, rest] = LINE_PARTS.exec(line);
  return readsAsOtherThanText(space + rest) ? `${space}\\${backslashes}${rest}` : line;
}

function unescapeLine(line) {
  if (line.trimStart()[0] !== '\\') return line;
  const [, space, backslashes, rest] = LINE_PARTS.exec(line);
  if (backslashes === '' || !readsAsOtherThanText(space + rest)) return line;
  return space + backslashes.slice(1) + rest;
}

function escapeMarkers(text) {
  return text.replace(MARKER_ESCAPE_WRITE, (_, backslashes, kind) => `]\\${backslashes}(korvanel-${kind}:`);
}

function unescapeMarkers(text) {
  return text.replace(MARKER_ESCAPE_READ, (_, backslashes, kind) => `]${backslashes}(korvanel-${kind}:`);
}

// A text block's markup as it stands in a body: every line reads back as this text, never as a checklist item,
// a placeholder or a marker.
export function escapeBodyText(markup) {
  return escapeMarkers(textOf(markup).split('\n').map(escapeLine).join('\n'));
}

// The body of a plain text (quick capture, a reminder's note, the formatting service's text): one text block
// that reads back as exactly this text.
export function bodyFromPlainText(text) {
  return bodyFromBlocks([{ type: 'text', value: escapeRichText(text) }]);
}

// --- Writing ---

function fileName(name) {
  const cleaned = textOf(name).replace(/[\]\r\n]/g, ' ').trim();
  return cleaned === '' ? DEFAULT_FILE_NAME : cleaned;
}

export function checklistText(items) {
  return (Array.isArray(items) ? items : []).map((item) => {
    const source = item && typeof item === 'object' ? item : {};
    // One line per item: a line break inside an item would end it and start a text line.
    // The reader drops the blanks before an item's text, so they are not written either.
    const text = textOf(source.text).replace(LINE_SEPARATORS, ' ').trim();
    return `- [${source.done === true ? 'x' : ' '}] ${text}`;
  }).join('\n');
}

function blockPiece(block) {
  const source = block && typeof block === 'object' ? block : {};
  switch (source.type) {
    case 'image':
      return isValidImageId(source.id) ? `![](korvanel-image:${textOf(source.id).trim()})` : '';
    case 'file':
      return isValidFileId(source.id) ? `[${fileName(source.name)}](korvanel-file:${textOf(source.id).trim()})` : '';
    case 'checklist':
      return escapeMarkers(checklistText(source.items));
    case 'text':
      // Written as the reader will give it back (line ends, blank lines), so a body read and written again is
      // the same text; a text that happens to read like a placeholder is the user's own and is kept (escaped).
      // Every carriage return right before a line feed goes with the line end: the reader takes one of them as
      // part of it, so writing only one as such would leave "\r\r\n" losing a character at every round.
      return escapeBodyText(trimBlockBoundaryBreaks(textOf(source.value).replace(/\r+\n/g, '\n').replace(/\n{3,}/g, BLOCK_SEPARATOR)));
    default:
      return '';
  }
}

export function bodyFromBlocks(blocks) {
  return (Array.isArray(blocks) ? blocks : []).map(blockPiece).filter((piece) => piece !== '').join(BLOCK_SEPARATOR);
}

// --- Reading ---

export function parseChecklistLine(line) {
  const text = textOf(line);
  if (text.trimStart()[0] !== '-') return null;
  const match = CHECKLIST_LINE.exec(text);
  if (!match) return null;
  return { done: match[1] === 'x' || match[1] === 'X', text: match[2] };
}

export function splitTextAndChecklistBlocks(stretch) {
  const blocks = [];
  let textLines = [];
  let items = null;
  const closeText = () => {
    const value = trimBlockBoundaryBreaks(textLines.join('\n'));
    if (value !== '') blocks.push({ type: 'text', value });
    textLines = [];
  };
  const closeChecklist = () => {
    if (items) blocks.push({ type: 'checklist', items });
    items = null;
  };
  for (const line of unescapeMarkers(textOf(stretch)).split(LINE_BREAK)) {
    const item = parseChecklistLine(line);
    if (item) {
      closeText();
      if (!items) items = [];
      items.push(item);
    } else {
      closeChecklist();
      textLines.push(unescapeLine(line));
    }
  }
  closeText();
  closeChecklist();
  return blocks.length > 0 ? blocks : [{ type: 'text', value: '' }];
}

// The form of a marker decides its block: a file marker is a file even when its identifier would also do for an
// image.
function markerBlock(marker) {
  const id = marker.id.trim();
  if (marker.kind === 'image') return isValidImageId(id) ? { type: 'image', id } : null;
  if (!isValidFileId(id)) return null;
  return { type: 'file', id, name: marker.name.trim() || DEFAULT_FILE_NAME };
}

export function parseBodyBlocks(body) {
  const parts = scanMarkers(stripEditorPlaceholders(stripInvalidImageMarkers(body)));
  const blocks = [];
  parts.forEach((part, index) => {
    if (part.kind !== 'text') {
      const block = markerBlock(part);
      if (block) blocks.push(block);
      return;
    }
    const stretch = trimBlockBoundaryBreaks(part.text);
    const isLast = index === parts.length - 1;
    if (stretch !== '' || (isLast && blocks.length === 0)) blocks.push(...splitTextAndChecklistBlocks(stretch));
  });
  return blocks;
}

export function imageIdsFromBody(body) {
  return scanMarkers(body).filter((part) => part.kind === 'image' && isValidImageId(part.id)).map((part) => part.id);
}

export function fileIdsFromBody(body) {
  return scanMarkers(body).filter((part) => part.kind === 'file').map((part) => part.id.trim()).filter((id) => id !== '');
}

// The text of a stretch as a reader sees it: escapes resolved, text lines without their markup, checklist lines
// as they stand (their items are plain text).
export function stretchDisplayText(stretch) {
  const lines = unescapeMarkers(textOf(stretch)).split(LINE_BREAK);
  const out = [];
  let run = [];
  const flush = () => {
    if (run.length > 0) out.push(stripTextFormatMarkers(run.join('\n')));
    run = [];
  };
  for (const line of lines) {
    if (parseChecklistLine(line)) {
      flush();
      out.push(line);
    } else {
      run.push(unescapeLine(line));
    }
  }
  flush();
  return out.join('\n');
}

export function bodyPreview(body) {
  const parts = scanMarkers(stripEditorPlaceholders(stripInvalidImageMarkers(body)));
  const text = parts.map((part) => {
    if (part.kind === 'text') return stretchDisplayText(part.text);
    return part.kind === 'file' ? part.name : '';
  }).join('');
  return text.replace(PREVIEW_CHECKLIST_PREFIX, '').replace(PREVIEW_LIST_DASH, '').replace(/\n{3,}/g, BLOCK_SEPARATOR).trim();
}

// Russian is mostly typed with е for ё: both sides of a search fold ё (and Ё, lowered first) to е.
export function normalizeSearchText(text) {
  let result = textOf(text).toLowerCase().replaceAll('ё', 'е');
  for (const [word, other] of SEARCH_SYNONYMS) result = result.replaceAll(word, `${word} ${other}`);
  return result;
}
