// The realtime loop of a page on the fake clock: run identifiers, the pause between connections, the
// refresh after a refused stream, and notices turned into one sync.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createWorld, plain } from './harness.mjs';

const BASE = 'https://api.korvanel.app';
const SESSION = { accessToken: 'tok', refreshToken: 'ref', expiresAt: null, user: {}, expired: false, authError: '' };
const STATE = 'korvanel-sync-state';
const NOTICE = 'korvanel-sync-event';
const STORE_SAVED = 'korvanel-store-saved';
const STORE_SAVING = 'korvanel-store-saving';

// Every stream_events invocation stays open until the test ends it: streams[i].end() answers null,
// streams[i].fail(text) fails it.
function scriptStreams(world) {
  const streams = [];
  world.host.handle('stream_events', (args, page) => new Promise((resolve, reject) => {
    streams.push({ args, page: page.label, end: () => resolve(null), fail: (text) => reject(text) });
  }));
  return streams;
}

function signIn(page, auth = SESSION) {
  const store = page.internal('getStore')();
  store.auth = Object.assign({}, auth);
  page.internal('saveStore')(store);
}

async function signedInPage({ world = createWorld(), label = 'main' } = {}) {
  const streams = scriptStreams(world);
  const page = await world.openPage(label);
  signIn(page);
  return { world, page, streams };
}

function refreshes(world) {
  return world.host.callsOf('http_request').filter((args) => args.url.endsWith('/v1/auth/refresh'));
}

test('a start without a token registers the listeners and connects nothing', async () => {
  const world = createWorld();
  const streams = scriptStreams(world);
  const page = await world.openPage();
  page.internal('startEventStream')();
  await world.settle();
  assert.deepEqual(page.hostListeners.map((entry) => entry.eventName).sort(), [STATE, NOTICE, STORE_SAVED, STORE_SAVING].sort());
  assert.equal(streams.length, 0);
  // Registered once: a second start adds no handlers.
  page.internal('startEventStream')();
  await world.settle();
  assert.equal(page.hostListeners.length, 4);
});

test('a start connects once; a second start while the loop runs changes nothing', async () => {
  const { world, page, streams } = await signedInPage();
  page.internal('startEventStream')();
  await world.settle();
  assert.equal(streams.length, 1);
  const first = streams[0].args;
  assert.deepEqual(Object.keys(first), ['url', 'token', 'runId']);
  assert.equal(first.url, `${BASE}/v1/events`);
  assert.equal(first.token, 'tok');
  page.internal('startEventStream')();
  signIn(page, Object.assign({}, SESSION, { accessToken: 'tok-new' }));
  page.internal('startEventStream')();
  await world.settle();
  assert.equal(streams.length, 1);
  // The loop takes the newest token at its next connection.
  streams[0].end();
  await world.settle();
  await world.clock.advance(1000);
  assert.equal(streams.length, 2);
  assert.equal(streams[1].args.token, 'tok-new');
  assert.equal(streams[1].args.runId, first.runId);
});

test('run identifiers differ between pages, between loads of a page and between runs', async () => {
  const world = createWorld();
  const streams = scriptStreams(world);
  const main = await world.openPage('main');
  signIn(main);
  main.internal('startEventStream')();
  const quick = await world.openPage('quick');
  quick.internal('startEventStream')();
  await world.settle();
  quick.close();
  const again = await world.openPage('quick');
  again.internal('startEventStream')();
  main.internal('stopEventStream')();
  main.internal('startEventStream')();
  await world.settle();
  const ids = streams.map((stream) => stream.args.runId);
  assert.equal(ids.length, 4);
  assert.equal(new Set(ids).size, 4, JSON.stringify(ids));
});

test('the getStore of the page interface starts the loop when signed in', async () => {
  const world = createWorld();
  const streams = scriptStreams(world);
  const page = await world.openPage();
  await page.korvanel.getStore();
  await world.settle();
  assert.equal(streams.length, 0);
  signIn(page);
  await page.korvanel.getStore();
  await world.settle();
  assert.equal(streams.length, 1);
});

// Ends the current invocation with a failure and gives the pause the loop then waits.
async function failAndMeasure(world, streams, text = 'connection refused') {
  const count = streams.length;
  streams[count - 1].fail(text);
  await world.settle();
  const timers = world.clock.pending();
  assert.equal(timers.length, 1, JSON.stringify(timers));
  const pause = timers[0].delay;
  await world.clock.advance(pause - 1);
  assert.equal(streams.length, count, 'no connection before the pause has passed');
  await world.clock.advance(1);
  assert.equal(streams.length, count + 1, 'a connection once the pause has passed');
  return pause;
}

test('pauses double from 1 s to 30 s and an established connection brings them back to 1 s', async () => {
  const { world, page, streams } = await signedInPage();
  page.internal('startEventStream')();
  await world.settle();
  const pauses = [];
  for (let index = 0; index < 7; index += 1) pauses.push(await failAndMeasure(world, streams));
  assert.deepEqual(pauses, [1000, 2000, 4000, 8000, 16000, 30000, 30000]);

  const runId = streams.at(-1).args.runId;
  world.host.emit(STATE, { run_id: runId, connected: true });
  assert.equal(page.korvanel.isRealtimeConnected(), true);
  assert.equal(await failAndMeasure(world, streams), 1000);
  assert.equal(await failAndMeasure(world, streams), 2000);
  // A normal end after an established connection pauses 1 s as well.
  world.host.emit(STATE, { run_id: streams.at(-1).args.runId, connected: true });
  world.host.emit(STATE, { run_id: streams.at(-1).args.runId, connected: false });
  streams.at(-1).end();
  await world.settle();
  assert.equal(world.clock.pending()[0].delay, 1000);
});

test('the flag follows the current run only and drops as soon as the invocation answers', async () => {
  const { world, page, streams } = await signedInPage();
  page.internal('startEventStream')();
  await world.settle();
  const runId = streams[0].args.runId;
  const connected = () => page.korvanel.isRealtimeConnected();
  const cases = [
    [{ run_id: runId, connected: true }, true],
    [{ run_id: runId, connected: 'true' }, false],
    [{ runId, connected: true }, true],
    [{ run_id: runId }, false],
    [{ run_id: runId, connected: 1 }, false],
  ];
  for (const [payload, expected] of cases) {
    world.host.emit(STATE, payload);
    assert.equal(connected(), expected, JSON.stringify(payload));
  }
  world.host.emit(STATE, { run_id: runId, connected: true });
  streams[0].end();
  await world.settle();
  assert.equal(connected(), false, 'no connected false event was needed');
});

test('events of another page, of an earlier run or without an identifier change nothing', async () => {
  const world = createWorld();
  const streams = scriptStreams(world);
  const main = await world.openPage('main');
  signIn(main);
  const quick = await world.openPage('quick');
  main.internal('startEventStream')();
  quick.internal('startEventStream')();
  await world.settle();
  const [mainRun, quickRun] = streams.map((stream) => stream.args.runId);
  main.internal('stopEventStream')();
  main.internal('startEventStream')();
  await world.settle();
  const currentRun = streams[2].args.runId;
  // The earlier run's invocation ends after the new start, without a pause or a new connection.
  streams[0].end();
  await world.settle();
  assert.equal(streams.length, 3);

  // Raise the main page's pause so that a wrong reset would show.
  streams[2].fail('connection refused');
  await world.settle();
  await world.clock.advance(1000);
  assert.equal(main.internal('eventStreamBackoff'), 2000);
  const sync = main.spyInternal('scheduleSync');
  for (const runId of [quickRun, mainRun, '', undefined, null]) {
    const payload = runId === undefined ? {} : { run_id: runId };
    world.host.emit(STATE, Object.assign({ connected: true }, payload));
    world.host.emit(NOTICE, Object.assign({ event: 'sync' }, payload));
  }
  world.host.emit(STATE, null);
  world.host.emit(NOTICE, undefined);
  await world.clock.advance(1000);
  assert.equal(main.korvanel.isRealtimeConnected(), false);
  assert.equal(main.internal('eventStreamBackoff'), 2000);
  assert.deepEqual(sync, []);
  // The quick page took its own run's events.
  assert.equal(quick.korvanel.isRealtimeConnected(), true);
  assert.equal(streams[3].args.runId, currentRun);
});

test('three notices 100 ms apart give one scheduleSync(300), 300 ms after the third', async () => {
  const { world, page, streams } = await signedInPage();
  page.internal('startEventStream')();
  await world.settle();
  const runId = streams[0].args.runId;
  const sync = page.spyInternal('scheduleSync');
  const started = world.clock.now();
  for (let index = 0; index < 3; index += 1) {
    world.host.emit(NOTICE, { run_id: runId, event: 'sync' });
    await world.clock.advance(100);
  }
  // Other event names are not notices.
  world.host.emit(NOTICE, { run_id: runId, event: 'Sync' });
  world.host.emit(NOTICE, { run_id: runId, event: 'other' });
  await world.clock.advance(199);
  assert.deepEqual(sync, []);
  await world.clock.advance(1);
  assert.deepEqual(sync, [[300]]);
  assert.equal(world.clock.now() - started, 500);
  await world.clock.advance(5000);
  assert.equal(sync.length, 1);
});

test('a notice leads to a sync 600 ms later while signed in, and a stop cancels the wait', async () => {
  const { world, page, streams } = await signedInPage();
  const runs = page.spyInternal('syncNow', () => Promise.resolve(null));
  page.internal('startEventStream')();
  await world.settle();
  world.host.emit(NOTICE, { run_id: streams[0].args.runId, event: 'sync' });
  await world.clock.advance(599);
  assert.equal(runs.length, 0);
  await world.clock.advance(1);
  assert.equal(runs.length, 1);

  world.host.emit(NOTICE, { run_id: streams[0].args.runId, event: 'sync' });
  await world.clock.advance(100);
  page.internal('stopEventStream')();
  await world.clock.advance(2000);
  assert.equal(runs.length, 1);
});

test('a refused stream refreshes the session once before the pause; another failure only pauses', async () => {
  const cases = [
    { text: 'event_stream_http_401', refreshed: true },
    { text: 'event_stream_http_403', refreshed: true },
    { text: 'event_stream_http_500', refreshed: false },
    { text: 'error sending request', refreshed: false },
  ];
  for (const item of cases) {
    const world = createWorld();
    world.host.handle('http_request', () => ({
      status: 200,
      body: JSON.stringify({ access_token: 'tok-2', refresh_token: 'ref-2', user: {} }),
    }));
    const { page, streams } = await signedInPage({ world });
    page.internal('startEventStream')();
    await world.settle();
    const pause = await failAndMeasure(world, streams, item.text);
    assert.equal(pause, 1000, item.text);
    assert.equal(refreshes(world).length, item.refreshed ? 1 : 0, item.text);
    assert.equal(streams[1].args.token, item.refreshed ? 'tok-2' : 'tok', item.text);
  }

  // A failed refresh is ignored: the loop goes on with the old token after the pause.
  const world = createWorld();
  world.host.handle('http_request', () => ({ status: 503, body: '' }));
  const { page, streams } = await signedInPage({ world });
  page.internal('startEventStream')();
  await world.settle();
  assert.equal(await failAndMeasure(world, streams, 'event_stream_http_401'), 1000);
  assert.equal(refreshes(world).length, 1);
  assert.equal(streams[1].args.token, 'tok');
});

test('sign-out stops the loop, a new sign-in starts a new run, and the old run is ignored', async () => {
  const { world, page, streams } = await signedInPage();
  page.internal('startEventStream')();
  await world.settle();
  const oldRun = streams[0].args.runId;
  world.host.emit(STATE, { run_id: oldRun, connected: true });
  await page.korvanel.logout();
  assert.equal(page.korvanel.isRealtimeConnected(), false);
  signIn(page);
  page.internal('startEventStream')();
  await world.settle();
  assert.equal(streams.length, 2);
  const newRun = streams[1].args.runId;
  world.host.emit(STATE, { run_id: newRun, connected: true });
  // The old invocation ends now: its loop leaves without a pause, and the new connection's flag stays.
  world.host.emit(STATE, { run_id: oldRun, connected: false });
  streams[0].end();
  await world.settle();
  assert.equal(page.korvanel.isRealtimeConnected(), true);
  assert.deepEqual(world.clock.pending(), []);
  assert.equal(streams.length, 2);
});

test('without a token the loop stops itself at its next test', async () => {
  const { world, page, streams } = await signedInPage();
  page.internal('startEventStream')();
  await world.settle();
  const store = page.internal('getStore')();
  store.auth = null;
  page.internal('saveStore')(store);
  streams[0].fail('connection reset');
  await world.settle();
  await world.clock.advance(1000);
  assert.equal(streams.length, 1);
  assert.equal(page.internal('eventStreamConnecting'), false);
  assert.deepEqual(world.clock.pending(), []);
  // A later start with a token runs again.
  signIn(page);
  page.internal('startEventStream')();
  await world.settle();
  assert.equal(streams.length, 2);
});

test('a failed listener registration is tried again at the next start, also while the loop runs', async () => {
  const world = createWorld();
  const streams = scriptStreams(world);
  world.host.listenError = 'listen refused';
  const page = await world.openPage();
  signIn(page);
  page.internal('startEventStream')();
  await world.settle();
  assert.equal(streams.length, 1, 'the loop connects without listeners');
  assert.equal(page.internal('eventListenersReady'), false);
  world.host.emit(STATE, { run_id: streams[0].args.runId, connected: true });
  assert.equal(page.korvanel.isRealtimeConnected(), false);

  world.host.listenError = null;
  page.internal('startEventStream')();
  await world.settle();
  assert.equal(page.internal('eventListenersReady'), true);
  assert.equal(page.hostListeners.length, 2);
  assert.equal(streams.length, 1);
  world.host.emit(STATE, { run_id: streams[0].args.runId, connected: true });
  assert.equal(page.korvanel.isRealtimeConnected(), true);
});

test('a page without the shell\'s event listening still connects', async () => {
  const world = createWorld();
  const streams = scriptStreams(world);
  const page = await world.openPage();
  signIn(page);
  delete page.window.__KORVANEL_SHELL__.listen;
  page.internal('startEventStream')();
  await world.settle();
  assert.equal(streams.length, 1);
  assert.equal(page.internal('eventListenersReady'), false);
  // Only the store's own listener, which the page registered before the shell lost `listen`.
  assert.deepEqual(page.hostListeners.map((entry) => entry.eventName), [STORE_SAVED, STORE_SAVING]);
});

test('a refresh that a signed-in call made starts the loop of a page that had none, with the renewed token', async () => {
  const world = createWorld();
  world.host.handle('http_request', (args) => (args.url.endsWith('/v1/auth/refresh')
    ? { status: 200, body: JSON.stringify({ access_token: 'tok-2', refresh_token: 'ref-2', user: {} }) }
    : { status: args.headers.some((header) => header.value === 'Bearer tok') ? 401 : 200, body: '{}' }));
  const { page, streams } = await signedInPage({ world });
  await page.internal('signedInCall')('GET', '/v1/storage');
  await world.settle();
  assert.equal(refreshes(world).length, 1);
  assert.deepEqual(streams.map((stream) => stream.args.token), ['tok-2']);
});
