// Sign-in and token refresh.

import { isPlainObject, objectOf, textOf, wait } from './values.js';
import { ignoreFailure, invoke } from './host.js';
import { createInitialStore, hasAccessToken } from './model.js';
import { getStore, saveStore, serviceStore } from './store-access.js';
import { apiURL, authHeaders, jsonRequest, judged, nativeRequest, responseError } from './request.js';
import { syncNow } from './sync.js';
import { startEventStream, stopEventStream } from './realtime.js';
import { concernState } from './test-seam.js';

export const GOOGLE_POLL_INTERVAL_MS = 1500;
export const GOOGLE_POLL_DEADLINE_MS = 120000;
export const AVATAR_KEYS = ['avatar_url', 'photo_url', 'picture'];
export const SESSION_EXPIRED_MESSAGE = 'Сессия Google истекла. Переподключи аккаунт, локальные заметки сохранены.';
export const INVALID_TOKEN_ERROR = 'invalid_token';
export const INVALID_REFRESH_TOKEN_ERROR = 'invalid_refresh_token';
export const GOOGLE_CONFIG_FAILED = 'Google config failed.';
export const GOOGLE_NOT_CONFIGURED = 'Google sign-in is not configured on server.';
export const GOOGLE_START_FAILED = 'Google sign-in start failed.';
export const GOOGLE_CHECK_FAILED = 'Google sign-in check failed.';
export const GOOGLE_SIGN_IN_FAILED = 'Google sign-in failed.';
export const GOOGLE_TIMEOUT = 'Google sign-in timeout.';
export const EMAIL_CODE_FAILED = 'Не удалось отправить код.';
export const EMAIL_SIGN_IN_FAILED = 'Не удалось войти по почте.';

export const authState = concernState({
  // The refresh under way: every caller that finds the session refused waits for the same one.
  refreshInFlight: null,
  // Session key -> key of the session that this page's refresh of it gave: a renewed session is still the
  // session it renewed, while a sign-out and a new sign-in (perhaps to another account) give another one.
  renewals: new Map(),
});

// Which session a store holds: its two tokens; empty when signed out.
export function sessionKeyOf(store) {
  if (!hasAccessToken(store)) return '';
  return JSON.stringify([textOf(store.auth.accessToken), refreshTokenOf(store)]);
}

// The key of the store's session when it is the session of `key` or a renewal of it made here; else empty.
export function renewedSessionKey(key, store) {
  const current = sessionKeyOf(store);
  let known = key;
  for (let step = 0; known !== '' && step <= authState.renewals.size; step += 1) {
    if (known === current) return current;
    known = authState.renewals.get(known) || '';
  }
  return '';
}

export function refreshTokenOf(store) {
  return isPlainObject(store) && isPlainObject(store.auth) ? textOf(store.auth.refreshToken) : '';
}

export function avatarOf(user) {
  if (!isPlainObject(user)) return '';
  for (const key of AVATAR_KEYS) {
    if (typeof user[key] === 'string' && user[key] !== '') return user[key];
  }
  return '';
}

export function sessionFrom(tokens, user, refreshFallback) {
  return {
    accessToken: textOf(tokens.access_token),
    refreshToken: textOf(tokens.refresh_token) || refreshFallback,
    expiresAt: tokens.expires_at === undefined ? null : tokens.expires_at,
    user,
    expired: false,
    authError: '',
  };
}

export async function withAuthRetry(request) {
  const store = serviceStore();
  const response = await request(store);
  if (response.status !== 401 && response.status !== 403) return response;
  return request(await refreshAuth(store));
}

export function signedInJsonCall(method, path, record) {
  return withAuthRetry((session) => nativeRequest(apiURL(path), jsonRequest(method, record, authHeaders(session))));
}

export function signedInCall(method, path) {
  return withAuthRetry((session) => nativeRequest(apiURL(path), { method, headers: authHeaders(session) }));
}

export function refreshAuth(store) {
  if (authState.refreshInFlight) return authState.refreshInFlight;
  const flight = refreshSession(store === undefined ? serviceStore() : store);
  authState.refreshInFlight = flight;
  const forget = () => {
    if (authState.refreshInFlight === flight) authState.refreshInFlight = null;
  };
  flight.then(forget, forget);
  return flight;
}

export async function refreshSession(store) {
  const sent = refreshTokenOf(store);
  if (sent === '') throw new Error(INVALID_TOKEN_ERROR);
  const response = await nativeRequest(apiURL('/v1/auth/refresh'), jsonRequest('POST', { refresh_token: sent }));
  if (!response.ok) {
    const text = await responseError(response, INVALID_TOKEN_ERROR);
    if (text !== INVALID_REFRESH_TOKEN_ERROR) throw new Error(text);
    const fresh = getStore();
    // Either window may have replaced the session meanwhile; the refused token was then already spent.
    if (refreshTokenOf(fresh) !== sent) return fresh;
    // The event stream retries every half minute: a session already marked so is not written again,
    // which would rewrite the whole store and redraw every view each time.
    if (fresh.auth.expired !== true || fresh.auth.authError !== SESSION_EXPIRED_MESSAGE) {
      fresh.auth = Object.assign({}, fresh.auth, { expired: true, authError: SESSION_EXPIRED_MESSAGE });
      saveStore(fresh);
    }
    throw new Error(SESSION_EXPIRED_MESSAGE);
  }
  const tokens = objectOf(await response.json());
  // A reply without an access token would store a session that is signed out in all but name.
  if (textOf(tokens.access_token) === '') throw new Error(INVALID_TOKEN_ERROR);
  const fresh = getStore();
  // The session this refresh renewed is gone: a sign-out must stay signed out, and a newer sign-in
  // or refresh must not be overwritten with tokens of the session it replaced.
  if (refreshTokenOf(fresh) !== sent) {
    if (hasAccessToken(fresh)) return fresh;
    throw new Error(INVALID_TOKEN_ERROR);
  }
  const user = Object.assign({}, objectOf(tokens.user));
  const storedAvatar = avatarOf(fresh.auth.user);
  if (avatarOf(user) === '' && storedAvatar !== '') {
    for (const key of AVATAR_KEYS) user[key] = storedAvatar;
  }
  const renewed = sessionKeyOf(fresh);
  fresh.auth = sessionFrom(tokens, user, sent);
  const saved = saveStore(fresh);
  if (renewed !== '') authState.renewals.set(renewed, sessionKeyOf(saved));
  startEventStream(saved);
  return saved;
}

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
