// The text rules of formatting a note by the service: what is sent, whether the reply changed anything, the
// blocks the reply gives, and the plain text the preview shows. No page access here.
import { stripTextFormatMarkers } from '../../body/rich-text.js';

// The values of the text blocks (their markup), trimmed, the empty ones left out, joined by a blank line.
export function textToFormat(blocks) {
  return blocks
    .filter((block) => block.type === 'text')
    .map((block) => String(block.value ?? '').trim())
    .filter((value) => value !== '')
    .join('\n\n')
    .trim();
}

export function normalizeFormatCompareText(text) {
  return stripTextFormatMarkers(String(text ?? ''))
    .replace(/\r\n?/g, '\n')
    .split('\n')
    .map((line) => line.replace(/\s+$/u, ''))
    .join('\n')
    .replace(/\n{3,}/g, '\n\n')
    .trim();
}

export function formattingDidNotChangeText(formatted, texts) {
  const form = normalizeFormatCompareText(formatted);
  return form !== '' && texts.some((text) => normalizeFormatCompareText(text) === form);
}

// The service's text takes the place of the first text block; the other text blocks go, images, files and
// checklists keep their order. The service was sent the blocks' markup, so its reply is markup too: read as
// such, the formats come back and the escaped markup characters stay the characters the user typed.
export function formattedBlocksForNote(blocks, formatted) {
  const next = blocks.some((block) => block.type !== 'text')
    ? blocks.map((block) => (block.type === 'text' ? { type: 'text', value: '' } : block))
    : [{ type: 'text', value: '' }];
  const value = String(formatted ?? '');
  const first = next.findIndex((block) => block.type === 'text');
  if (first === -1) next.unshift({ type: 'text', value });
  else next[first] = { type: 'text', value };
  return next;
}

export const normalizeShareChunk = (text) => String(text ?? '').trim().replace(/\s+/g, ' ').toLowerCase();

export function notePlainTextFromParts(title, blocks) {
  const parts = [];
  const heading = String(title ?? '').trim();
  if (heading !== '') parts.push(heading);
  const titleForm = normalizeShareChunk(heading);
  for (const block of blocks) {
    let value = '';
    if (block.type === 'text') value = stripTextFormatMarkers(String(block.value ?? '')).trim();
    else if (block.type === 'checklist') {
      value = (block.items ?? [])
        .map((item) => String(item.text ?? '').trim())
        .filter((text) => text !== '')
        .map((text) => `- ${text}`)
        .join('\n');
    }
    if (value !== '' && normalizeShareChunk(value) !== titleForm) parts.push(value);
  }
  // One part per chunk form, at its first place, with the text of its last occurrence.
  const order = [];
  const latest = new Map();
  for (const part of parts) {
    const form = normalizeShareChunk(part);
    if (!latest.has(form)) order.push(form);
    latest.set(form, part);
  }
  return order.map((form) => latest.get(form)).join('\n\n');
}
