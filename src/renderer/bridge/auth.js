// Sign-in and sign-out: the two ways in, each ending with a session, the realtime connection and a first sync.

import { isPlainObject, objectOf, textOf, wait } from './values.js';
import { ignoreFailure, invoke } from './host.js';
import { createInitialStore } from './model.js';
import { getStore, saveStore } from './store-access.js';
import { apiURL, jsonRequest, judged, nativeRequest } from './request.js';
import { sessionFrom } from './session.js';
import { syncNow } from './sync.js';
import { startEventStream, stopEventStream } from './realtime.js';

export const GOOGLE_POLL_INTERVAL_MS = 1500;
export const GOOGLE_POLL_DEADLINE_MS = 120000;
export const GOOGLE_CONFIG_FAILED = 'Google config failed.';
export const GOOGLE_NOT_CONFIGURED = 'Google sign-in is not configured on server.';
export const GOOGLE_START_FAILED = 'Google sign-in start failed.';
export const GOOGLE_CHECK_FAILED = 'Google sign-in check failed.';
export const GOOGLE_SIGN_IN_FAILED = 'Google sign-in failed.';
export const GOOGLE_TIMEOUT = 'Google sign-in timeout.';
export const EMAIL_CODE_FAILED = 'Не удалось отправить код.';
export const EMAIL_SIGN_IN_FAILED = 'Не удалось войти по почте.';

export function isWebAddress(url) {
  try {
    const protocol = new URL(url).protocol;
    return protocol === 'http:' || protocol === 'https:';
  } catch (_) {
    return false;
  }
}

export async function openSignInPage(url) {
  try {
    await invoke('open_url', { url });
  } catch (_) {
    // An address the host refused is handed to the web view only when it is a web page: a
    // service reply must not make the page open a local file or run a script address.
    if (!isWebAddress(url)) return;
    try {
      window.open(url, '_blank', 'noopener,noreferrer');
    } catch (_) {
      // The user can still finish on another device; the poll below decides.
    }
  }
}

export async function completeSignIn(store) {
  const saved = saveStore(store);
  startEventStream(saved);
  await ignoreFailure(syncNow());
  return getStore();
}

export async function signInWithGoogle() {
  const configResponse = await judged(await nativeRequest(apiURL('/v1/auth/google/config')), GOOGLE_CONFIG_FAILED);
  const config = objectOf(await configResponse.json());
  if (!config.enabled || !config.server_flow) throw new Error(GOOGLE_NOT_CONFIGURED);
  const startResponse = await judged(
    await nativeRequest(apiURL('/v1/auth/google/start'), jsonRequest('POST', '{}')), GOOGLE_START_FAILED);
  const start = objectOf(await startResponse.json());
  await openSignInPage(textOf(start.auth_url));
  const deadline = Date.now() + GOOGLE_POLL_DEADLINE_MS;
  while (Date.now() < deadline) {
    await wait(GOOGLE_POLL_INTERVAL_MS);
    const checkResponse = await judged(
      await nativeRequest(apiURL('/v1/auth/google/session'), jsonRequest('POST', { session_token: textOf(start.session_token) })),
      GOOGLE_CHECK_FAILED);
    const check = objectOf(await checkResponse.json());
    if (check.status === 'pending') continue;
    if (check.status === 'error') throw new Error(textOf(check.error) || GOOGLE_SIGN_IN_FAILED);
    if (textOf(check.access_token) === '') throw new Error(GOOGLE_SIGN_IN_FAILED);
    const store = getStore();
    store.googleClientId = textOf(config.client_id);
    store.auth = sessionFrom(check, objectOf(check.user), '');
    store.authChoiceCompleted = true;
    return completeSignIn(store);
  }
  throw new Error(GOOGLE_TIMEOUT);
}

export async function requestEmailCode(email) {
  const response = await judged(
    await nativeRequest(apiURL('/v1/auth/email/request-code'), jsonRequest('POST', { email: textOf(email).trim() })),
    EMAIL_CODE_FAILED);
  return response.json();
}

export async function verifyEmailCode(email, code) {
  const record = { email: textOf(email).trim(), code: textOf(code).trim() };
  const response = await judged(
    await nativeRequest(apiURL('/v1/auth/email/verify'), jsonRequest('POST', record)), EMAIL_SIGN_IN_FAILED);
  const tokens = objectOf(await response.json());
  if (textOf(tokens.access_token) === '') throw new Error(EMAIL_SIGN_IN_FAILED);
  const store = getStore();
  store.auth = sessionFrom(tokens, objectOf(tokens.user), '');
  store.authChoiceCompleted = true;
  return completeSignIn(store);
}

export async function logout(options) {
  stopEventStream();
  const store = getStore();
  if (isPlainObject(options) && options.clearLocalData === true) {
    const next = createInitialStore();
    next.theme = store.theme;
    next.quickShortcut = store.quickShortcut;
    next.security = store.security;
    next.notes = [];
    next.selectedNoteId = null;
    const saved = saveStore(next);
    for (const note of store.notes) {
      for (const id of note.imageIds) {
        await ignoreFailure(invoke('delete_local_blob', { kind: 'image-full', id }));
        await ignoreFailure(invoke('delete_local_blob', { kind: 'image-thumb', id }));
      }
    }
    return saved;
  }
  store.auth = null;
  store.syncCursor = '';
  return saveStore(store);
}
