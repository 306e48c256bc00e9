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

export function richTextSegments(model) {
  const { plainText, spans } = normalizeRichText(model);
  const links = detectedLinks(plainText);
  const cuts = new Set([0, plainText.length]);
  for (const item of [...spans, ...links]) {
    cuts.add(item.start);
    cuts.add(item.end);
  }
  const points = [...cuts].sort((a, b) => a - b);
  const segments = [];
  for (let index = 0; index + 1 < points.length; index += 1) {
    const start = points[index];
    const end = points[index + 1];
    if (end <= start) continue;
    const covering = spans.filter((span) => span.start <= start && span.end >= end);
    const link = links.find((item) => item.start <= start && item.end >= end);
    const classes = richClasses(covering);
    if (link) classes.push(INLINE_LINK_CLASS);
    segments.push({ text: plainText.slice(start, end), classes, link: link ? link.href : '' });
  }
  return segments;
}

export function renderRichEditorHtml(model) {
  let html = '';
  for (const segment of richTextSegments(model)) {
    if (segment.classes.length === 0 && segment.link === '') {
      html += escapeHtml(segment.text);
      continue;
    }
    const classAttribute = segment.classes.length > 0 ? ` class="${escapeAttr(segment.classes.join(' '))}"` : '';
    const linkAttributes = segment.link !== ''
      ? ` data-inline-link="${escapeAttr(segment.link)}" title="${escapeAttr(segment.link)}"` : '';
    html += `<span${classAttribute}${linkAttributes}>${escapeHtml(segment.text)}</span>`;
  }
  return html;
}
