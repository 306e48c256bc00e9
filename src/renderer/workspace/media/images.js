// Adding images to the selected note: by the chooser, by paste and by drop. The note shows them at once from
// their own files; the uploads run in the background and never hold the editor up.
import { state } from '../state.js';
import { byId } from '../dom.js';
import { clock } from '../clock.js';
import { korvanel } from '../page.js';
import { render } from '../redraw.js';
import { toast } from '../helpers/toast.js';
import { failureMessage } from '../helpers/failure.js';
import { selectedNote } from '../list/listing.js';
import { flushEditorSave, shownNoteId } from '../editor/view.js';
import { pasteHoldsNoText, pastedPlainText, richTextFromEditor } from '../../body/editor-dom.js';
import { richEditorSelection } from '../../body/selection.js';
import { bytesToUint8Array, rememberLocalImagePreview } from './image-cache.js';
import { blocksOfNote, storeBlocks } from './note-blocks.js';
import {
  blocksWithImagesAtPosition, blocksWithImagesInText, hasImageTransfer, imageFilesFromList, positionFromMiddles,
} from './positions.js';

export const IMAGE_KEPT_LOCALLY = 'Изображение осталось локально, облако недоступно.';

// Images whose upload failed during this run: they are in the device's cache only, and their blocks say so.
export const LOCAL_ONLY_IMAGES = new Set();

const blockElements = () => [...(byId('body-blocks')?.querySelectorAll(':scope > [data-editor-block]') ?? [])];

export function openImagePicker(position) {
  state.pendingImageInsertPosition = position;
  // The chooser is the pane's: its images go into the note the pane shows.
  state.pendingImageInsertNoteId = shownNoteId() ?? selectedNote(state, clock.now())?.id ?? null;
  const input = byId('image-input');
  if (input) input.click();
}

export function uploadPickedImages(event) {
  const input = event.target;
  const files = imageFilesFromList(input.files);
  const note = selectedNote(state, clock.now());
  // The images go into the note the chooser was opened for, even when another note was selected meanwhile.
  const noteId = state.pendingImageInsertNoteId || note?.id;
  if (!noteId || files.length === 0) return undefined;
  const stored = state.pendingImageInsertPosition;
  input.value = '';
  state.pendingImageInsertPosition = null;
  state.pendingImageInsertNoteId = null;
  const position = typeof stored === 'number' ? stored : Infinity;
  return uploadAndInsertImages(files, position, noteId);
}

export function blocksWithImagesAtTextSelection(blocks, textElement, ids) {
  const index = blockElements().indexOf(textElement.closest('[data-editor-block]'));
  if (index === -1) return [...blocks, ...ids.map((id) => ({ type: 'image', id }))];
  const remembered = state.lastRichTextSelection;
  const selection = richEditorSelection(textElement) ?? (remembered?.input === textElement ? remembered : null);
  return blocksWithImagesInText(blocks, index, richTextFromEditor(textElement), selection, ids);
}

export function insertionPositionFromPoint(y) {
  return positionFromMiddles(
    blockElements().map((element) => {
      const box = element.getBoundingClientRect();
      return box.top + box.height / 2;
    }),
    y,
  );
}

export async function uploadImageFile(file, id) {
  let bytes = null;
  try {
    bytes = bytesToUint8Array(await file.arrayBuffer());
  } catch {
    bytes = null;
  }
  if (!bytes || bytes.length === 0) throw new Error('Не удалось прочитать файл изображения.');
  return korvanel().uploadImage({ id, name: file.name || 'image', type: file.type || 'application/octet-stream', bytes: Array.from(bytes) });
}

function markLocalOnly(id) {
  LOCAL_ONLY_IMAGES.add(id);
  for (const figure of document.querySelectorAll('[data-body-image]')) {
    if (figure.dataset.bodyImage === id) figure.classList.add('local-only');
  }
}

async function uploadAll(files, ids) {
  const results = await Promise.allSettled(files.map((file, index) => uploadImageFile(file, ids[index])));
  const failures = [];
  results.forEach((result, index) => {
    if (result.status === 'rejected') {
      failures.push(result.reason);
      markLocalOnly(ids[index]);
    } else LOCAL_ONLY_IMAGES.delete(ids[index]);
  });
  if (failures.length === 0) {
    toast(files.length > 1 ? 'Изображения синхронизированы.' : 'Изображение синхронизировано.');
    return;
  }
  // The reason, and always that the image stays on this device: adding it again uploads it again.
  const reason = failureMessage(failures[0]).trim();
  toast(reason && reason !== IMAGE_KEPT_LOCALLY ? `${reason} ${IMAGE_KEPT_LOCALLY}` : IMAGE_KEPT_LOCALLY);
}

// `target`: a block position, or a text block element (the images go at its selection). `noteId`: the note the
// images were chosen for (the selected one by default).
export async function uploadAndInsertImages(files, target, noteId = selectedNote(state, clock.now())?.id) {
  if (!noteId || !files || files.length === 0) return;
  let ids;
  try {
    // What is typed and waiting goes first, so the store's order keeps it under the new body.
    flushEditorSave();
    const blocks = blocksOfNote(noteId);
    if (!blocks) return;
    ids = files.map(() => globalThis.crypto.randomUUID());
    files.forEach((file, index) => rememberLocalImagePreview(ids[index], file));
    const next =
      target && typeof target === 'object'
        ? blocksWithImagesAtTextSelection(blocks, target, ids)
        : blocksWithImagesAtPosition(blocks, target === Infinity ? blocks.length : target, ids);
    await storeBlocks(noteId, next);
    render();
    toast(files.length > 1 ? 'Изображения добавлены, синхронизирую...' : 'Изображение добавлено, синхронизирую...');
  } catch (error) {
    toast(failureMessage(error, 'Не удалось вставить изображение.'));
    return;
  }
  await uploadAll(files, ids);
}

// The images among the pasted files; a paste with no file and no text (the system clipboard's image, files copied
// in a file manager) is read from the clipboard itself; text is the text block's.
export function handleImagePaste(event, pasteFromClipboard) {
  const data = event.clipboardData;
  const textBlock = event.target.closest('[data-body-text]');
  const files = imageFilesFromList(data?.files?.length ? data.files : data?.items);
  if (files.length === 0) {
    if (!data || !pasteHoldsNoText(data, window)) return;
    event.preventDefault();
    event.stopImmediatePropagation();
    pasteFromClipboard(textBlock, pastedPlainText(data, window));
    return;
  }
  event.preventDefault();
  event.stopImmediatePropagation();
  uploadAndInsertImages(files, textBlock);
}

export function handleTextDrop(event) {
  const files = imageFilesFromList(event.dataTransfer?.files);
  if (files.length === 0) return;
  event.preventDefault();
  event.stopPropagation();
  byId('body-blocks')?.classList.remove('dragging');
  uploadAndInsertImages(files, event.currentTarget);
}

export function handleEditorDragOver(event) {
  if (!hasImageTransfer(event.dataTransfer)) return;
  event.preventDefault();
  event.currentTarget.classList.add('dragging');
}

export function handleEditorDragLeave(event) {
  const container = event.currentTarget;
  if (!event.relatedTarget || !container.contains(event.relatedTarget)) container.classList.remove('dragging');
}

export function handleEditorDrop(event) {
  const files = imageFilesFromList(event.dataTransfer?.files);
  if (files.length === 0) return;
  event.preventDefault();
  event.currentTarget.classList.remove('dragging');
  uploadAndInsertImages(files, insertionPositionFromPoint(event.clientY));
}
