// The editor's listeners for images, files, checklists and its actions menu, wired at each build of the editor
// (through the action table), and the document's guard against dropped files.
import { byId } from '../dom.js';
import {
  handleEditorDragLeave, handleEditorDragOver, handleEditorDrop, handleImagePaste, handleTextDrop, openImagePicker, uploadPickedImages,
} from './images.js';
import { attachPickedFiles, deleteFileBlock, deleteImageBlock, downloadFileBlock } from './files.js';
import { openLightbox } from './lightbox.js';
import { pasteFromSystemClipboard } from './clipboard-paste.js';
import { transfersFiles } from './positions.js';
import { releaseUnshownImages } from './image-cache.js';
import {
  addChecklistItem, bindChecklists, deleteChecklistBlock, deleteChecklistItem, handleChecklistBoxClick, handleChecklistKeydown,
} from '../editor/checklists.js';
import { handleEditorMenuAction } from '../editor/actions-menu.js';

const CLICKS = [
  ['[data-open-image]', (event, target) => {
    event.preventDefault();
    openLightbox(target.dataset.openImage);
  }],
  ['[data-delete-image]', (event) => deleteImageBlock(event)],
  ['[data-download-file]', (event) => downloadFileBlock(event)],
  ['[data-delete-file]', (event) => deleteFileBlock(event)],
  ['[data-add-checklist-item]', (event) => addChecklistItem(event)],
  ['[data-delete-checklist-item]', (event) => deleteChecklistItem(event)],
  ['.checklist-box', (event) => handleChecklistBoxClick(event)],
  ['[data-delete-checklist]', (event) => deleteChecklistBlock(event)],
];

const ARCHIVE_CLICKS = new Set(['[data-open-image]', '[data-download-file]']);

export function bindMedia(root, { signal, note, archived }) {
  releaseUnshownImages(document);
  bindChecklists(root, signal);
  const on = (element, type, handler) => element?.addEventListener(type, handler, { signal });
  on(root, 'click', (event) => {
    for (const [selector, handler] of CLICKS) {
      const target = event.target.closest(selector);
      if (!target || !root.contains(target)) continue;
      if (archived && !ARCHIVE_CLICKS.has(selector)) return;
      handler(event, target);
      return;
    }
    if (!archived && event.target.closest('#editor-action-menu [data-menu-action]')) handleEditorMenuAction(event, note);
  });
  if (archived) return;
  on(byId('image-input'), 'change', uploadPickedImages);
  on(byId('file-input'), 'change', attachPickedFiles);
  const blocks = byId('body-blocks');
  on(blocks, 'dragover', handleEditorDragOver);
  on(blocks, 'dragleave', handleEditorDragLeave);
  on(blocks, 'drop', handleEditorDrop);
  on(blocks, 'keydown', (event) => {
    if (event.target.closest?.('[data-checklist-input]')) handleChecklistKeydown(event);
  });
  on(blocks, 'paste', (event) => {
    if (event.target.closest?.('[data-body-text]')) handleImagePaste(event, pasteFromSystemClipboard);
  });
  for (const text of blocks?.querySelectorAll('[data-body-text]') ?? []) on(text, 'drop', handleTextDrop);
}

// A file dropped where nothing takes it would make the engine open it in place of the workspace (and a text
// block would take its name as text): every such drop is refused.
export function installDropGuard(doc = document) {
  for (const type of ['dragover', 'drop']) {
    doc.addEventListener(type, (event) => {
      if (!transfersFiles(event.dataTransfer)) return;
      event.preventDefault();
    });
  }
}

// The bottom row's "Изображение": the chosen images go after the last block.
export const insertImageAtEnd = () => openImagePicker(byId('body-blocks')?.querySelectorAll(':scope > [data-editor-block]').length ?? 0);
