// The background sync's schedule and the offline state, on a fake clock with scripted replies.
import assert from 'node:assert/strict';
import { beforeEach, test } from 'node:test';

import { FakeElement, fakeClock, installKorvanel, page } from './support/workspace.mjs';
import { createState, state } from '../../../src/renderer/workspace/state.js';
import { roots } from '../../../src/renderer/workspace/dom.js';
import {
  backgroundSyncDelay, isAuthFailure, markSyncActiveWindow, noteNetworkFailure, runBackgroundSync,
  scheduleBackgroundSync, scheduleNetworkProbe, syncIntervalKind,
} from '../../../src/renderer/workspace/sync-status.js';

const signedInStore = { auth: { accessToken: 't', user: { name: 'Ann', email: 'ann@example.com' } }, security: { pinSetupCompleted: true } };

beforeEach(() => {
  fakeClock.install();
  page.reset();
  Object.assign(state, createState(), { booted: true, store: signedInStore });
  roots.app = page.elements.get('app');
  page.elements.set('sidebar', new FakeElement('sidebar'));
});

test('the background sync interval: realtime, then the active window, then idle', () => {
  const cases = [
    [{ realtime: true, now: 0, activeSyncUntil: 10 }, 60000, 15000],
    [{ realtime: false, now: 0, activeSyncUntil: 10 }, 5000, 3000],
    [{ realtime: false, now: 10, activeSyncUntil: 10 }, 20000, 10000],
    [{ realtime: false, now: 11, activeSyncUntil: 10 }, 20000, 10000],
  ];
  for (const [input, base, spread] of cases) assert.deepEqual(syncIntervalKind(input), { base, spread }, JSON.stringify(input));

  let realtime = false;
  installKorvanel({ isRealtimeConnected: () => realtime });
  const delays = [];
  for (const [random, up, activeFor] of [[0, false, 0], [0.99999, false, 0], [0, false, 1], [0.5, false, 1], [0, true, 1], [0.99999, true, 0]]) {
    realtime = up;
    fakeClock.randomValue = random;
    state.activeSyncUntil = 0;
    if (activeFor) markSyncActiveWindow();
    delays.push(backgroundSyncDelay());
  }
  assert.deepEqual(delays, [20000, 29999, 5000, 6500, 60000, 74999]);
});

test('the active window lasts two minutes from its latest opening and never shrinks', () => {
  installKorvanel();
  markSyncActiveWindow();
  const first = state.activeSyncUntil;
  assert.equal(first, fakeClock.time + 120000);
  markSyncActiveWindow(1000);
  assert.equal(state.activeSyncUntil, first);
  fakeClock.time += 60000;
  markSyncActiveWindow();
  assert.equal(state.activeSyncUntil, fakeClock.time + 120000);
});

test('offline after three failing probes from start, back at the first answer, probes every 5 s meanwhile', async () => {
  // The page interface answers its first failure after a success with true.
  const replies = [true, false, false, false, true, true];
  const start = fakeClock.time;
  const probes = [];
  installKorvanel({
    checkConnectivity: async () => {
      probes.push((fakeClock.time - start) / 1000);
      return replies.shift();
    },
  });
  scheduleNetworkProbe(1200);
  const seen = [];
  for (let t = 0; t <= 80000; t += 100) {
    await fakeClock.advance(100);
    const now = (fakeClock.time - start) / 1000;
    if (seen.length === 0 || seen.at(-1)[1] !== state.offline) seen.push([now, state.offline]);
  }
  assert.deepEqual(seen, [[0.1, false], [41.2, true], [51.2, false]]);
  assert.match(page.elements.get('sidebar').innerHTML, /Ann/);
  assert.doesNotMatch(page.elements.get('sidebar').innerHTML, /offline-label/);
  assert.deepEqual(probes, [1.2, 21.2, 41.2, 46.2, 51.2, 71.2], 'every 20 s online, every 5 s offline');
  assert.equal(fakeClock.pending().length, 1, 'one probe pending');
});

test('failures count towards offline unless they are about authorisation', () => {
  installKorvanel();
  const cases = [
    [['network down', 'timeout'], true],
    [['invalid_token', 'HTTP 403', 'status 401', 'Invalid_Refresh_Token'], false],
    [['HTTP 403', 'network down'], false],
    [[new Error('boom'), 'boom'], true],
    [[{ message: '' }, ''], true],
    [[null, undefined], true],
  ];
  for (const [failures, offline] of cases) {
    Object.assign(state, { offline: false, offlineFailures: 0 });
    for (const failure of failures) noteNetworkFailure(failure);
    assert.equal(state.offline, offline, JSON.stringify(failures));
  }
  assert.equal(isAuthFailure('forbidden 403'), true);
  assert.equal(isAuthFailure('network_unreachable'), false);
});

test('two failed background syncs show "Нет сети" without a probe; a successful probe clears it', async () => {
  installKorvanel({ syncNow: async () => Promise.reject('connection refused'), checkConnectivity: async () => true });
  await runBackgroundSync();
  assert.equal(state.offline, false);
  await runBackgroundSync();
  assert.equal(state.offline, true);
  assert.match(page.elements.get('sidebar').innerHTML, /<span class="offline-label">Нет сети<\/span>/);
  scheduleNetworkProbe(10);
  await fakeClock.advance(10);
  assert.equal(state.offline, false);
  assert.doesNotMatch(page.elements.get('sidebar').innerHTML, /offline-label/);
});

test('going offline with the settings open redraws the whole view, else only the sidebar', () => {
  installKorvanel();
  state.settingsOpen = true;
  noteNetworkFailure('a');
  noteNetworkFailure('b');
  assert.match(roots.app.innerHTML, /settings-panel/);
  Object.assign(state, { offline: false, offlineFailures: 0, settingsOpen: false });
  roots.app.innerHTML = 'untouched';
  noteNetworkFailure('a');
  noteNetworkFailure('b');
  assert.equal(roots.app.innerHTML, 'untouched');
  assert.match(page.elements.get('sidebar').innerHTML, /Нет сети/);
});

test('a background sync never runs signed out or on a PIN screen, and waits while the user is busy', async () => {
  const calls = installKorvanel({ syncNow: async () => ({ ...signedInStore, cursor: 'new' }) });
  fakeClock.randomValue = 0;
  const cases = [
    ['signed out', { store: { security: {} } }, 0, 20000],
    ['locked', { locked: true }, 0, 20000],
    ['PIN setup', { pinSetupRequired: true }, 0, 20000],
    ['reminders open', { remindersOpen: true }, 0, 1200],
    ['versions open', { versionsOpen: true }, 0, 1200],
    ['settings open', { settingsOpen: true }, 0, 1200],
    ['confirmation open', { confirmDialog: { type: 'x' } }, 0, 1200],
    ['interacting', { interactingUntil: fakeClock.time + 500 }, 0, 1200],
    ['idle', {}, 1, 20000],
  ];
  // A sync that succeeded also asks for an update check soon (250 ms).
  cases.at(-1).push(250);
  for (const [name, extra, syncs, ...next] of cases) {
    Object.assign(state, createState(), { booted: true, store: signedInStore }, extra);
    calls.length = 0;
    fakeClock.timers.clear();
    await runBackgroundSync();
    assert.equal(calls.filter(([call]) => call === 'syncNow').length, syncs, name);
    assert.deepEqual(fakeClock.pending(), next.sort((a, b) => a - b), name);
  }
  assert.deepEqual(calls.find(([call]) => call === 'syncNow'), ['syncNow', { forceFullPull: true }]);
  assert.equal(state.store.cursor, 'new');
});

test('every schedule replaces the pending one', () => {
  installKorvanel();
  scheduleBackgroundSync(900);
  scheduleBackgroundSync(400);
  scheduleNetworkProbe(1200);
  scheduleNetworkProbe(120);
  assert.deepEqual(fakeClock.pending(), [120, 400]);
});
