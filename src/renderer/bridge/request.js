// Page request layer. Every service call is one `http_request` command; replies are judged here, never natively.

import { isPlainObject, numberOf, objectOf, textOf } from './values.js';
import { invoke } from './host.js';
import { serviceStore } from './store-access.js';
import { concernState } from './test-seam.js';

export const JSON_CONTENT_TYPE = 'application/json';

export const requestState = concernState({
  // Failed reachability probes since the last success (a completed sync counts as one).
  networkFailureCount: 0,
});

export function headerPairs(headers) {
  const source = objectOf(headers);
  return Object.keys(source).map((name) => ({ name, value: textOf(source[name]) }));
}

// The body stays text, so `text()` and `json()` may both be read, any number of times.
export function serviceResponse(reply) {
  const source = objectOf(reply);
  const status = Number.isFinite(numberOf(source.status)) ? numberOf(source.status) : 0;
  const body = textOf(source.body);
  return {
    status,
    ok: status >= 200 && status <= 299,
    text: async () => body,
    json: async () => (body === '' ? {} : JSON.parse(body)),
  };
}

export async function nativeRequest(url, options) {
  const request = objectOf(options);
  const reply = await invoke('http_request', {
    method: request.method || 'GET',
    url: textOf(url),
    headers: headerPairs(request.headers),
    body: typeof request.body === 'string' ? request.body : null,
  });
  return serviceResponse(reply);
}

export function jsonRequest(method, record, headers) {
  return {
    method,
    headers: Object.assign({ 'Content-Type': JSON_CONTENT_TYPE }, headers),
    body: typeof record === 'string' ? record : JSON.stringify(record),
  };
}

export function apiURL(path) {
  return textOf(serviceStore().apiBaseUrl).replace(/\/+$/, '') + textOf(path);
}

export function authHeaders(store) {
  const source = objectOf(store === undefined ? serviceStore() : store);
  const token = isPlainObject(source.auth) ? textOf(source.auth.accessToken) : '';
  return token !== '' ? { Authorization: 'Bearer ' + token } : {};
}

export async function responseError(response, fallback) {
  let reply;
  try {
    reply = await response.json();
  } catch (_) {
    return fallback;
  }
  if (!isPlainObject(reply)) return fallback;
  if (typeof reply.error === 'string' && reply.error !== '') return reply.error;
  if (typeof reply.message === 'string' && reply.message !== '') return reply.message;
  return fallback;
}

export async function judged(response, fallback) {
  if (!response.ok) throw new Error(await responseError(response, fallback));
  return response;
}

// The first failure after a success still answers reachable: one lost probe is not an outage.
export async function checkConnectivity() {
  try {
    const response = await nativeRequest(apiURL('/healthz'));
    if (response.ok) {
      requestState.networkFailureCount = 0;
      return true;
    }
  } catch (_) {
    // Counted below like any other failure.
  }
  requestState.networkFailureCount += 1;
  return requestState.networkFailureCount < 2;
}
