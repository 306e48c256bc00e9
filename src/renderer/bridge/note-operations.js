// The note operations of the page interface.

import {
  AI_TITLE_PENDING, NOTE_TEXT_REQUIRED_ERROR, SYNC_DELAY_EDIT_MS, SYNC_DELAY_EMPTY_NOTE_MS, SYNC_DELAY_NEW_NOTE_MS,
  UNCATEGORIZED_SPACE_ID,
} from './constants.js';
import { hasOwn, isPlainObject, nowISO, textOf, uuid } from './values.js';
import { ignoreFailure, invoke } from './host.js';
import { imageIdsFromBody, titleFromBody } from './note-text.js';
import {
  applyNoteChange, clearNotePending, firstLiveNoteId, hasAccessToken, idOf, isLiveNote, markNotePending, normalizeNote,
  noteFieldsOf,
} from './model.js';
import { getStore, saveStore, serviceStore } from './store-access.js';
import { responseError } from './request.js';
import { signedInCall } from './session.js';
import { scheduleSync, syncNow } from './sync.js';
import { canGenerateAiTitle, generateMissingTitle } from './generated.js';

export const NOTE_DELETE_FAILED = 'Note delete failed.';

// A note the service no longer knows (deleted from another device) counts as deleted.
export async function deleteRemoteNote(noteId) {
  if (!hasAccessToken(serviceStore())) return;
  const response = await signedInCall('DELETE', '/v1/notes/' + encodeURIComponent(idOf(noteId)));
  if (response.ok || response.status === 404) return;
  throw new Error(await responseError(response, NOTE_DELETE_FAILED));
}

export function removeNotesLocally(store, ids) {
  const removed = new Set(ids);
  const selectedRemoved = removed.has(store.selectedNoteId);
  store.notes = store.notes.filter((note) => !removed.has(note.id));
  clearNotePending(store, ids);
  if (selectedRemoved) store.selectedNoteId = firstLiveNoteId(store);
  return store;
}

export async function deleteNotePermanent(noteId) {
  const id = idOf(noteId);
  await deleteRemoteNote(id);
  return saveStore(removeNotesLocally(getStore(), [id]));
}

// Stops at the first refused deletion before anything is removed here; the notes the service has
// deleted already answer 404 at the next attempt.
export async function clearArchive() {
  const ids = getStore().notes.filter((note) => !isLiveNote(note)).map((note) => note.id);
  for (const id of ids) await deleteRemoteNote(id);
  return saveStore(removeNotesLocally(getStore(), ids));
}

export function createNote(payload) {
  const input = isPlainObject(payload) ? payload : {};
  const store = getStore();
  const body = textOf(input.body).trim();
  if (body === '' && !input.allowEmpty) throw new Error(NOTE_TEXT_REQUIRED_ERROR);
  let title = textOf(input.title).trim();
  if (title === '') title = canGenerateAiTitle(store, '', body) ? AI_TITLE_PENDING : titleFromBody(body);
  const time = nowISO();
  const note = normalizeNote({
    id: uuid(),
    title,
    body,
    tags: [],
    spaceId: textOf(input.spaceId) || UNCATEGORIZED_SPACE_ID,
    important: input.important === true,
    tasks: Array.isArray(input.tasks) ? input.tasks : [],
    createdAt: time,
    updatedAt: time,
  });
  store.notes = [note].concat(store.notes);
  store.selectedNoteId = note.id;
  markNotePending(store, note.id);
  const saved = saveStore(store);
  scheduleSync(body !== '' ? SYNC_DELAY_NEW_NOTE_MS : SYNC_DELAY_EMPTY_NOTE_MS);
  if (note.title === AI_TITLE_PENDING) ignoreFailure(generateMissingTitle(note.id));
  return saved;
}

export function updateNote(noteId, patch) {
  const changes = isPlainObject(patch) ? patch : {};
  const id = idOf(noteId);
  const store = getStore();
  const time = nowISO();
  let titleNoteId = null;
  store.notes = store.notes.map((note) => {
    if (note.id !== id) return note;
    if (note.deletedAt && !hasOwn(changes, 'deletedAt') && changes.archived !== true) return note;
    const hasBody = hasOwn(changes, 'body');
    const body = hasBody ? textOf(changes.body).trim() : note.body;
    const titleAllowed = canGenerateAiTitle(store, '', body);
    let incoming = hasOwn(changes, 'title') ? textOf(changes.title).trim() : textOf(note.title).trim();
    // The body's title costs a pass over the body: asked only where a generated title may take its place.
    if (incoming !== '' && titleAllowed && incoming === titleFromBody(body)) incoming = '';
    const title = incoming || (titleAllowed ? AI_TITLE_PENDING : titleFromBody(body));
    const merged = Object.assign({}, note, noteFieldsOf(changes), {
      title,
      body,
      imageIds: hasBody ? imageIdsFromBody(body) : note.imageIds,
    });
    const changed = applyNoteChange(store, normalizeNote(merged), time);
    if (changed.title === AI_TITLE_PENDING) titleNoteId = changed.id;
    return changed;
  });
  const saved = saveStore(store);
  scheduleSync(SYNC_DELAY_EDIT_MS);
  if (titleNoteId !== null) ignoreFailure(generateMissingTitle(titleNoteId));
  return saved;
}

export function spaceIdList(value) {
  if (!Array.isArray(value)) return [];
  return value.map(idOf).filter((id) => id !== '');
}

export function moveNotesFromSpaces(spaceIds, targetSpaceId) {
  const store = getStore();
  const ids = spaceIdList(spaceIds);
  if (ids.length === 0) return store;
  const target = idOf(targetSpaceId);
  const destination = store.spaces.some((space) => space.id === target) ? target : UNCATEGORIZED_SPACE_ID;
  const time = nowISO();
  let changed = false;
  store.notes = store.notes.map((note) => {
    if (!ids.includes(note.spaceId)) return note;
    changed = true;
    return applyNoteChange(store, normalizeNote(Object.assign({}, note, { spaceId: destination })), time);
  });
  if (!changed) return store;
  const saved = saveStore(store);
  scheduleSync(SYNC_DELAY_EDIT_MS);
  return saved;
}

export function archiveNotesFromSpaces(spaceIds) {
  const store = getStore();
  const ids = spaceIdList(spaceIds);
  if (ids.length === 0) return store;
  const time = nowISO();
  let changed = false;
  store.notes = store.notes.map((note) => {
    if (!ids.includes(note.spaceId) || !isLiveNote(note)) return note;
    changed = true;
    return applyNoteChange(store, normalizeNote(Object.assign({}, note, { archived: true, deletedAt: time })), time);
  });
  if (changed) {
    const selected = store.notes.find((note) => note.id === store.selectedNoteId);
    if (selected && !isLiveNote(selected)) store.selectedNoteId = firstLiveNoteId(store);
    const saved = saveStore(store);
    scheduleSync(SYNC_DELAY_EDIT_MS);
    return saved;
  }
  return store;
}

export function archiveNote(noteId) {
  const id = idOf(noteId);
  const store = getStore();
  const time = nowISO();
  store.notes = store.notes.map((note) => {
    if (note.id !== id) return note;
    return applyNoteChange(store, normalizeNote(Object.assign({}, note, { archived: true, deletedAt: time })), time);
  });
  store.selectedNoteId = firstLiveNoteId(store);
  const saved = saveStore(store);
  ignoreFailure(syncNow());
  return saved;
}

export function restoreNote(noteId) {
  const id = idOf(noteId);
  const store = getStore();
  const time = nowISO();
  store.notes = store.notes.map((note) => {
    if (note.id !== id) return note;
    return applyNoteChange(store, normalizeNote(Object.assign({}, note, { archived: false, deletedAt: null })), time);
  });
  store.selectedNoteId = id;
  const saved = saveStore(store);
  ignoreFailure(syncNow());
  return saved;
}

export function selectNote(noteId) {
  const store = getStore();
  store.selectedNoteId = idOf(noteId);
  return saveStore(store);
}

export async function saveQuickCapture(payload) {
  const input = isPlainObject(payload) ? payload : {};
  const result = createNote(Object.assign({}, input, { spaceId: UNCATEGORIZED_SPACE_ID }));
  await ignoreFailure(invoke('close_quick_window'));
  return result;
}
