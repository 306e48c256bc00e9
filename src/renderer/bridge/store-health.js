// What the page must tell the user about its durable copy, for as long as it holds: that the host cannot write the
// document (with the host's reason) until a write succeeds again, and that the stored file could not be read at start
// (with where the host kept it). Listeners hear the whole state at once and at every change.
import { isPlainObject } from './values.js';

// The host's event whenever writing starts failing or succeeds again: { saved, reason }.
export const STORE_SAVING_EVENT = 'korvanel-store-saving';

const health = { saving: true, reason: '', unreadable: null };
const listeners = [];

export function storeHealth() {
  return { saving: health.saving, reason: health.reason, unreadable: health.unreadable && Object.assign({}, health.unreadable) };
}

function tell() {
  const state = storeHealth();
  for (const listener of listeners.slice()) {
    try {
      listener(state);
    } catch (error) {
      queueMicrotask(() => {
        throw error;
      });
    }
  }
}

export function onStoreHealth(callback) {
  if (typeof callback !== 'function') return;
  listeners.push(callback);
  callback(storeHealth());
}

export function noteSaveFailed(reason) {
  const text = typeof reason === 'string' && reason !== '' ? reason : String(reason || 'unknown error');
  if (!health.saving && health.reason === text) return;
  health.saving = false;
  health.reason = text;
  tell();
}

export function noteSaved() {
  if (health.saving) return;
  health.saving = true;
  health.reason = '';
  tell();
}

export function onHostSaving(event) {
  const payload = event && event.payload;
  if (!isPlainObject(payload)) return;
  if (payload.saved === true) noteSaved();
  else if (payload.saved === false) noteSaveFailed(payload.reason);
}

// The stored file that could not be read, as the host's read answer names it: { copy }, the path of the copy it kept.
export function noteUnreadable(damaged) {
  if (!isPlainObject(damaged) || typeof damaged.copy !== 'string') return;
  health.unreadable = { copy: damaged.copy, previous: damaged.previous === true };
  tell();
}
