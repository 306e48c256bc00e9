// Attached files (adding, downloading) and removing image and file blocks after the shared confirmation.
import { state } from '../state.js';
import { byId } from '../dom.js';
import { clock } from '../clock.js';
import { korvanel } from '../page.js';
import { render } from '../redraw.js';
import { toast } from '../helpers/toast.js';
import { failureMessage } from '../helpers/failure.js';
import { selectedNote } from '../list/listing.js';
import { flushEditorSave, withShownNoteSelected } from '../editor/view.js';
import { openConfirmDialog } from '../dialogs/confirm.js';
import { deleteFileRequest, deleteImageRequest } from '../dialogs/confirm-requests.js';
import { bytesToUint8Array } from './image-cache.js';
import { blocksOfNote, editorShows, removeBlockAndStore, storeBlocks } from './note-blocks.js';
import { blocksWithInserted, fileInsertPosition, fileLimitMessage, maxLocalFileBytes } from './positions.js';

const DOWNLOAD_URL_LIFETIME_MS = 1000;

export { maxLocalFileBytes };

export function openFilePicker(noteId = selectedNote(state, clock.now())?.id) {
  state.pendingFileNoteId = noteId ?? null;
  byId('file-input')?.click();
}

async function fileBytes(file) {
  return Array.from(bytesToUint8Array(await file.arrayBuffer()));
}

// The files go into the note they were chosen for, built on what that note holds once they are saved (saving
// may upload and take long; the user may have typed on, or moved to another note, meanwhile).
export async function attachPickedFiles(event) {
  const input = event.target;
  const files = Array.from(input.files ?? []);
  input.value = '';
  const noteId = state.pendingFileNoteId || selectedNote(state, clock.now())?.id;
  state.pendingFileNoteId = null;
  return attachFiles(files, noteId);
}

// Chosen files, and files pasted from a file manager, go into `noteId` the same way.
export async function attachFiles(files, noteId) {
  if (!noteId || files.length === 0) return;
  try {
    const added = [];
    for (const file of files) {
      if (file.size > maxLocalFileBytes) throw new Error(fileLimitMessage(file.name));
      const saved = await korvanel().saveLocalFile({
        name: file.name || 'Файл',
        type: file.type || 'application/octet-stream',
        bytes: await fileBytes(file),
      });
      added.push({ type: 'file', id: saved.id, name: saved.name || file.name || 'Файл' });
    }
    if (editorShows(noteId)) flushEditorSave();
    const blocks = blocksOfNote(noteId);
    if (!blocks) return;
    await storeBlocks(noteId, blocksWithInserted(blocks, fileInsertPosition(blocks), added));
    render();
    toast(files.length > 1 ? 'Файлы прикреплены' : 'Файл прикреплен');
  } catch (error) {
    toast(failureMessage(error, 'Не удалось прикрепить файл'));
  }
}

export async function downloadFileBlock(event) {
  event.preventDefault();
  event.stopPropagation();
  const block = event.target.closest('[data-body-file]');
  const id = event.target.closest('[data-download-file]')?.dataset.downloadFile || block?.dataset.bodyFile;
  const name = block?.dataset.bodyFileName || 'Файл';
  if (!id) return;
  try {
    const content = await korvanel().readLocalFile(id);
    const blob = new Blob([bytesToUint8Array(content?.bytes)], { type: content?.contentType || 'application/octet-stream' });
    const url = URL.createObjectURL(blob);
    const link = document.createElement('a');
    link.href = url;
    link.download = name;
    link.hidden = true;
    document.body.append(link);
    link.click();
    link.remove();
    clock.setTimeout(() => URL.revokeObjectURL(url), DOWNLOAD_URL_LIFETIME_MS);
  } catch (error) {
    toast(failureMessage(error, 'Файл не найден локально'));
  }
}

function askToDelete(event, requestFor, attribute) {
  event.preventDefault();
  event.stopPropagation();
  const id = event.target.closest(`[${attribute}]`)?.getAttribute(attribute);
  withShownNoteSelected(() => {
    const note = selectedNote(state, clock.now());
    if (!note || !id) return;
    flushEditorSave();
    openConfirmDialog(requestFor(id, note.id));
  });
}

export const deleteImageBlock = (event) => askToDelete(event, deleteImageRequest, 'data-delete-image');
export const deleteFileBlock = (event) => askToDelete(event, deleteFileRequest, 'data-delete-file');

const elementWith = (attribute, id) =>
  [...document.querySelectorAll(`#body-blocks > [${attribute}]`)].find((element) => element.getAttribute(attribute) === id) ?? null;

// The block goes and the body is read back from the editor, so text typed and not yet saved goes with it.
async function removeShownBlock(attribute, id) {
  const note = selectedNote(state, clock.now());
  const element = id ? elementWith(attribute, id) : null;
  if (!note || !element || !editorShows(note.id)) {
    render();
    return;
  }
  try {
    await removeBlockAndStore(note.id, element);
  } catch (error) {
    toast(failureMessage(error, 'Не удалось сохранить заметку'));
  }
  render();
}

export const deleteSelectedImageNow = (id) => removeShownBlock('data-body-image', id);

export async function deleteSelectedFileNow(id) {
  if (id) {
    try {
      await korvanel().deleteLocalFile(id);
    } catch {
      // The cached copy may already be gone; the block goes either way.
    }
  }
  return removeShownBlock('data-body-file', id);
}

