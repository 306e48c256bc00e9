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
const IMAGE_MARKER_ANY_ID = /!\[\]\(korvanel-image:([^)\n]*)\)/g;
const MARKER_PATTERN = /!\[\]\(korvanel-image:([^)\n]+)\)|\[([^\]\n]+)\]\(korvanel-file:([^)\n]+)\)/g;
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

export function stripInvalidImageMarkers(body) {
  return textOf(body).replace(IMAGE_MARKER_ANY_ID, (marker, id) => (isValidImageId(id) ? marker : ''));
}

// The body cut into its markers and the stretches of text between them, left to right. Stretches are raw
// (still escaped); markers are { kind: 'image', id } or { kind: 'file', name, id } as written, with `raw`.
export function scanMarkers(body) {
  const text = textOf(body);
  const parts = [];
  let last = 0;
  for (const match of text.matchAll(MARKER_PATTERN)) {
    parts.push({ kind: 'text', text: text.slice(last, match.index) });
    parts.push(match[1] !== undefined
      ? { kind: 'image', id: match[1], raw: match[0] }
      : { kind: 'file', name: match[2], id: match[3], raw: match[0] });
    last = match.index + match[0].length;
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
      return escapeBodyText(trimBlockBoundaryBreaks(textOf(source.value).replace(/\r\n/g, '\n').replace(/\n{3,}/g, BLOCK_SEPARATOR)));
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
