// The workspace's own background sync and the service's reachability ("Нет сети").
// Background work never shows an error: a failure only counts towards the offline state.
import { state, isSignedIn } from './state.js';
import { clock } from './clock.js';
import { korvanel, adoptStore } from './page.js';
import {
  ACTIVE_SYNC_WINDOW_MS, OFFLINE_AFTER_FAILURES, PROBE_WHILE_OFFLINE_MS, PROBE_WHILE_ONLINE_MS,
  SYNC_ACTIVE, SYNC_BUSY_RETRY_MS, SYNC_IDLE, SYNC_REALTIME,
} from './constants.js';
import { onPinScreen } from './screens.js';
import { userBusy } from './policy.js';
import { failureMessage } from './helpers/failure.js';
import { pageContext } from './context.js';
import { REDRAW, render, requestRedraw } from './redraw.js';
import { requestUpdateCheckFromActivity } from './update/update.js';

// Which interval applies: the realtime connection is up, the active window is open, or neither.
export function syncIntervalKind({ realtime, now, activeSyncUntil }) {
  if (realtime) return SYNC_REALTIME;
  if (now < activeSyncUntil) return SYNC_ACTIVE;
  return SYNC_IDLE;
}

export function backgroundSyncDelay() {
  const realtime = Boolean(korvanel()?.isRealtimeConnected?.());
  const { base, spread } = syncIntervalKind({ realtime, now: clock.now(), activeSyncUntil: state.activeSyncUntil });
  return base + Math.floor(clock.random() * spread);
}

export function markSyncActiveWindow(duration = ACTIVE_SYNC_WINDOW_MS) {
  state.activeSyncUntil = Math.max(state.activeSyncUntil, clock.now() + duration);
}

export function scheduleBackgroundSync(delay = backgroundSyncDelay()) {
  clock.clearTimeout(state.syncTimer);
  state.syncTimer = clock.setTimeout(() => {
    state.syncTimer = null;
    runBackgroundSync();
  }, delay);
}

export async function runBackgroundSync() {
  if (!isSignedIn(state.store) || onPinScreen(state)) {
    scheduleBackgroundSync();
    return;
  }
  if (userBusy(pageContext())) {
    scheduleBackgroundSync(SYNC_BUSY_RETRY_MS);
    return;
  }
  try {
    const store = await korvanel().syncNow({ forceFullPull: true });
    adoptStore(state, store);
    noteNetworkSuccess();
    requestUpdateCheckFromActivity();
    requestRedraw(REDRAW.BACKGROUND);
  } catch (error) {
    noteNetworkFailure(error);
  }
  scheduleBackgroundSync();
}

export function scheduleNetworkProbe(delay) {
  clock.clearTimeout(state.networkTimer);
  state.networkTimer = clock.setTimeout(() => {
    state.networkTimer = null;
    runNetworkProbe();
  }, delay);
}

export async function runNetworkProbe() {
  try {
    if (await korvanel().checkConnectivity()) noteNetworkSuccess();
    else noteNetworkFailure(new Error('network_unreachable'));
  } catch (error) {
    noteNetworkFailure(error);
  }
  scheduleNetworkProbe(state.offline ? PROBE_WHILE_OFFLINE_MS : PROBE_WHILE_ONLINE_MS);
}

export function noteNetworkSuccess() {
  state.offlineFailures = 0;
  setOfflineState(false);
}

// The text of any thrown value, for telling authorisation failures apart: what a failure shows, else the value
// itself as text.
export const failureText = (error) => failureMessage(error, error === null || error === undefined ? '' : String(error));

// Authorisation failures belong to the sign-in state, not to the network.
export const isAuthFailure = (text) => /invalid_token|invalid_refresh_token|401|403/i.test(text);

export function noteNetworkFailure(error) {
  if (isAuthFailure(failureText(error))) return;
  state.offlineFailures += 1;
  if (state.offlineFailures >= OFFLINE_AFTER_FAILURES) setOfflineState(true);
}

export function setOfflineState(offline) {
  if (state.offline === offline) return;
  state.offline = offline;
  if (onPinScreen(state) || !state.booted) return;
  if (state.settingsOpen) render();
  else requestRedraw(REDRAW.SIDEBAR);
}
