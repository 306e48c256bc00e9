// The body format and rich text functions the editor uses. Interim forms until the shared body modules land:
// blocks of text, images, files and checklists; text blocks as plain text.
import { escapeHtml } from '../helpers/escape.js';

const MARKER = /!\[\]\(korvanel-image:([^)]+)\)|\[([^\]]+)\]\(korvanel-file:([^)]+)\)/g;
const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;
const CHECKLIST_LINE = /^\s*-\s*(?:\[([ xX]?)\]?)?\s*(.*)$/;

export const isValidImageId = (id) => UUID.test(String(id ?? '').trim());
export const isValidFileId = isValidImageId;

function splitText(text) {
  const blocks = [];
  let lines = [];
  let items = null;
  const closeText = () => {
    const value = lines.join('\n').replace(/^[\r\n]+|[\r\n]+$/g, '');
    if (value !== '') blocks.push({ type: 'text', value });
    lines = [];
  };
  for (const line of text.split(/\r?\n/)) {
    const match = /^\s*-/.test(line) ? CHECKLIST_LINE.exec(line) : null;
    if (match) {
      closeText();
      items ??= [];
      items.push({ done: /x/i.test(match[1] ?? ''), text: match[2] });
    } else {
      if (items) blocks.push({ type: 'checklist', items });
      items = null;
      lines.push(line);
    }
  }
  if (items) blocks.push({ type: 'checklist', items });
  closeText();
  return blocks.length ? blocks : [{ type: 'text', value: '' }];
}

export function parseBodyBlocks(body) {
  const text = String(body ?? '').replace(/\n{3,}/g, '\n\n').trim();
  const blocks = [];
  let last = 0;
  for (const match of text.matchAll(MARKER)) {
    const before = text.slice(last, match.index).replace(/^[\r\n]+|[\r\n]+$/g, '');
    if (before !== '') blocks.push(...splitText(before));
    last = match.index + match[0].length;
    if (match[1] !== undefined && isValidImageId(match[1])) blocks.push({ type: 'image', id: match[1].trim() });
    else if (match[3] !== undefined && isValidFileId(match[3])) blocks.push({ type: 'file', id: match[3].trim(), name: match[2].trim() || 'Файл' });
  }
  const rest = text.slice(last).replace(/^[\r\n]+|[\r\n]+$/g, '');
  if (rest !== '' || blocks.length === 0) blocks.push(...splitText(rest));
  return blocks;
}

export function bodyFromBlocks(blocks) {
  const pieces = blocks.map((block) => {
    if (block.type === 'image') return isValidImageId(block.id) ? `![](korvanel-image:${block.id.trim()})` : '';
    if (block.type === 'file') {
      const name = String(block.name || 'Файл').replace(/[\]\r\n]/g, ' ').trim() || 'Файл';
      return isValidFileId(block.id) ? `[${name}](korvanel-file:${block.id.trim()})` : '';
    }
    if (block.type === 'checklist') return (block.items ?? []).map((item) => `- [${item.done ? 'x' : ' '}] ${String(item.text ?? '').trimEnd()}`).join('\n');
    return String(block.value ?? '').replace(/^[\r\n]+|[\r\n]+$/g, '');
  });
  return pieces.filter((piece) => piece !== '').join('\n\n');
}

export function imageIdsFromBody(body) {
  return [...String(body ?? '').matchAll(/!\[\]\(korvanel-image:([^)]+)\)/g)].map((match) => match[1]).filter(isValidImageId);
}

// Text blocks: the markup is the text itself here.
export const renderRichEditorHtml = (markup) => escapeHtml(markup);

function plainTextOf(element) {
  let text = '';
  const walk = (node) => {
    for (const child of node.childNodes) {
      if (child.nodeType === 3) text += child.nodeValue;
      else if (child.nodeName === 'BR') text += '\n';
      else {
        walk(child);
        if ((child.nodeName === 'DIV' || child.nodeName === 'P') && text !== '' && !text.endsWith('\n')) text += '\n';
      }
    }
  };
  walk(element);
  return text.replace(/\n$/, '');
}

export function updateRichTextRawValue(element) {
  if (!element?.matches?.('[data-body-text]')) return;
  element.dataset.bodyRaw = plainTextOf(element);
}
