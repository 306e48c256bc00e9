// Realtime connection. One loop per page holds the service's event stream open through `stream_events` and turns its
// "sync" notices into syncs. Both pages receive every stream's events; the run identifier tells a page which of them
// belong to its own current connection.

import { failureText, hasOwn, isPlainObject, textOf, uuid, wait } from './values.js';
import { ignoreFailure, invoke } from './host.js';
import { accessTokenOf, hasAccessToken } from './model.js';
import { serviceStore } from './store-access.js';
import { apiURL } from './request.js';
import { concernState, replaceable } from './test-seam.js';

export const SYNC_STATE_EVENT = 'korvanel-sync-state';
export const SYNC_NOTICE_EVENT = 'korvanel-sync-event';
export const EVENT_STREAM_MIN_BACKOFF_MS = 1000;
export const EVENT_STREAM_MAX_BACKOFF_MS = 30000;
export const EVENT_NOTICE_WAIT_MS = 300;
export const SYNC_DELAY_REALTIME_MS = 300;
export const STREAM_AUTH_FAILURES = ['event_stream_http_401', 'event_stream_http_403'];

export const realtimeState = concernState({
  eventStreamRun: 0,
  eventStreamConnecting: false,
  eventStreamConnected: false,
  eventStreamBackoff: EVENT_STREAM_MIN_BACKOFF_MS,
  eventSyncTimer: null,
  eventListenersReady: false,
  // The counter alone repeats across pages and across every new load of the quick page.
  eventStreamPageId: '',
});

// What the connection asks of the rest of the bridge, which in turn starts it: the session's refresh (which
// starts the connection again with the renewed session) and the sync a "sync" notice schedules. main.js provides
// both before the page starts; a connection used without them fails loudly rather than doing nothing.
const collaborators = { renewSession: null, scheduleSync: null };

export function connectRealtime(given) {
  for (const name of Object.keys(collaborators)) {
    if (typeof given?.[name] !== 'function') throw new TypeError(`realtime needs ${name}`);
    collaborators[name] = given[name];
  }
}

function collaborator(name) {
  const fn = collaborators[name];
  if (fn === null) throw new Error(`realtime was started before main.js provided ${name}`);
  return fn;
}

// Names whose handler is registered or being registered, so that a retry after a failed
// registration adds only the missing one.
export const eventListenerNames = new Set();

export function currentEventRunId() {
  if (realtimeState.eventStreamPageId === '') realtimeState.eventStreamPageId = uuid();
  return realtimeState.eventStreamPageId + ':' + realtimeState.eventStreamRun;
}

export function eventPayload(event) {
  return isPlainObject(event) && isPlainObject(event.payload) ? event.payload : {};
}

export function eventRunId(payload) {
  if (hasOwn(payload, 'run_id')) return textOf(payload.run_id);
  if (hasOwn(payload, 'runId')) return textOf(payload.runId);
  return '';
}

export function onSyncStateEvent(event) {
  const payload = eventPayload(event);
  if (eventRunId(payload) !== currentEventRunId()) return;
  realtimeState.eventStreamConnected = payload.connected === true;
  if (realtimeState.eventStreamConnected) realtimeState.eventStreamBackoff = EVENT_STREAM_MIN_BACKOFF_MS;
}

export function onSyncNoticeEvent(event) {
  const payload = eventPayload(event);
  if (eventRunId(payload) !== currentEventRunId() || payload.event !== 'sync') return;
  if (realtimeState.eventSyncTimer !== null) clearTimeout(realtimeState.eventSyncTimer);
  realtimeState.eventSyncTimer = setTimeout(() => {
    realtimeState.eventSyncTimer = null;
    collaborator('scheduleSync')(SYNC_DELAY_REALTIME_MS);
  }, EVENT_NOTICE_WAIT_MS);
}

export function listenForEvent(shell, name, handler) {
  try {
    return Promise.resolve(shell.listen(name, handler));
  } catch (error) {
    return Promise.reject(error);
  }
}

export function ensureEventListeners() {
  const shell = globalThis.__KORVANEL_SHELL__;
  if (realtimeState.eventListenersReady || !shell || typeof shell.listen !== 'function') return;
  realtimeState.eventListenersReady = true;
  const handlers = [[SYNC_STATE_EVENT, onSyncStateEvent], [SYNC_NOTICE_EVENT, onSyncNoticeEvent]];
  for (const [name, handler] of handlers) {
    if (eventListenerNames.has(name)) continue;
    eventListenerNames.add(name);
    listenForEvent(shell, name, handler).catch(() => {
      eventListenerNames.delete(name);
      realtimeState.eventListenersReady = false;
    });
  }
}

export const startEventStream = replaceable('startEventStream', function startEventStream(store) {
  ensureEventListeners();
  const source = store === undefined ? serviceStore() : store;
  if (!hasAccessToken(source) || realtimeState.eventStreamConnecting) return;
  realtimeState.eventStreamRun += 1;
  const runId = currentEventRunId();
  realtimeState.eventStreamConnecting = true;
  realtimeState.eventStreamConnected = false;
  realtimeState.eventStreamBackoff = EVENT_STREAM_MIN_BACKOFF_MS;
  connectEventStream(runId);
});

export function stopEventStream() {
  realtimeState.eventStreamRun += 1;
  realtimeState.eventStreamConnected = false;
  realtimeState.eventStreamConnecting = false;
  if (realtimeState.eventSyncTimer !== null) {
    clearTimeout(realtimeState.eventSyncTimer);
    realtimeState.eventSyncTimer = null;
  }
}

export function isRealtimeConnected() {
  return realtimeState.eventStreamConnected;
}

// Never rejects: every end of a connection, normal or failed, leads to a pause and a new attempt.
export async function connectEventStream(runId) {
  while (runId === currentEventRunId()) {
    const token = accessTokenOf(serviceStore());
    if (token === '') {
      stopEventStream();
      return;
    }
    realtimeState.eventStreamConnecting = true;
    let failure = null;
    try {
      await invoke('stream_events', { url: apiURL('/v1/events'), token, runId });
    } catch (error) {
      failure = failureText(error);
    }
    // A loop that outlived its run must not take the flag from the connection that replaced it.
    if (runId === currentEventRunId()) realtimeState.eventStreamConnected = false;
    if (failure !== null && STREAM_AUTH_FAILURES.some((text) => failure.includes(text))) {
      await ignoreFailure(collaborator('renewSession')(serviceStore()));
    }
    if (runId !== currentEventRunId()) return;
    await wait(realtimeState.eventStreamBackoff);
    if (runId !== currentEventRunId()) return;
    realtimeState.eventStreamBackoff = Math.min(realtimeState.eventStreamBackoff * 2, EVENT_STREAM_MAX_BACKOFF_MS);
  }
}
