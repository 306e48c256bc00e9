// The page interface `window.korvanel` and the text functions the workspace shares with the bridge.

import { DEFAULT_QUICK_SHORTCUT, DESKTOP_VERSION, KORVANEL_RUNTIME, UNCATEGORIZED_SPACE_ID } from './constants.js';
import { hasOwn, isPlainObject, nowISO, setEntry, textOf } from './values.js';
import { ignoreFailure, invoke } from './host.js';
import { imageIdsFromBody, isEditorPlaceholderText, isValidImageId, stripEditorPlaceholders } from './note-text.js';
import { hasAccessToken, normalizeSettingsPending, normalizeSpaceDeletedAt, sanitizeSpaces } from './model.js';
import { getStore, onStoreChanged, saveStore } from './store-access.js';
import { onStoreHealth } from './store-health.js';
import { checkConnectivity } from './request.js';
import { logout, requestEmailCode, signInWithGoogle, verifyEmailCode } from './auth.js';
import { syncNow } from './sync.js';
import { isRealtimeConnected, startEventStream } from './realtime.js';
import { aiSearch, formatNoteText, getNoteVersions, restoreNoteVersion } from './generated.js';
import {
  deleteImage, deleteLocalFile, fetchImage, readClipboardFiles, readLocalFile, saveLocalFile, uploadImage,
} from './attachments.js';
import { checkForUpdate, installUpdate, openUpdate } from './updates.js';
import { clearPin, resetPin, scheduleReminderNotifications, setPin, verifyPin } from './pin-reminders.js';
import {
  archiveNote, archiveNotesFromSpaces, clearArchive, createNote, deleteNotePermanent, moveNotesFromSpaces, restoreNote,
  saveQuickCapture, selectNote, updateNote,
} from './note-operations.js';

export const LINK_URL_EMPTY = 'Link URL is empty.';

export function registerQuickShortcut(accelerator) {
  return ignoreFailure(invoke('register_quick_shortcut', { accelerator: accelerator || DEFAULT_QUICK_SHORTCUT }));
}

export async function getStoreAtStart() {
  const store = getStore();
  scheduleReminderNotifications(store);
  await registerQuickShortcut(store.quickShortcut);
  if (hasAccessToken(store)) startEventStream(store);
  return store;
}

export function applySettingsPatch(store, patch) {
  const pending = Object.assign({}, normalizeSettingsPending(store.settingsPending));
  if (hasOwn(patch, 'theme')) {
    store.theme = patch.theme === 'light' ? 'light' : 'dark';
    pending.desktopTheme = true;
  }
  if (hasOwn(patch, 'aiEnabled')) {
    store.aiEnabled = patch.aiEnabled === true;
    pending.aiEnabled = true;
  }
  if (typeof patch.apiBaseUrl === 'string' && patch.apiBaseUrl.trim() !== '') {
    store.apiBaseUrl = patch.apiBaseUrl.trim().replace(/\/+$/, '');
  }
  if (typeof patch.quickShortcut === 'string' && patch.quickShortcut.trim() !== '') {
    store.quickShortcut = patch.quickShortcut.trim();
  }
  if (Array.isArray(patch.spaces)) {
    const spaces = sanitizeSpaces(patch.spaces);
    const kept = new Set(spaces.map((space) => space.id));
    const tombstones = normalizeSpaceDeletedAt(store.spaceDeletedAt);
    const time = nowISO();
    for (const space of store.spaces) {
      if (space.id !== UNCATEGORIZED_SPACE_ID && !kept.has(space.id)) setEntry(tombstones, space.id, time);
    }
    store.spaces = spaces.filter((space) => space.id === UNCATEGORIZED_SPACE_ID || !hasOwn(tombstones, space.id));
    store.spaceDeletedAt = tombstones;
    pending.spaces = true;
    pending.spaceDeletedAt = true;
  }
  if (pending.spaces || pending.spaceDeletedAt || pending.aiEnabled || pending.desktopTheme) {
    store.settingsUpdatedAt = nowISO();
    store.settingsDirty = true;
    store.settingsPending = pending;
  }
  return store;
}

// A new shortcut is kept only once the desktop has granted it: on a refusal (another program holds it) the
// previous one is registered again, nothing is stored, and the caller gets the host's text.
async function registerChangedShortcut(previous, accelerator) {
  try {
    await invoke('register_quick_shortcut', { accelerator });
  } catch (error) {
    await registerQuickShortcut(previous);
    throw new Error(textOf(error instanceof Error ? error.message : error));
  }
}

export async function updateSettings(patch) {
  const changes = isPlainObject(patch) ? patch : {};
  const previous = getStore().quickShortcut;
  const accelerator = applySettingsPatch(getStore(), changes).quickShortcut;
  if (accelerator !== previous) await registerChangedShortcut(previous, accelerator);
  else await registerQuickShortcut(accelerator);
  // The registration is a wait: the change goes into a fresh read so that saves made meanwhile stay.
  const saved = saveStore(applySettingsPatch(getStore(), changes));
  ignoreFailure(syncNow());
  return saved;
}

export function setAuthChoiceCompleted(flag) {
  const store = getStore();
  store.authChoiceCompleted = flag === true;
  return saveStore(store);
}

export async function openExternalLink(address) {
  const url = textOf(address).trim();
  if (url === '') throw new Error(LINK_URL_EMPTY);
  await invoke('open_url', { url });
}

// `importStore()` answers the start-up import, beginning it where the page has not yet.
export function installPageInterface(importStore) {
  // Every operation waits for the start-up import: one that saved earlier would be overwritten by it.
  function afterImport(operation) {
    return (...args) => importStore().then(() => operation(...args));
  }

  globalThis.korvanelRuntime = KORVANEL_RUNTIME;

  globalThis.korvanel = {
    appVersion: DESKTOP_VERSION,
    getStore: afterImport(getStoreAtStart),
    updateSettings: afterImport(updateSettings),
    setPin: afterImport(setPin),
    clearPin: afterImport(clearPin),
    setAuthChoiceCompleted: afterImport(setAuthChoiceCompleted),
    resetPin: afterImport(resetPin),
    verifyPin: afterImport(verifyPin),
    signInWithGoogle: afterImport(signInWithGoogle),
    requestEmailCode: afterImport(requestEmailCode),
    verifyEmailCode: afterImport(verifyEmailCode),
    logout: afterImport(logout),
    syncNow: afterImport(syncNow),
    isRealtimeConnected: () => isRealtimeConnected(),
    checkConnectivity: afterImport(checkConnectivity),
    createNote: afterImport(createNote),
    updateNote: afterImport(updateNote),
    moveNotesFromSpaces: afterImport(moveNotesFromSpaces),
    archiveNotesFromSpaces: afterImport(archiveNotesFromSpaces),
    getNoteVersions: afterImport(getNoteVersions),
    restoreNoteVersion: afterImport(restoreNoteVersion),
    uploadImage: afterImport(uploadImage),
    deleteImage: afterImport(deleteImage),
    saveLocalFile: afterImport(saveLocalFile),
    readLocalFile: afterImport(readLocalFile),
    deleteLocalFile: afterImport(deleteLocalFile),
    readClipboardFiles: () => readClipboardFiles(),
    acceptSuggestion: afterImport(getStore),
    hideSuggestion: afterImport(getStore),
    analyzeNote: afterImport(getStore),
    aiSearch: afterImport(aiSearch),
    formatNoteText: afterImport(formatNoteText),
    fetchImage: afterImport(fetchImage),
    archiveNote: afterImport(archiveNote),
    restoreNote: afterImport(restoreNote),
    deleteNotePermanent: afterImport(deleteNotePermanent),
    clearArchive: afterImport(clearArchive),
    selectNote: afterImport(selectNote),
    openQuickCapture: afterImport(() => invoke('open_quick_window')),
    saveQuickCapture: afterImport(saveQuickCapture),
    // Closing saves nothing, so it need not wait for the store (the quick page reads it only on demand).
    closeQuickCapture: () => invoke('close_quick_window'),
    checkForUpdate: afterImport(checkForUpdate),
    installUpdate: afterImport(installUpdate),
    openUpdate: afterImport(openUpdate),
    openExternalLink: afterImport(openExternalLink),
    onStoreChanged,
    // Whether notes reach the disk, and a stored file that could not be read: called at once and at each change.
    onStoreHealth,
  };

  // Pure text functions shared with the workspace script, which reads the same note body format.
  globalThis.korvanelNoteText = Object.freeze({
    isEditorPlaceholderText,
    stripEditorPlaceholders,
    imageIdsFromBody,
    isValidImageId,
    isValidFileId: isValidImageId,
  });
}
