// Note text: the placeholders, format marks and attachment markers of a note body, and the titles and previews
// drawn from it.

import { textOf } from './values.js';

export const UNTITLED_NOTE_TITLE = 'Без названия';
export const IMAGE_NOTE_TITLE = 'Изображение';
export const TITLE_MAX_LENGTH = 64;
export const EDITOR_PLACEHOLDERS = ['пиши тут...', 'продолжи заметку...', 'начни заметку...'];

export const IMAGE_MARKER_PATTERN = /!\[\]\(korvanel-image:([^)]+)\)/g;
export const FILE_MARKER_PATTERN = /\[([^\]]+)\]\(korvanel-file:([^)]+)\)/g;

export const UUID_PATTERN = /^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$/;

export const FORMAT_MARKER_PATTERNS = [
  /\[\[kv:(?:b|i|u|c=(?:blue|red|green|yellow))\]\]([\s\S]*?)\[\[\/kv:(?:b|i|u|c)\]\]/g,
  /\*\*([\s\S]*?)\*\*/g,
  /\/\/([\s\S]*?)\/\//g,
  /__([\s\S]*?)__/g,
  /\{(?:blue|red|green|yellow):([\s\S]*?)\}/g,
];

export const CHECKLIST_PREFIX_PATTERN = /^\s*-\s*\[[ xX]?\]\s*/gm;
export const LIST_DASH_PATTERN = /^\s*-\s+/gm;

export function splitLines(text) {
  return text.split(/\r?\n/);
}

export function isEditorPlaceholderText(line) {
  const text = textOf(line).replace(/…/g, '...').replace(/\s+/g, ' ').trim().toLowerCase();
  return EDITOR_PLACEHOLDERS.includes(text);
}

export function stripEditorPlaceholders(body) {
  return splitLines(textOf(body))
    .filter((line) => !isEditorPlaceholderText(line))
    .join('\n')
    .replace(/\n{3,}/g, '\n\n')
    .trim();
}

export function stripTextFormatMarkers(text) {
  let result = textOf(text);
  for (const pattern of FORMAT_MARKER_PATTERNS) result = result.replace(pattern, '$1');
  return result;
}

export function isValidImageId(id) {
  return UUID_PATTERN.test(textOf(id).trim());
}

export function titleFromBody(body) {
  const cleaned = stripEditorPlaceholders(body);
  const plain = stripTextFormatMarkers(cleaned).replace(IMAGE_MARKER_PATTERN, '').trim();
  if (plain === '' && new RegExp(IMAGE_MARKER_PATTERN.source).test(cleaned)) return IMAGE_NOTE_TITLE;
  const line = splitLines(plain).find((candidate) => candidate.trim() !== '');
  if (line === undefined) return UNTITLED_NOTE_TITLE;
  const title = line.trim();
  return title.length > TITLE_MAX_LENGTH ? title.slice(0, TITLE_MAX_LENGTH - 3) + '...' : title;
}

export function bodyPreviewText(body) {
  return stripTextFormatMarkers(stripEditorPlaceholders(body))
    .replace(IMAGE_MARKER_PATTERN, '')
    .replace(FILE_MARKER_PATTERN, '$1')
    .replace(CHECKLIST_PREFIX_PATTERN, '')
    .replace(LIST_DASH_PATTERN, '')
    .trim();
}

export function imageIdsFromBody(body) {
  const ids = [];
  for (const match of textOf(body).matchAll(IMAGE_MARKER_PATTERN)) {
    if (isValidImageId(match[1])) ids.push(match[1]);
  }
  return ids;
}

export function fileIdsFromBody(body) {
  const ids = [];
  for (const match of textOf(body).matchAll(FILE_MARKER_PATTERN)) {
    const id = match[2].trim();
    if (id !== '') ids.push(id);
  }
  return ids;
}
