// Generated features and versions: service features that act on single notes outside the sync. Search and formatting
// need the switch and a sign-in; a generated title needs a sign-in only.

import { AI_TITLE_PENDING } from './constants.js';
import { nowISO, objectOf, textOf } from './values.js';
import { bodyPreviewText, imageIdsFromBody } from './note-text.js';
import { applyNoteChange, hasAccessToken, idOf, normalizeNote } from './model.js';
import { getStore, saveStore, serviceStore } from './store-access.js';
import { judged } from './request.js';
import { signedInCall, signedInJsonCall } from './session.js';
import { scheduleSync } from './sync.js';
import { replaceable } from './test-seam.js';

export const SYNC_DELAY_GENERATED_TITLE_MS = 250;
export const SYNC_DELAY_RESTORED_VERSION_MS = 350;
export const AI_SEARCH_UNAVAILABLE = 'Enable AI and sign in with Google.';
export const AI_SEARCH_FAILED = 'AI search failed.';
export const FORMAT_UNAVAILABLE = 'Включи ИИ и войди через Google.';
export const FORMAT_TEXT_MISSING = 'Нет текста для форматирования.';
export const FORMAT_FAILED = 'Не удалось отформатировать заметку.';
export const VERSIONS_FAILED = 'Не удалось загрузить историю версий.';

export function generatedFeaturesAllowed(store) {
  return store.aiEnabled === true && hasAccessToken(store);
}

// Notes whose title this page is asking for: one request per note at a time.
export const titleRequestsInFlight = new Set();
// Note id -> the change of the note that this page last asked a title for. Each save of the other page
// offers every placeholder again: one attempt per change of a note, and a failure stays remembered.
export const titleAttempts = new Map();

function titleAttemptKey(note) {
  return note.updatedAt + '\n' + note.body;
}

// Runs beside the editor and never fails: a title typed while the request ran wins, and a failed
// attempt leaves the placeholder, which the next change of the note tries again.
export const generateMissingTitle = replaceable('generateMissingTitle', async function generateMissingTitle(noteId) {
  const id = idOf(noteId);
  if (titleRequestsInFlight.has(id)) return;
  titleRequestsInFlight.add(id);
  try {
    const store = getStore();
    const note = store.notes.find((item) => item.id === id);
    if (!note || note.title !== AI_TITLE_PENDING || !canGenerateAiTitle(store, '', note.body)) return;
    if (titleAttempts.get(id) === titleAttemptKey(note)) return;
    titleAttempts.set(id, titleAttemptKey(note));
    const response = await signedInJsonCall('POST', '/v1/ai/title', { body: bodyPreviewText(note.body) });
    if (!response.ok) return;
    const title = textOf(objectOf(await response.json()).title).trim();
    if (title === '' || title === AI_TITLE_PENDING) return;
    const fresh = getStore();
    const time = nowISO();
    let changed = false;
    fresh.notes = fresh.notes.map((item) => {
      if (item.id !== id || item.title !== AI_TITLE_PENDING) return item;
      changed = true;
      return applyNoteChange(fresh, normalizeNote(Object.assign({}, item, { title })), time);
    });
    if (!changed) return;
    titleAttempts.delete(id);
    saveStore(fresh);
    scheduleSync(SYNC_DELAY_GENERATED_TITLE_MS);
  } catch (_) {
    // The placeholder stays; nothing is shown for a title that did not arrive.
  } finally {
    titleRequestsInFlight.delete(id);
  }
});

export async function aiSearch(request) {
  if (!generatedFeaturesAllowed(getStore())) throw new Error(AI_SEARCH_UNAVAILABLE);
  const body = JSON.stringify(request === undefined ? null : request);
  const response = await judged(await signedInJsonCall('POST', '/v1/ai/search', body), AI_SEARCH_FAILED);
  return response.json();
}

export async function formatNoteText(request) {
  if (!generatedFeaturesAllowed(getStore())) throw new Error(FORMAT_UNAVAILABLE);
  const text = textOf(objectOf(request).text).trim();
  if (text === '') throw new Error(FORMAT_TEXT_MISSING);
  const response = await judged(await signedInJsonCall('POST', '/v1/voice/format', { text }), FORMAT_FAILED);
  return response.json();
}

export async function getNoteVersions(noteId) {
  const id = idOf(noteId);
  if (id === '') return { enabled: true, history_days: 0, versions: [] };
  if (!hasAccessToken(serviceStore())) return { enabled: false, history_days: 0, versions: [] };
  const path = '/v1/notes/' + encodeURIComponent(id) + '/versions';
  const response = await judged(await signedInCall('GET', path), VERSIONS_FAILED);
  return response.json();
}

// A local edit like any other: the service learns of the restore through the next push.
export function restoreNoteVersion(noteId, snapshot) {
  const store = getStore();
  const id = idOf(noteId);
  if (id === '') return store;
  const source = objectOf(snapshot);
  const patch = {};
  if (typeof source.title === 'string') patch.title = source.title;
  if (typeof source.body === 'string') {
    patch.body = source.body;
    patch.imageIds = imageIdsFromBody(source.body);
  }
  if (Array.isArray(source.tags)) patch.tags = source.tags;
  if (Array.isArray(source.tasks)) patch.tasks = source.tasks;
  const time = nowISO();
  store.notes = store.notes.map((note) => {
    if (note.id !== id) return note;
    return applyNoteChange(store, normalizeNote(Object.assign({}, note, patch)), time);
  });
  const saved = saveStore(store);
  scheduleSync(SYNC_DELAY_RESTORED_VERSION_MS);
  return saved;
}

export function canGenerateAiTitle(store, title, body) {
  // The token first: the preview of a long body costs a pass over it, which a signed-out page never needs.
  return textOf(title).trim() === '' && hasAccessToken(store) && bodyPreviewText(body) !== '';
}
