// Actions on a whole note shared by the editor, its actions menu and the note menu: sharing and copying its
// text, and the permanent deletion of a note and of the whole archive after a confirmation.
import { state } from '../state.js';
import { byId } from '../dom.js';
import { clock } from '../clock.js';
import { korvanel, adoptStore } from '../page.js';
import { render } from '../redraw.js';
import { toast } from '../helpers/toast.js';
import { failureMessage } from '../helpers/failure.js';
import { noteListTitle } from '../list/notes.js';
import { selectedNote } from '../list/listing.js';
import { bodyFromBlocks, parseBodyBlocks, stripTextFormatMarkers, titleFromBody } from '../../body/index.js';
import { currentEditorBlocks } from '../editor/read.js';
import { openConfirmDialog } from '../dialogs/confirm.js';
import { deleteNotePermanentRequest } from '../dialogs/confirm-requests.js';

// The title a note gets while its generated title is on the way.
const PENDING_TITLE = 'Заголовок на подходе...';

const storedNote = (id) => (Array.isArray(state.store?.notes) ? state.store.notes : []).find((note) => note && note.id === id) || null;

export function normalizeShareChunk(text) {
  return String(text ?? '').trim().replace(/\s+/g, ' ').toLowerCase();
}

function blockText(block) {
  if (block?.type === 'text') return stripTextFormatMarkers(block.value).trim();
  if (block?.type === 'checklist') {
    return (Array.isArray(block.items) ? block.items : [])
      .map((item) => String(item?.text ?? '').trim())
      .filter((text) => text !== '')
      .map((text) => `- ${text}`)
      .join('\n');
  }
  return '';
}

// The title and the text and checklist blocks in order, one blank line between them; a part that repeats an
// earlier one (in another case or spacing) stays at the first place with the last wording.
export function notePlainTextFromParts(title, blocks) {
  const heading = String(title ?? '').trim();
  const titleChunk = normalizeShareChunk(heading);
  const parts = heading ? [heading] : [];
  for (const block of Array.isArray(blocks) ? blocks : []) {
    const value = blockText(block);
    if (value !== '' && normalizeShareChunk(value) !== titleChunk) parts.push(value);
  }
  const merged = new Map();
  for (const part of parts) merged.set(normalizeShareChunk(part), part);
  return [...merged.values()].join('\n\n');
}

// A note's title as text of its own. A title the note only got from its text (its first line, "Без названия"
// for an empty note, "Изображение" for a picture) or the placeholder of a title on the way is not part of what
// the user wrote: copied, an empty note would put "Без названия" on the clipboard.
export function ownTitle(title, body) {
  const text = String(title ?? '').trim();
  if (text === '' || text === PENDING_TITLE || text === titleFromBody(body)) return '';
  return text;
}

export function shareTextForNote(note, title) {
  return notePlainTextFromParts(title, parseBodyBlocks(note?.body));
}

const shareTitleOf = (note) => ownTitle(note?.title, note?.body);

async function writeClipboard(text) {
  const clipboard = globalThis.navigator?.clipboard;
  if (!clipboard || typeof clipboard.writeText !== 'function') throw new Error('no clipboard');
  await clipboard.writeText(text);
}

// The system's share sheet where the engine has one (WebKitGTK has none), else the clipboard.
export async function shareSelectedNote() {
  const note = selectedNote(state, clock.now());
  if (!note) return;
  const text = shareTextForNote(note, shareTitleOf(note));
  if (text === '') {
    toast('В заметке нет текста.');
    return;
  }
  const share = globalThis.navigator?.share;
  if (typeof share === 'function') {
    try {
      await share.call(globalThis.navigator, { title: noteListTitle(note), text });
      return;
    } catch (error) {
      if (error?.name === 'AbortError') return;
    }
  }
  try {
    await writeClipboard(text);
  } catch {
    return;
  }
  toast('Текст заметки скопирован.');
}

// The editor's current blocks and title field when it shows the note, so text typed a moment ago is included.
function noteTextNow(note) {
  const editor = byId('editor');
  if (editor && editor.dataset.renderedNoteId === note.id && editor.querySelector('#body-blocks')) {
    const blocks = currentEditorBlocks(editor);
    const field = byId('title-input');
    const title = field ? field.value : note.title;
    return notePlainTextFromParts(ownTitle(title, bodyFromBlocks(blocks)), blocks);
  }
  return shareTextForNote(note, shareTitleOf(note));
}

// `noteId`: the note the editor shows, whose copy button was pressed; else the selected note.
export async function copySelectedNoteText(noteId) {
  const note = noteId ? storedNote(noteId) : selectedNote(state, clock.now());
  if (!note) return;
  const text = noteTextNow(note);
  if (text === '') {
    toast('В заметке нет текста.');
    return;
  }
  try {
    await writeClipboard(text);
  } catch {
    toast('Не удалось скопировать');
    return;
  }
  toast('Скопировано');
}

export function confirmPermanentDelete(noteId) {
  const note = storedNote(noteId);
  if (!note) return;
  openConfirmDialog(deleteNotePermanentRequest(note.id, noteListTitle(note)));
}

export async function deleteNotePermanent(noteId) {
  if (!noteId) {
    render();
    return;
  }
  try {
    adoptStore(state, await korvanel().deleteNotePermanent(noteId));
  } catch (error) {
    render();
    toast(failureMessage(error, 'Не удалось удалить заметку.'));
    return;
  }
  render();
  toast('Заметка удалена навсегда.');
}

export async function clearArchive() {
  try {
    adoptStore(state, await korvanel().clearArchive());
  } catch (error) {
    render();
    toast(failureMessage(error, 'Не удалось очистить архив.'));
    return;
  }
  state.filter = 'all';
  render();
  toast('Архив очищен.');
}
