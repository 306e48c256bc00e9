// Display pieces of formatted text and the HTML of an editable text block.
import { detectedLinks } from './links.js';
import { normalizeRichText } from './rich-text.js';

export const INLINE_LINK_CLASS = 'body-inline-link';

export function escapeHtml(value) {
  const text = value === null || value === undefined || value === false || value === 0 ? '' : String(value);
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;').replace(/'/g, '&#039;');
}

export function escapeAttr(value) {
  return escapeHtml(value).replace(/\n/g, ' ');
}

function classesOfSpan(span) {
  if (span.type === 'color') return ['format-color', `format-${span.color}`];
  return [`format-${span.type}`];
}

// The style classes of the spans, span by span in model order, each name once.
export function richClasses(spans) {
  const names = [];
  for (const span of spans) {
    for (const name of classesOfSpan(span)) if (!names.includes(name)) names.push(name);
  }
  return names;
}

// `extraCuts`: more positions where a segment must end (the pieces of a long text).
export function richTextSegments(model, extraCuts = []) {
  const { plainText, spans } = normalizeRichText(model);
  const links = detectedLinks(plainText);
  const cuts = new Set([0, plainText.length, ...extraCuts]);
  for (const item of [...spans, ...links]) {
    cuts.add(item.start);
    cuts.add(item.end);
  }
  const points = [...cuts].sort((a, b) => a - b);
  const segments = [];
  // The spans open at a cut, in model order: spans come sorted by start, so each is taken in once and let go once
  // it ends, and a long note's thousands of spans cost no more than their number. A span open at a segment's start
  // covers the whole segment, as its end is a cut.
  let open = [];
  let next = 0;
  for (let index = 0; index + 1 < points.length; index += 1) {
    const start = points[index];
    const end = points[index + 1];
    if (end <= start) continue;
    while (next < spans.length && spans[next].start <= start) open.push(spans[next++]);
    if (open.some((span) => span.end <= start)) open = open.filter((span) => span.end > start);
    const covering = open;
    const link = links.find((item) => item.start <= start && item.end >= end);
    const classes = richClasses(covering);
    if (link) classes.push(INLINE_LINK_CLASS);
    segments.push({ text: plainText.slice(start, end), classes, link: link ? link.href : '' });
  }
  return segments;
}

function segmentHtml(segment) {
  if (segment.classes.length === 0 && segment.link === '') return escapeHtml(segment.text);
  const classAttribute = segment.classes.length > 0 ? ` class="${escapeAttr(segment.classes.join(' '))}"` : '';
  const linkAttributes = segment.link !== ''
    ? ` data-inline-link="${escapeAttr(segment.link)}" title="${escapeAttr(segment.link)}"` : '';
  return `<span${classAttribute}${linkAttributes}>${escapeHtml(segment.text)}</span>`;
}

// A long text is drawn in pieces of about this many characters, each a block of its own that the engine lays out
// only while it is near the screen: a keystroke then changes one small piece, not one node of the whole note.
export const TEXT_PIECE_CHARS = 2000;
export const TEXT_PIECE_CLASS = 'body-piece';
// The height a piece is given until it has been laid out once: its lines at the editor's line height.
const PIECE_LINE_PX = 24;
const PIECE_LINE_CHARS = 90;

// Where a long text is cut into pieces: at a line feed that follows a character other than a line feed, is not
// the text's last character and lies in no span (of `spans`, in normal form). The piece before it then never ends
// with a line feed, the block end that takes the line feed's place reads back as exactly that one, unformatted
// (editor-dom.js), and no piece is empty: the text and its formats read back as they were drawn.
export function textPieceBreaks(text, spans = []) {
  const breaks = [];
  let next = 0;
  let coveredTo = 0;
  const usable = (at) => {
    if (at <= 0 || at >= text.length - 1 || text.charCodeAt(at - 1) === 0x0a) return false;
    while (next < spans.length && spans[next].start <= at) coveredTo = Math.max(coveredTo, spans[next++].end);
    return coveredTo <= at;
  };
  for (let from = TEXT_PIECE_CHARS; from < text.length - 1;) {
    let at = text.indexOf('\n', from);
    while (at >= 0 && !usable(at)) at = text.indexOf('\n', at + 1);
    if (at < 0) break;
    breaks.push(at);
    from = at + 1 + TEXT_PIECE_CHARS;
  }
  return breaks;
}

function pieceOpening(text, from, to) {
  let lines = 1;
  for (let at = text.indexOf('\n', from); at >= 0 && at < to; at = text.indexOf('\n', at + 1)) lines += 1;
  const height = (lines + Math.floor((to - from) / PIECE_LINE_CHARS)) * PIECE_LINE_PX;
  return `<div class="${TEXT_PIECE_CLASS}" style="contain-intrinsic-size: auto ${height}px">`;
}

export function renderRichEditorHtml(model) {
  const normalized = normalizeRichText(model);
  const text = normalized.plainText;
  const breaks = textPieceBreaks(text, normalized.spans);
  if (breaks.length === 0) return richTextSegments(normalized).map(segmentHtml).join('');
  const parts = [pieceOpening(text, 0, breaks[0])];
  let next = 0;
  let position = 0;
  for (const segment of richTextSegments(normalized, breaks.flatMap((at) => [at, at + 1]))) {
    const start = position;
    position += segment.text.length;
    if (start !== breaks[next]) {
      parts.push(segmentHtml(segment));
      continue;
    }
    next += 1;
    parts.push('</div>', pieceOpening(text, position, next < breaks.length ? breaks[next] : text.length));
  }
  parts.push('</div>');
  return parts.join('');
}
