// The signed-in session: which session a store holds, the one refresh of its access token that every signed-in
// call shares, and the calls that retry once after that refresh. Sign-in and sign-out are auth.js.

import { isPlainObject, objectOf, textOf } from './values.js';
import { hasAccessToken } from './model.js';
import { getStore, saveStore, serviceStore } from './store-access.js';
import { apiURL, authHeaders, jsonRequest, nativeRequest, responseError } from './request.js';
import { startEventStream } from './realtime.js';
import { concernState } from './test-seam.js';

export const AVATAR_KEYS = ['avatar_url', 'photo_url', 'picture'];
export const SESSION_EXPIRED_MESSAGE = 'Сессия Google истекла. Переподключи аккаунт, локальные заметки сохранены.';
export const INVALID_TOKEN_ERROR = 'invalid_token';
export const INVALID_REFRESH_TOKEN_ERROR = 'invalid_refresh_token';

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

