// What the bridge derives from a note body: the fallback title and the preview text.
// They read the body with the same reader as the editor, so a title shows what the user typed.
import { bodyPreview, scanMarkers, stretchDisplayText, stripEditorPlaceholders } from './body-format.js';

export const UNTITLED_NOTE_TITLE = 'Без названия';
export const IMAGE_NOTE_TITLE = 'Изображение';
export const TITLE_MAX_LENGTH = 64;

// File markers, checklist prefixes and list dashes stay in the title as they stand in the body.
export function titleFromBody(body) {
  const parts = scanMarkers(stripEditorPlaceholders(body));
  const plain = parts.map((part) => {
    if (part.kind === 'text') return stretchDisplayText(part.text);
    return part.kind === 'file' ? part.raw : '';
  }).join('').trim();
  if (plain === '' && parts.some((part) => part.kind === 'image')) return IMAGE_NOTE_TITLE;
  const line = plain.split(/\r?\n/).find((candidate) => candidate.trim() !== '');
  if (line === undefined) return UNTITLED_NOTE_TITLE;
  const title = line.trim();
  return title.length > TITLE_MAX_LENGTH ? `${title.slice(0, TITLE_MAX_LENGTH - 3)}...` : title;
}

export const bodyPreviewText = bodyPreview;
