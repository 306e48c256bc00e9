// PIN and reminders.

import { PIN_FORMAT_ERROR, REMINDER_ARMING_WINDOW_MS, SYNC_DELAY_REMINDER_MS } from './constants.js';
import { bytesToBase64, bytesToHex, nowISO, textOf, timeValue, uuid } from './values.js';
import { ignoreFailure, invoke } from './host.js';
import { fileIdsFromBody, titleFromBody } from './note-text.js';
import { applyNoteChange, createInitialStore, isLiveNote, normalizeNote } from './model.js';
import { getStore, removeLocalDocument, saveStore } from './store-access.js';
import { scheduleSync } from './sync.js';

export const PIN_PATTERN = /^[0-9]{4}$/;
export const reminderTimers = new Map();

export async function sha256Hex(text) {
  const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode(textOf(text)));
  return bytesToHex(new Uint8Array(digest));
}

export function hashPin(pin, salt) {
  return sha256Hex(textOf(salt) + ':' + textOf(pin));
}

export function legacyHashPin(pin, salt) {
  return bytesToBase64(new TextEncoder().encode(textOf(salt) + ':' + textOf(pin)));
}

// A PIN is text of exactly four ASCII digits; a number such as 1234 is no PIN.
function isPinText(pin) {
  return typeof pin === 'string' && PIN_PATTERN.test(pin);
}

export async function setPin(pin) {
  if (!isPinText(pin)) throw new Error(PIN_FORMAT_ERROR);
  const salt = uuid();
  const pinHash = await hashPin(pin, salt);
  const store = getStore();
  store.security = { pinHash, pinSalt: salt, pinEnabled: true, pinSetupCompleted: true };
  return saveStore(store);
}

export function clearPin() {
  const store = getStore();
  store.security = { pinHash: '', pinSalt: '', pinEnabled: false, pinSetupCompleted: true };
  return saveStore(store);
}

export async function verifyPin(pin) {
  const security = getStore().security;
  if (!security.pinEnabled) return true;
  if (!isPinText(pin)) return false;
  if ((await hashPin(pin, security.pinSalt)) === security.pinHash) return true;
  return legacyHashPin(pin, security.pinSalt) === security.pinHash;
}

export async function resetPin() {
  const old = getStore();
  const imageIds = new Set();
  const fileIds = new Set();
  for (const note of old.notes) {
    for (const id of note.imageIds) imageIds.add(id);
    for (const id of fileIdsFromBody(note.body)) fileIds.add(id);
  }
  removeLocalDocument();
  const saved = saveStore(createInitialStore());
  for (const id of imageIds) {
    await ignoreFailure(invoke('delete_local_blob', { kind: 'image-full', id }));
    await ignoreFailure(invoke('delete_local_blob', { kind: 'image-thumb', id }));
  }
  for (const id of fileIds) await ignoreFailure(invoke('delete_local_blob', { kind: 'file', id }));
  return saved;
}

export function reminderKey(note, task) {
  return note.id + ':' + task.id + ':' + task.dueAt;
}

export function allReminderItems(store) {
  const items = [];
  for (const note of store.notes) {
    if (!isLiveNote(note)) continue;
    for (const task of note.tasks) {
      if (task.dueAt && !task.done) items.push({ note, task, key: reminderKey(note, task) });
    }
  }
  return items;
}

export function requestNotificationPermission() {
  return new Promise((resolve) => {
    try {
      const answer = Notification.requestPermission(resolve);
      if (answer && typeof answer.then === 'function') answer.then(resolve, () => resolve('denied'));
    } catch (_) {
      resolve('denied');
    }
  });
}

export async function ensureNotificationPermission() {
  if (typeof globalThis.Notification !== 'function') return false;
  if (Notification.permission === 'granted') return true;
  if (Notification.permission === 'denied') return false;
  return (await requestNotificationPermission()) === 'granted';
}

export async function fireReminder(note, task, key) {
  reminderTimers.delete(key);
  if (!(await ensureNotificationPermission())) return;
  try {
    new Notification(task.text, { body: note.title || titleFromBody(note.body), tag: key });
  } catch (_) {
    return;
  }
  const store = getStore();
  const time = nowISO();
  let found = false;
  store.notes = store.notes.map((candidate) => {
    if (candidate.id !== note.id || !candidate.tasks.some((item) => item.id === task.id)) return candidate;
    found = true;
    const tasks = candidate.tasks.map((item) => (item.id === task.id ? Object.assign({}, item, { done: true }) : item));
    return applyNoteChange(store, normalizeNote(Object.assign({}, candidate, { tasks })), time);
  });
  if (!found) return;
  saveStore(store);
  scheduleSync(SYNC_DELAY_REMINDER_MS);
}

export function scheduleReminderNotifications(store) {
  const source = store || getStore();
  for (const timer of reminderTimers.values()) clearTimeout(timer);
  reminderTimers.clear();
  const now = Date.now();
  for (const { note, task, key } of allReminderItems(source)) {
    const due = timeValue(task.dueAt);
    if (due === 0 || due < now || due - now > REMINDER_ARMING_WINDOW_MS) continue;
    if (reminderTimers.has(key)) clearTimeout(reminderTimers.get(key));
    // Its own copies: the document armed from is handed on to callers, who may change it.
    const shownNote = { id: note.id, title: note.title, body: note.body };
    const shownTask = { id: task.id, text: task.text };
    reminderTimers.set(key, setTimeout(() => {
      fireReminder(shownNote, shownTask, key).catch(() => undefined);
    }, due - now));
  }
}
