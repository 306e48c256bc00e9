// A note's blocks as they stand now, and storing new blocks into one note. The editor's elements are the truth
// for the note it shows (they hold what is typed and not saved yet); any other note is built on its stored body
// with its unsaved draft, so work that ends after the user moved to another note still lands where it began.
import { state } from '../state.js';
import { byId } from '../dom.js';
import { korvanel, adoptStore } from '../page.js';
import { bodyFromBlocks, imageIdsFromBody } from '../../body/body-format.js';
import { collectBodyBlocks, currentEditorBlocks } from '../editor/read.js';
import { editorBlocksForNote, flushEditorSave } from '../editor/view.js';
import { withDraft } from '../editor/drafts.js';

export const storedNote = (noteId) => (state.store?.notes ?? []).find((note) => note.id === noteId) ?? null;

export function editorShows(noteId) {
  const root = byId('editor');
  return Boolean(noteId && root && root.dataset.renderedNoteId === noteId && root.querySelector('#body-blocks'));
}

export function blocksOfNote(noteId) {
  if (editorShows(noteId)) return currentEditorBlocks(document);
  const note = storedNote(noteId);
  return note ? editorBlocksForNote(withDraft(note)) : null;
}

export async function storeBlocks(noteId, blocks, extra = {}) {
  const body = bodyFromBlocks(blocks);
  return adoptStore(state, await korvanel().updateNote(noteId, { ...extra, body, imageIds: imageIdsFromBody(body) }));
}

// A block of the shown note removed after its confirmation: the body is read back from the editor, so what is
// typed and not saved yet stays.
export async function removeBlockAndStore(noteId, element) {
  flushEditorSave();
  element.remove();
  const body = collectBodyBlocks(document);
  return adoptStore(state, await korvanel().updateNote(noteId, { body, imageIds: imageIdsFromBody(body) }));
}
