// The app store document: its defaults, its normalisation and the note change rule.

import {
  API_BASE_URL, ARCHIVE_RETENTION_DAYS, DAY_MS, DEFAULT_QUICK_SHORTCUT, DEFAULT_SPACES, DEFAULT_SPACE_ACCENT,
  DEFAULT_SPACE_ICON, DEFAULT_THEME, DESKTOP_VERSION, DROPPED_TAG, LEGACY_DEFAULT_SPACE_IDS, RESERVED_SPACE_IDS,
  SAVE_COUNTER_FIELD, STORE_FORMAT_VERSION, TASK_TEXT_MAX_LENGTH, UNCATEGORIZED_SPACE_ID, WELCOME_NOTE_BODY,
  WELCOME_NOTE_ID, WELCOME_NOTE_TAGS, WELCOME_NOTE_TITLE,
} from './constants.js';
import {
  hasOwn, isMissing, isPlainObject, nestsWithin, nowISO, numberOf, serialisable, setEntry, textOf, timeValue, uuid,
  validDate,
} from './values.js';
import { imageIdsFromBody, stripEditorPlaceholders } from './note-text.js';

// Half of a surrogate pair without its other half.
const LONE_SURROGATE = /[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/;

// The one rule for identifiers of notes and categories, wherever they are stored or looked up: a note, its
// pending mark, a category tombstone and every lookup by identifier see the same text, without surrounding blanks.
// A text that is not well-formed (a lone surrogate, which another client may send) is no identifier at all: the
// stored file holds UTF-8, where such a half becomes U+FFFD, so the note would change identity at the next start.
// Such a record is left out like one without an identifier, and everything else goes on.
export function idOf(value) {
  const text = textOf(value).trim();
  return LONE_SURROGATE.test(text) ? '' : text;
}

export function archiveRetentionDays() {
  return ARCHIVE_RETENTION_DAYS;
}

export function isExpiredDeletedNote(note, retentionDays) {
  const deletedAt = isPlainObject(note) ? note.deletedAt : null;
  if (!deletedAt) return false;
  const deletedTime = timeValue(deletedAt);
  if (deletedTime === 0) return false;
  // Not given (missing, null or empty) means the default, not zero days.
  const given = isMissing(retentionDays) ? NaN : numberOf(retentionDays);
  const days = Number.isFinite(given) ? given : ARCHIVE_RETENTION_DAYS;
  return deletedTime + Math.max(1, days) * DAY_MS < Date.now();
}

export function defaultSuggestions() {
  return { spaceId: '', important: null, tasks: [], reason: '', hidden: true };
}

// The service's suggestion record is kept as received; only fields of the wrong type take their
// defaults so that the workspace can show it without guarding each field.
// How deep a value of the suggestion record may nest. The record comes from the service and is kept as
// received, yet a value nested thousands of levels deep cannot be serialised again: every later save of the
// document would fail. Such a value is dropped.
export const SUGGESTION_NESTING_LIMIT = 16;

export function normalizeSuggestions(value) {
  if (!value) return defaultSuggestions();
  if (!isPlainObject(value)) return defaultSuggestions();
  const result = Object.assign({}, value);
  for (const key of Object.keys(result)) {
    if (!nestsWithin(result[key], SUGGESTION_NESTING_LIMIT)) delete result[key];
  }
  if (typeof result.spaceId !== 'string') result.spaceId = '';
  if (typeof result.important !== 'boolean') result.important = null;
  if (!Array.isArray(result.tasks)) result.tasks = [];
  if (typeof result.reason !== 'string') result.reason = '';
  if (typeof result.hidden !== 'boolean') result.hidden = true;
  return result;
}

// The keys of a task and of a note in their order. Any other key a record holds (a newer version's, say) follows
// them as it was read and is written back unchanged: only a value that could not be written again is left out.
export const TASK_KEYS = Object.freeze(['id', 'text', 'dueAt', 'done', 'source', 'createdAt', 'updatedAt']);
export const NOTE_KEYS = Object.freeze([
  'id', 'title', 'body', 'tags', 'spaceId', 'suggestedSpaceId', 'suggestionReason', 'suggestions', 'tasks',
  'archived', 'important', 'pinned', 'imageIds', 'deletedAt', 'serverRevision', 'baseRevision', 'createdAt',
  'updatedAt',
]);
// Tasks without text take no place among a note's tasks, which show and arm only tasks with a text; what they
// hold (a newer version's task, say) is kept with the note under this key, as it was read.
export const TASKS_WITHOUT_TEXT = 'tasksWithoutText';
const TASK_KEY_SET = new Set(TASK_KEYS);
const NOTE_KEY_SET = new Set([...NOTE_KEYS, TASKS_WITHOUT_TEXT]);

function withOtherKeys(result, source, known) {
  for (const key of Object.keys(source)) {
    if (!known.has(key) && serialisable(source[key])) setEntry(result, key, source[key]);
  }
  return result;
}

export function normalizeTask(value) {
  const task = isPlainObject(value) ? value : {};
  const createdAt = validDate(task.createdAt);
  return withOtherKeys({
    id: textOf(task.id) || uuid(),
    text: textOf(task.text).trim().slice(0, TASK_TEXT_MAX_LENGTH),
    dueAt: task.dueAt ? validDate(task.dueAt) : '',
    done: task.done === true,
    source: task.source === 'detected' ? 'detected' : 'manual',
    createdAt,
    updatedAt: isMissing(task.updatedAt) ? createdAt : validDate(task.updatedAt),
  }, task, TASK_KEY_SET);
}

// A note's tasks, and the tasks without text set aside as they were read. Those set aside before stay unless the
// same task (by identifier, or whole when it has none) arrives again, as a pull brings it: then the new one stands.
function setAsideKey(raw) {
  return textOf(raw.id) !== '' ? `id:${textOf(raw.id)}` : `json:${JSON.stringify(raw)}`;
}

function noteTasks(note) {
  const tasks = [];
  const arrived = [];
  for (const raw of Array.isArray(note.tasks) ? note.tasks : []) {
    const task = normalizeTask(raw);
    if (task.text !== '') tasks.push(task);
    else if (isPlainObject(raw) && serialisable(raw)) arrived.push(raw);
  }
  const arrivedKeys = new Set(arrived.map(setAsideKey));
  const before = Array.isArray(note[TASKS_WITHOUT_TEXT]) ? note[TASKS_WITHOUT_TEXT] : [];
  const kept = before.filter((raw) => isPlainObject(raw) && serialisable(raw) && !arrivedKeys.has(setAsideKey(raw)));
  return { tasks, setAside: kept.concat(arrived) };
}

export function normalizeTags(value) {
  if (!Array.isArray(value)) return [];
  const tags = [];
  for (const tag of value) {
    if (tag === null || typeof tag === 'object') continue;
    const text = textOf(tag);
    if (text.toLowerCase() === DROPPED_TAG) continue;
    tags.push(text);
  }
  return tags;
}

export function normalizeNote(value) {
  const note = isPlainObject(value) ? value : {};
  const body = stripEditorPlaceholders(textOf(note.body));
  const serverRevision = Number.isFinite(numberOf(note.serverRevision)) ? numberOf(note.serverRevision) : 0;
  const baseRevision = Number.isFinite(numberOf(note.baseRevision)) ? numberOf(note.baseRevision) : serverRevision;
  const createdAt = validDate(isMissing(note.createdAt) ? note.updatedAt : note.createdAt);
  const updatedAt = isMissing(note.updatedAt) ? createdAt : validDate(note.updatedAt);
  let deletedAt = null;
  if (note.deletedAt) deletedAt = typeof note.deletedAt === 'string' ? note.deletedAt : validDate(note.deletedAt);
  const { tasks, setAside } = noteTasks(note);
  const result = {
    id: idOf(note.id) || uuid(),
    title: textOf(note.title).trim(),
    body,
    tags: normalizeTags(note.tags),
    spaceId: idOf(note.spaceId) || UNCATEGORIZED_SPACE_ID,
    suggestedSpaceId: note.suggestedSpaceId ? textOf(note.suggestedSpaceId) || null : null,
    suggestionReason: note.suggestionReason ? textOf(note.suggestionReason) : '',
    suggestions: normalizeSuggestions(note.suggestions),
    tasks,
    archived: note.archived === true,
    important: note.important === true,
    pinned: note.pinned === true,
    imageIds: Array.isArray(note.imageIds)
      ? note.imageIds.filter((id) => typeof id === 'string')
      : imageIdsFromBody(body),
    deletedAt,
    serverRevision,
    baseRevision,
    createdAt,
    updatedAt,
  };
  if (setAside.length > 0) result[TASKS_WITHOUT_TEXT] = setAside;
  return withOtherKeys(result, note, NOTE_KEY_SET);
}

// The fields of a change that are a note's: what an edit may set (anything else it carries is not note data).
export function noteFieldsOf(change) {
  const fields = {};
  for (const key of NOTE_KEYS) if (hasOwn(change, key)) fields[key] = change[key];
  return fields;
}

export function isLiveNote(note) {
  return !note.archived && !note.deletedAt;
}

export function normalizeSecurity(value) {
  const security = isPlainObject(value) ? value : {};
  const pinHash = typeof security.pinHash === 'string' ? security.pinHash : '';
  const pinSalt = typeof security.pinSalt === 'string' ? security.pinSalt : '';
  return {
    pinHash,
    pinSalt,
    pinEnabled: pinHash !== '' && pinSalt !== '',
    pinSetupCompleted: security.pinSetupCompleted === true,
  };
}

export function normalizeQuickShortcut(value) {
  return textOf(value).trim() || DEFAULT_QUICK_SHORTCUT;
}

// Always the four flags, also for a value that is no record: {} would become them at the next normalisation.
export function normalizeSettingsPending(value) {
  if (!isPlainObject(value)) value = {};
  return {
    spaces: value.spaces === true,
    spaceDeletedAt: value.spaceDeletedAt === true,
    aiEnabled: value.aiEnabled === true,
    desktopTheme: value.desktopTheme === true,
  };
}

export function hasPendingSettings(store) {
  const pending = normalizeSettingsPending(isPlainObject(store) ? store.settingsPending : null);
  return pending.spaces === true || pending.spaceDeletedAt === true || pending.aiEnabled === true ||
    pending.desktopTheme === true;
}

export function normalizePendingNoteIds(value) {
  const result = {};
  if (!isPlainObject(value)) return result;
  for (const key of Object.keys(value)) {
    const id = idOf(key);
    if (id !== '' && value[key] === true) setEntry(result, id, true);
  }
  return result;
}

export function normalizeSpaceDeletedAt(value) {
  const result = {};
  if (!isPlainObject(value)) return result;
  for (const key of Object.keys(value)) {
    const id = idOf(key);
    if (id === '' || id === UNCATEGORIZED_SPACE_ID) continue;
    setEntry(result, id, validDate(value[key]));
  }
  return result;
}

export function sanitizeSpaces(value) {
  if (!Array.isArray(value)) return [];
  const seen = new Set();
  const spaces = [];
  for (const element of value) {
    const raw = isPlainObject(element) ? element : {};
    const space = {
      id: idOf(raw.id),
      name: textOf(raw.name).trim(),
      accent: textOf(raw.accent).trim() || DEFAULT_SPACE_ACCENT,
      icon: textOf(raw.icon).trim() || DEFAULT_SPACE_ICON,
      parentId: idOf(raw.parentId),
    };
    if (space.id === '' || space.name === '') continue;
    if (RESERVED_SPACE_IDS.includes(space.id) || LEGACY_DEFAULT_SPACE_IDS.includes(space.id)) continue;
    if (seen.has(space.id)) continue;
    seen.add(space.id);
    spaces.push(space);
  }
  // Parents are judged on the list as it stood before any parent was cleared, so nesting stays one level.
  const parentOf = new Map(spaces.map((space) => [space.id, space.parentId]));
  return spaces.map((space) => {
    const parentId = space.parentId;
    const keep = space.id !== UNCATEGORIZED_SPACE_ID && parentId !== '' && parentId !== space.id &&
      parentId !== UNCATEGORIZED_SPACE_ID && parentOf.has(parentId) && parentOf.get(parentId) === '';
    return Object.assign({}, space, { parentId: keep ? parentId : '' });
  });
}

export function createWelcomeNote(time) {
  return {
    id: WELCOME_NOTE_ID,
    title: WELCOME_NOTE_TITLE,
    body: WELCOME_NOTE_BODY,
    tags: WELCOME_NOTE_TAGS.slice(),
    spaceId: UNCATEGORIZED_SPACE_ID,
    suggestedSpaceId: null,
    suggestionReason: '',
    suggestions: defaultSuggestions(),
    tasks: [],
    archived: false,
    important: false,
    pinned: false,
    imageIds: [],
    deletedAt: null,
    createdAt: time,
    updatedAt: time,
  };
}

export function createInitialStore() {
  const time = nowISO();
  return {
    version: STORE_FORMAT_VERSION,
    theme: DEFAULT_THEME,
    apiBaseUrl: API_BASE_URL,
    googleClientId: '',
    authChoiceCompleted: false,
    auth: null,
    clientVersion: DESKTOP_VERSION,
    storageUsage: null,
    syncCursor: '',
    lastSyncAt: '',
    settingsUpdatedAt: '',
    remoteSettingsUpdatedAt: '',
    settingsDirty: false,
    settingsPending: {},
    notePendingSync: {},
    spaceDeletedAt: {},
    aiEnabled: false,
    security: { pinHash: '', pinSalt: '', pinEnabled: false, pinSetupCompleted: false },
    reminderNotifications: {},
    quickShortcut: DEFAULT_QUICK_SHORTCUT,
    spaces: DEFAULT_SPACES.map((space) => Object.assign({}, space)),
    notes: [createWelcomeNote(time)],
    selectedNoteId: WELCOME_NOTE_ID,
  };
}

// Keys of a saved document in their order; `lastFullPullAt` is written only when present.
export const STORE_KEYS = [
  'version', 'theme', 'apiBaseUrl', 'googleClientId', 'authChoiceCompleted', 'auth', 'clientVersion',
  'storageUsage', 'syncCursor', 'lastSyncAt', 'settingsUpdatedAt', 'remoteSettingsUpdatedAt',
  'settingsDirty', 'settingsPending', 'notePendingSync', 'spaceDeletedAt', 'aiEnabled', 'security',
  'reminderNotifications', 'quickShortcut', 'spaces', 'notes', 'selectedNoteId', 'lastFullPullAt',
];

export function normalizeApiBaseUrl(value) {
  const text = textOf(value) || API_BASE_URL;
  return text.replace(/\/+$/, '') || API_BASE_URL;
}

export function normalizeSaveCounter(value) {
  const counter = numberOf(value);
  return Number.isSafeInteger(counter) && counter > 0 ? counter : 0;
}

export function legacyDefaultSpaceIds(rawSpaces) {
  const found = [];
  for (const element of rawSpaces) {
    const id = idOf(isPlainObject(element) ? element.id : '');
    if (LEGACY_DEFAULT_SPACE_IDS.includes(id) && !found.includes(id)) found.push(id);
  }
  return found;
}

// A document whose `notes` is there but is no list: normalising gives it no notes, so its reader keeps the stored
// text aside as damaged before anything is written over it. `normalizeStore` tells it with `NOTES_NOT_A_LIST` on
// its result, a property that is not enumerable and so never reaches a save or a copy.
export const NOTES_NOT_A_LIST = 'notesNotAList';

export function hasNotesNotAList(input) {
  return hasOwn(input, 'notes') && !Array.isArray(input.notes);
}

// `isNormalizedNote(note)` tells notes that are normalised already (a page's own, kept as they are).
export function normalizeStore(input, isNormalizedNote = () => false) {
  const source = isPlainObject(input) ? input : {};
  const store = createInitialStore();
  for (const key of Object.keys(source)) {
    if (key === '__proto__') continue;
    store[key] = source[key];
  }

  if (store.clientVersion !== DESKTOP_VERSION) {
    store.clientVersion = DESKTOP_VERSION;
    store.syncCursor = '';
    store.lastFullPullAt = '';
  }

  store.apiBaseUrl = normalizeApiBaseUrl(store.apiBaseUrl);
  store.theme = store.theme === 'light' ? 'light' : 'dark';

  const rawSpaces = Array.isArray(store.spaces) ? store.spaces : DEFAULT_SPACES;
  const legacyIds = legacyDefaultSpaceIds(rawSpaces);
  store.spaceDeletedAt = normalizeSpaceDeletedAt(store.spaceDeletedAt);
  const tombstoneTime = nowISO();
  let addedTombstone = false;
  for (const id of legacyIds) {
    if (hasOwn(store.spaceDeletedAt, id)) continue;
    setEntry(store.spaceDeletedAt, id, tombstoneTime);
    addedTombstone = true;
  }
  if (addedTombstone) {
    store.settingsDirty = true;
    store.settingsPending = Object.assign(normalizeSettingsPending(store.settingsPending), {
      spaces: true,
      spaceDeletedAt: true,
    });
  }
  store.settingsPending = normalizeSettingsPending(store.settingsPending);
  store.notePendingSync = normalizePendingNoteIds(store.notePendingSync);

  // Parents are judged again once deleted categories are gone: a child of a deleted one becomes a root.
  store.spaces = sanitizeSpaces(sanitizeSpaces(rawSpaces).filter(
    (space) => space.id === UNCATEGORIZED_SPACE_ID || !hasOwn(store.spaceDeletedAt, space.id)));
  const spaceIds = new Set(store.spaces.map((space) => space.id));

  // An element that is no record would come back as a blank note under a new identifier at every read.
  store.notes = Array.isArray(store.notes)
    ? store.notes.filter(isPlainObject).map((raw) => {
      if (isNormalizedNote(raw) && spaceIds.has(raw.spaceId)) return raw;
      const note = normalizeNote(raw);
      if (!spaceIds.has(note.spaceId)) note.spaceId = UNCATEGORIZED_SPACE_ID;
      return note;
    })
    : [];

  store.auth = store.auth && isPlainObject(store.auth) ? store.auth : null;
  store.authChoiceCompleted = store.authChoiceCompleted === true;
  store.aiEnabled = store.aiEnabled === true;
  store.quickShortcut = normalizeQuickShortcut(store.quickShortcut);
  store.settingsDirty = store.settingsDirty === true;
  store.storageUsage = store.storageUsage || null;
  store.security = normalizeSecurity(store.security);

  if (typeof store.selectedNoteId === 'string') store.selectedNoteId = idOf(store.selectedNoteId);
  const selected = store.selectedNoteId;
  if (typeof selected !== 'string' || selected === '' || !store.notes.some((note) => note.id === selected)) {
    const firstLive = store.notes.find(isLiveNote);
    store.selectedNoteId = firstLive ? firstLive.id : null;
  }

  const result = {};
  for (const key of STORE_KEYS) {
    if (key === 'lastFullPullAt' && !hasOwn(store, key)) continue;
    result[key] = store[key];
  }
  result[SAVE_COUNTER_FIELD] = normalizeSaveCounter(store[SAVE_COUNTER_FIELD]);
  for (const key of Object.keys(store)) {
    if (!hasOwn(result, key)) result[key] = store[key];
  }
  if (hasNotesNotAList(source)) Object.defineProperty(result, NOTES_NOT_A_LIST, { value: true });
  return result;
}

export function hasAccessToken(store) {
  return isPlainObject(store) && isPlainObject(store.auth) && textOf(store.auth.accessToken) !== '';
}

export function accessTokenOf(store) {
  return hasAccessToken(store) ? textOf(store.auth.accessToken) : '';
}

export function markNotePending(store, noteId) {
  const id = idOf(noteId);
  if (id === '') return;
  const pending = normalizePendingNoteIds(store.notePendingSync);
  setEntry(pending, id, true);
  store.notePendingSync = pending;
}

export function clearNotePending(store, noteIds) {
  const pending = normalizePendingNoteIds(store.notePendingSync);
  if (Array.isArray(noteIds)) {
    for (const noteId of noteIds) delete pending[idOf(noteId)];
  }
  store.notePendingSync = pending;
}

// The note change rule: pending, revision base, one time for every note an operation changes.
export function applyNoteChange(store, note, time) {
  markNotePending(store, note.id);
  note.baseRevision = note.serverRevision !== 0 ? note.serverRevision : note.baseRevision !== 0 ? note.baseRevision : 0;
  note.updatedAt = time;
  return note;
}

export function firstLiveNoteId(store) {
  const note = store.notes.find(isLiveNote);
  return note ? note.id : null;
}
