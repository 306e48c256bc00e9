// Where new images, files and checklists go among a note's blocks, which transferred files are images, and the
// attachment size limit. Plain functions over block lists, so the rules can be checked without a page.
import { normalizeRichText, serializeRichText, sliceRichText, trimRichTextEnd, trimRichTextStart } from '../../body/rich-text.js';

export const maxLocalFileBytes = 20 * 1024 * 1024;

const imageBlock = (id) => ({ type: 'image', id });

// Taken as a number (0 when it is not one) and kept within the blocks.
export function clampBlockPosition(position, count) {
  const number = Number(position);
  const whole = Number.isFinite(number) ? Math.trunc(number) : 0;
  return Math.min(Math.max(whole, 0), count);
}

export function blocksWithImagesAtPosition(blocks, position, ids) {
  const at = clampBlockPosition(position, blocks.length);
  return [...blocks.slice(0, at), ...ids.map(imageBlock), ...blocks.slice(at)];
}

// The text block at `index` split around its selection (the end of its text without one): the text before,
// the images, the text after; an empty side writes no block and selected text gives way to the images.
// `text` is the block's rich text model as read from the page.
export function blocksWithImagesInText(blocks, index, text, selection, ids) {
  if (!Number.isInteger(index) || index < 0 || index >= blocks.length) return [...blocks, ...ids.map(imageBlock)];
  const model = normalizeRichText(text);
  const length = model.plainText.length;
  const start = selection ? Math.min(Math.max(selection.start, 0), length) : length;
  const end = selection ? Math.min(Math.max(selection.end, start), length) : length;
  const before = trimRichTextEnd(sliceRichText(model, 0, start));
  const after = trimRichTextStart(sliceRichText(model, end, length));
  const middle = [];
  if (before.plainText !== '') middle.push({ type: 'text', value: serializeRichText(before) });
  middle.push(...ids.map(imageBlock));
  if (after.plainText !== '') middle.push({ type: 'text', value: serializeRichText(after) });
  return [...blocks.slice(0, index), ...middle, ...blocks.slice(index + 1)];
}

// The drop position: before the first block whose vertical middle lies below the pointer, else after the last.
export function positionFromMiddles(middles, y) {
  const index = middles.findIndex((middle) => middle > y);
  return index === -1 ? middles.length : index;
}

const hasText = (block) => block.type === 'text' && String(block.value ?? '').replace(/^\n+|\n+$/g, '') !== '';

// After the last block with content (files count for files, not for checklists); at the start without one.
function afterLastContent(blocks, counts) {
  for (let index = blocks.length - 1; index >= 0; index -= 1) {
    if (counts(blocks[index])) return index + 1;
  }
  return 0;
}

export const fileInsertPosition = (blocks) =>
  afterLastContent(blocks, (block) => block.type === 'image' || block.type === 'file' || block.type === 'checklist' || hasText(block));

export const checklistInsertPosition = (blocks) =>
  afterLastContent(blocks, (block) => block.type === 'image' || block.type === 'checklist' || hasText(block));

export function blocksWithInserted(blocks, position, inserted) {
  return [...blocks.slice(0, position), ...inserted, ...blocks.slice(position)];
}

export const isImageType = (type) => typeof type === 'string' && type.startsWith('image/');

// Files of a list, or of transfer items of kind "file", whose type is an image type.
export function imageFilesFromList(list) {
  const files = [];
  for (const entry of Array.from(list ?? [])) {
    const file = entry && entry.kind === 'file' && typeof entry.getAsFile === 'function' ? entry.getAsFile() : entry;
    if (file && isImageType(file.type)) files.push(file);
  }
  return files;
}

export function hasImageTransfer(transfer) {
  if (!transfer) return false;
  if (Array.from(transfer.items ?? []).some((item) => item.kind === 'file' && isImageType(item.type))) return true;
  return Array.from(transfer.files ?? []).some((file) => isImageType(file.type));
}

// A transfer that carries files (of any type): dropped anywhere but where the editor takes it, the engine would
// open the file as the page.
export function transfersFiles(transfer) {
  if (!transfer) return false;
  if (Array.from(transfer.types ?? []).includes('Files')) return true;
  return Array.from(transfer.items ?? []).some((item) => item.kind === 'file');
}

export function formatBytes(value) {
  const bytes = typeof value === 'number' && Number.isFinite(value) && value > 0 ? value : 0;
  if (bytes >= 1073741824) {
    const amount = bytes / 1073741824;
    return `${amount < 10 ? amount.toFixed(1) : Math.round(amount)} ГБ`;
  }
  if (bytes < 1048576) return `${Math.round(bytes / 1024)} КБ`;
  const amount = bytes / 1048576;
  return `${bytes < 10 * 1048576 ? amount.toFixed(1) : Math.round(amount)} МБ`;
}

export const fileLimitMessage = (name) => `Файл "${name}" больше лимита ${formatBytes(maxLocalFileBytes)}.`;
