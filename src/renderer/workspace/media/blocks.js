// The image and file blocks of the editor.
import { escapeAttr, escapeHtml } from '../helpers/escape.js';
import { icon } from '../helpers/icons.js';
import { imageURL } from './image-cache.js';
import { LOCAL_ONLY_IMAGES } from './images.js';

const LOCAL_ONLY_HINT = 'Только на этом устройстве: облако было недоступно. Добавь изображение снова, чтобы загрузить его.';

export function imageBlockHTML(block, position, archived) {
  const id = escapeAttr(block.id);
  const localOnly = LOCAL_ONLY_IMAGES.has(block.id);
  return (
    `<figure class="image-block${localOnly ? ' local-only' : ''}" data-editor-block data-body-image="${id}">` +
    `<button type="button" class="image-open-button" data-open-image="${id}" title="Открыть изображение" aria-label="Открыть изображение">` +
    `<img class="note-image" data-image-id="${id}" data-image-kind="full" src="${escapeAttr(imageURL(block.id))}" alt=""></button>` +
    `<span class="image-local-badge" title="${escapeAttr(LOCAL_ONLY_HINT)}">Только на этом устройстве</span>` +
    (archived
      ? ''
      : `<button type="button" class="image-delete-button" data-delete-image="${id}" title="Удалить изображение" aria-label="Удалить изображение">${icon('trash')}</button>`) +
    '</figure>'
  );
}

export function fileBlockHTML(block, position, archived) {
  const id = escapeAttr(block.id);
  const name = block.name || 'Файл';
  return (
    `<div class="file-block" data-editor-block data-body-file="${id}" data-body-file-name="${escapeAttr(name)}">` +
    `<span class="file-block-icon" aria-hidden="true">${icon('file')}</span>` +
    `<span class="file-block-name">${escapeHtml(name)}</span>` +
    '<span class="file-block-actions">' +
    `<button type="button" data-download-file="${id}" title="Скачать файл" aria-label="Скачать файл">${icon('download')}</button>` +
    (archived
      ? ''
      : `<button type="button" data-delete-file="${id}" title="Удалить файл" aria-label="Удалить файл">${icon('trash')}</button>`) +
    '</span></div>'
  );
}
