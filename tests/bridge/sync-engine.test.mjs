// The sync engine's own rules against a scripted service: when runs start and pull from the start,
// single flight and reruns, the order of a run's steps, which saves notify, and what a failure keeps.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createWorld, plain, START_TIME } from './harness.mjs';

const MINUTE = 60000;
const iso = (offset) => new Date(START_TIME + offset).toISOString();
const SESSION = { accessToken: 'tok', refreshToken: 'ref', expiresAt: null, user: {}, expired: false, authError: '' };
const ok = (record) => ({ status: 200, body: JSON.stringify(record) });

test('shouldPullFromStart', async () => {
  const page = await createWorld().openPage();
  const should = page.internal('shouldPullFromStart');
  const recent = { lastFullPullAt: iso(-MINUTE), syncCursor: 'c', lastSyncAt: iso(-9 * MINUTE) };
  const cases = [
    [recent, false],
    [Object.assign({}, recent, { lastSyncAt: iso(-10 * MINUTE) }), false],
    [Object.assign({}, recent, { lastSyncAt: iso(-10 * MINUTE - 1) }), true],
    [Object.assign({}, recent, { lastSyncAt: iso(-11 * MINUTE) }), true],
    [Object.assign({}, recent, { lastFullPullAt: '' }), true],
    [{ syncCursor: 'c', lastSyncAt: iso(-MINUTE) }, true],
    [Object.assign({}, recent, { syncCursor: '' }), true],
    [Object.assign({}, recent, { lastSyncAt: '' }), true],
    [Object.assign({}, recent, { lastSyncAt: 'not a time' }), true],
  ];
  for (const [store, expected] of cases) assert.equal(should(store), expected, JSON.stringify(store));
});

// A scripted service: default answers, queued replies per "METHOD /path", and holds.
async function scriptedDevice({ store: fields = {}, signedIn = true } = {}) {
  const world = createWorld();
  const page = await world.openPage();
  const store = page.internal('getStore')();
  Object.assign(store, signedIn ? { auth: SESSION } : {}, fields);
  page.internal('saveStore')(store);
  const service = { log: [], replies: {}, holds: {}, feed: [] };
  service.queue = (key, ...replies) => {
    service.replies[key] = (service.replies[key] || []).concat(replies);
  };
  // hold(key) -> { arrived, release }: the next request of that key waits for release().
  service.hold = (key) => {
    let release;
    let arrived;
    const gate = new Promise((resolve) => {
      release = resolve;
    });
    const seen = new Promise((resolve) => {
      arrived = resolve;
    });
    service.holds[key] = { gate, arrived };
    return { arrived: seen, release };
  };
  world.host.handle('http_request', async (args) => {
    const url = new URL(args.url);
    const key = `${args.method} ${url.pathname}`;
    service.log.push({ key, cursor: url.searchParams.get('cursor'), body: args.body ? JSON.parse(args.body) : null, headers: args.headers });
    const held = service.holds[key];
    if (held) {
      delete service.holds[key];
      held.arrived();
      await held.gate;
    }
    const queued = service.replies[key];
    if (queued && queued.length) {
      const next = queued.shift();
      return typeof next === 'function' ? next(args) : next;
    }
    if (key === 'GET /v1/sync/pull') {
      const changes = service.feed;
      service.feed = [];
      return ok({ changes, next_cursor: 'cursor-end', has_more: false });
    }
    if (key === 'GET /v1/storage') return ok({ usedBytes: 10, limitBytes: 100 });
    return ok({});
  });
  const keys = () => service.log.map((entry) => entry.key);
  return { world, page, service, keys };
}

test('signed out: syncNow sends nothing and changes nothing, scheduleSync arms no timer', async () => {
  const { world, page, service } = await scriptedDevice({ signedIn: false });
  const before = page.world.host.protectedText;
  const store = plain(await page.korvanel.syncNow({ forceFullPull: true }));
  assert.equal(service.log.length, 0);
  assert.equal(page.world.host.protectedText, before);
  assert.equal(store.lastSyncAt, '');
  page.internal('scheduleSync')(900);
  await page.korvanel.createNote({ body: 'offline note' });
  assert.deepEqual(world.clock.pending().filter((timer) => timer.delay === 900 || timer.delay === 350), []);
  await world.clock.advance(5000);
  assert.equal(service.log.length, 0);
});

test('a burst of scheduled syncs gives one run after the last call', async () => {
  const { world, page, keys } = await scriptedDevice();
  const scheduleSync = page.internal('scheduleSync');
  scheduleSync();
  await world.clock.advance(600);
  scheduleSync(900);
  await world.clock.advance(600);
  scheduleSync(900);
  await world.clock.advance(899);
  assert.equal(keys().length, 0);
  await world.clock.advance(1);
  await world.settle();
  assert.equal(keys().filter((key) => key === 'GET /v1/settings').length, 1);
  // syncNow cancels an armed run.
  scheduleSync(900);
  await page.korvanel.syncNow();
  await world.clock.advance(2000);
  assert.equal(keys().filter((key) => key === 'GET /v1/settings').length, 2);
});

test('requests during a run collapse into one rerun, pulling from the start when any asked for it', async () => {
  const { world, page, service, keys } = await scriptedDevice({
    store: { lastFullPullAt: iso(-MINUTE), syncCursor: 'stored', lastSyncAt: iso(-MINUTE) },
  });
  const gate = service.hold('GET /v1/settings');
  const first = page.korvanel.syncNow();
  await gate.arrived;
  const others = [page.korvanel.syncNow(), page.korvanel.syncNow({ forceFullPull: true }), page.korvanel.syncNow(), page.korvanel.syncNow()];
  gate.release();
  const outcomes = await Promise.all([first, ...others]);
  for (const outcome of outcomes) assert.equal(outcome, outcomes[0], 'every caller gets the first run\'s store');
  await page.internal('syncInFlight');
  await world.settle();
  assert.equal(page.internal('syncInFlight'), null);
  assert.equal(keys().filter((key) => key === 'GET /v1/settings').length, 2, 'one run and one rerun');
  const pulls = service.log.filter((entry) => entry.key === 'GET /v1/sync/pull').map((entry) => entry.cursor);
  assert.deepEqual(pulls, ['stored', null, 'cursor-end'], 'the first run pulls from the cursor, the rerun from the start');
});

test('one run: settings, push, pull from the start, pull from the cursor, storage, one notifying save', async () => {
  const { world, page, service, keys } = await scriptedDevice();
  let notified = 0;
  page.korvanel.onStoreChanged(() => {
    notified += 1;
  });
  service.queue('GET /v1/sync/pull', ok({ changes: [{ id: 'remote', title: 'from the service', serverRevision: 4 }], next_cursor: 'after-full', has_more: false }));
  const store = plain(await page.korvanel.syncNow());
  assert.deepEqual(keys(), ['GET /v1/settings', 'POST /v1/sync/push', 'GET /v1/sync/pull', 'GET /v1/sync/pull', 'GET /v1/storage']);
  const pulls = service.log.filter((entry) => entry.key === 'GET /v1/sync/pull');
  assert.deepEqual(pulls.map((entry) => entry.cursor), [null, 'after-full']);
  assert.deepEqual(service.log[1].body.notes.map((note) => note.id), ['welcome']);
  for (const entry of service.log) {
    assert.deepEqual(entry.headers.find((header) => header.name === 'Authorization'), { name: 'Authorization', value: 'Bearer tok' });
  }
  assert.equal(notified, 1);
  assert.ok(store.notes.some((note) => note.id === 'remote'));
  assert.equal(store.syncCursor, 'cursor-end');
  assert.equal(store.lastSyncAt, iso(0));
  assert.equal(store.lastFullPullAt, iso(0));
  assert.deepEqual(store.storageUsage, { usedBytes: 10, limitBytes: 100 });

  // Nothing new, same cursor: saved without telling the listeners.
  service.log.length = 0;
  await page.korvanel.syncNow();
  assert.equal(notified, 1);
  assert.deepEqual(keys(), ['GET /v1/settings', 'POST /v1/sync/push', 'GET /v1/sync/pull', 'GET /v1/storage']);
  // A change pulled: told.
  service.feed = [{ id: 'remote', title: 'renamed', serverRevision: 5 }];
  await page.korvanel.syncNow();
  assert.equal(notified, 2);
});

test('a full pull nine minutes after the last sync is not made, eleven minutes after it is', async () => {
  for (const [age, fromStart] of [[9, false], [11, true]]) {
    const { page, service } = await scriptedDevice({
      store: { lastFullPullAt: iso(-age * MINUTE), syncCursor: 'stored', lastSyncAt: iso(-age * MINUTE) },
    });
    await page.korvanel.syncNow();
    const pulls = service.log.filter((entry) => entry.key === 'GET /v1/sync/pull').map((entry) => entry.cursor);
    assert.deepEqual(pulls, fromStart ? [null, 'cursor-end'] : ['stored'], `${age} minutes`);
  }
});

test('a note never synced is pushed by every run until a pull brings its revision', async () => {
  const { page, service } = await scriptedDevice();
  await page.korvanel.syncNow();
  await page.korvanel.syncNow();
  const pushes = () => service.log.filter((entry) => entry.key === 'POST /v1/sync/push').map((entry) => entry.body.notes.map((note) => note.id));
  assert.deepEqual(pushes(), [['welcome'], ['welcome']]);
  service.feed = [{ id: 'welcome', serverRevision: 3 }];
  await page.korvanel.syncNow();
  await page.korvanel.syncNow();
  assert.equal(pushes().length, 3);
});

test('storage usage: every failure, an unreadable 2xx reply included, is ignored and the pulled changes kept', async () => {
  const cases = [
    { reply: { status: 500, body: '{"error":"storage down"}' } },
    { reply: () => { throw 'connection reset'; } },
    { reply: { status: 200, body: 'not json' } },
    { reply: { status: 200, body: '<html>proxy login</html>' } },
  ];
  for (const item of cases) {
    const { page, service } = await scriptedDevice({ store: { storageUsage: { usedBytes: 1 } } });
    service.feed = [{ id: 'pulled', title: 'from the service', body: 'text', serverRevision: 2, updatedAt: iso(-MINUTE) }];
    service.queue('GET /v1/storage', item.reply);
    const store = plain(await page.korvanel.syncNow());
    assert.deepEqual(store.storageUsage, { usedBytes: 1 }, JSON.stringify(item.reply));
    assert.equal(store.lastSyncAt, iso(0));
    assert.equal(store.syncCursor, 'cursor-end');
    assert.ok(store.notes.some((note) => note.id === 'pulled'), JSON.stringify(item.reply));
  }
});

test('a pulled note stamped by a clock running ahead is replaced by its newer revision', async () => {
  const ahead = (offset) => iso(3600000 + offset);
  const { page, service } = await scriptedDevice({ store: {
    syncCursor: 'c1', lastFullPullAt: iso(-MINUTE), lastSyncAt: iso(-MINUTE), notePendingSync: {},
    notes: [{ id: 'n1', title: 't', body: 'old remote text', serverRevision: 3, baseRevision: 3, createdAt: iso(-MINUTE), updatedAt: ahead(0) }],
  } });
  for (const [body, revision] of [['second remote text', 4], ['third remote text', 5]]) {
    service.feed = [{ id: 'n1', title: 't', body, serverRevision: revision, updatedAt: ahead(revision * MINUTE) }];
    const note = plain(await page.korvanel.syncNow()).notes.find((item) => item.id === 'n1');
    assert.deepEqual([note.body, note.serverRevision], [body, revision]);
  }
});

test('a failed run keeps the saves made before the failure and nothing after', async () => {
  const cases = [
    {
      name: 'push refused: no mark cleared, no cursor, no sync time',
      failing: ['POST /v1/sync/push', { status: 500, body: '' }],
      error: 'Sync push failed.',
      pendingCleared: false,
    },
    {
      name: 'pull from the cursor refused: marks cleared and the full pull merged, cursor and sync time untouched',
      failing: ['GET /v1/sync/pull', ok({ changes: [{ id: 'full', serverRevision: 2 }], next_cursor: 'full-cursor', has_more: false }),
        { status: 502, body: '{"message":"bad gateway"}' }],
      error: 'bad gateway',
      pendingCleared: true,
      merged: 'full',
      cursor: 'full-cursor',
    },
  ];
  for (const item of cases) {
    const { world, page, service } = await scriptedDevice();
    await page.korvanel.syncNow();
    await world.clock.advance(MINUTE);
    const [key, ...replies] = item.failing;
    service.queue(key, ...replies);
    await page.korvanel.updateNote('welcome', { body: 'welcome, edited' });
    await assert.rejects(page.korvanel.syncNow({ forceFullPull: true }), (error) => error.message === item.error, item.name);
    const store = plain(page.internal('getStore')());
    assert.equal(Object.keys(store.notePendingSync).length === 0, item.pendingCleared, item.name);
    assert.equal(store.lastSyncAt, iso(0), item.name);
    assert.equal(store.syncCursor, item.cursor || 'cursor-end', item.name);
    if (item.merged) assert.ok(store.notes.some((note) => note.id === item.merged), item.name);
  }
});

test('a sign-out during a run: nothing more is saved and the cleared store stays cleared', async () => {
  for (const clearLocalData of [false, true]) {
    const { page, service } = await scriptedDevice();
    const gate = service.hold('GET /v1/sync/pull');
    service.queue('GET /v1/sync/pull', ok({ changes: [{ id: 'late', serverRevision: 9 }], next_cursor: 'late-cursor', has_more: false }));
    const run = page.korvanel.syncNow();
    await gate.arrived;
    await page.korvanel.logout({ clearLocalData });
    const cleared = page.world.host.protectedText;
    gate.release();
    const outcome = plain(await run);
    assert.equal(outcome.auth, null);
    assert.equal(page.world.host.protectedText, cleared, `clearLocalData ${clearLocalData}`);
    const store = plain(page.internal('getStore')());
    assert.ok(!store.notes.some((note) => note.id === 'late'));
    assert.equal(store.syncCursor, '');
  }
});

test('a note identifier with blanks around it is one identifier: its edit is pushed and its lookups find it', async () => {
  const stored = { id: ' n1 ', title: 'T', body: 'old', serverRevision: 3, baseRevision: 3, updatedAt: iso(-MINUTE) };
  const { page, service } = await scriptedDevice({ store: { notes: [stored], notePendingSync: {} } });
  const k = page.korvanel;
  const edited = plain(await k.updateNote(' n1', { body: 'typed' }));
  assert.deepEqual(edited.notes.map((note) => [note.id, note.body]), [['n1', 'typed']]);
  assert.deepEqual(edited.notePendingSync, { n1: true });
  // The service's copy under the blank-padded identifier is the same note, not a second one.
  service.feed = [{ id: ' n1', title: 'T', body: 'typed', serverRevision: 4, updatedAt: iso(0) }];
  const synced = plain(await k.syncNow({ forceFullPull: true }));
  const pushed = service.log.filter((entry) => entry.key === 'POST /v1/sync/push').flatMap((entry) => entry.body.notes);
  assert.deepEqual(pushed.map((record) => [record.id, record.body]), [['n1', 'typed']]);
  assert.deepEqual(synced.notes.map((note) => [note.id, note.body, note.serverRevision]), [['n1', 'typed', 4]]);
  assert.deepEqual(synced.notePendingSync, {});
  for (const id of ['n1 ', '\tn1']) {
    assert.equal(plain(await k.selectNote(id)).selectedNoteId, 'n1', JSON.stringify(id));
  }
  assert.equal(plain(await k.archiveNote(' n1 ')).notes[0].archived, true);
  assert.equal(plain(await k.restoreNote('n1 ')).notes[0].archived, false);
  assert.deepEqual(plain(await k.deleteNotePermanent(' n1')).notes, []);
});

test('a note deleted for good while the run waits for its pull does not come back from the older reply', async () => {
  const archived = { title: 'old', body: 'old', archived: true, deletedAt: iso(-MINUTE), serverRevision: 2, updatedAt: iso(-MINUTE) };
  for (const how of ['deleteNotePermanent', 'clearArchive']) {
    const { page, service } = await scriptedDevice({
      store: { notes: [Object.assign({ id: 'gone' }, archived), Object.assign({ id: 'kept' }, archived)], notePendingSync: {} },
    });
    const reply = ok({ changes: [Object.assign({ id: 'gone' }, archived), Object.assign({ id: 'kept' }, archived)], next_cursor: 'c1', has_more: false });
    service.queue('GET /v1/sync/pull', reply, reply);
    const gate = service.hold('GET /v1/sync/pull');
    const run = page.korvanel.syncNow();
    await gate.arrived;
    if (how === 'deleteNotePermanent') await page.korvanel.deleteNotePermanent('gone');
    else await page.korvanel.clearArchive();
    gate.release();
    const store = plain(await run);
    const left = how === 'deleteNotePermanent' ? ['kept'] : [];
    assert.deepEqual(store.notes.map((note) => note.id), left, how);
    assert.deepEqual(plain(page.internal('getStore')()).notes.map((note) => note.id), left, how);
    assert.equal(store.syncCursor, 'c1', how);
  }
});

test('a run ends at its next step once its session is not the current one; a renewal of it is the same session', async (t) => {
  const bearer = (entry) => entry.headers.find((header) => header.name === 'Authorization')?.value;
  const recent = { notes: [], lastFullPullAt: iso(-MINUTE), syncCursor: 'a-cursor', lastSyncAt: iso(-MINUTE) };
  await t.test('sign-out and a sign-in to another account while a pull runs', async () => {
    const { world, page, service } = await scriptedDevice({ store: recent });
    service.queue('GET /v1/sync/pull',
      ok({ changes: [{ id: 'a-note', title: 'A', body: 'a', serverRevision: 1 }], next_cursor: 'a-more', has_more: true }));
    const gate = service.hold('GET /v1/sync/pull');
    const run = page.korvanel.syncNow();
    await gate.arrived;
    await page.korvanel.logout();
    const store = page.internal('getStore')();
    store.auth = Object.assign({}, SESSION, { accessToken: 'tok-b', refreshToken: 'ref-b' });
    page.internal('saveStore')(store);
    service.feed = [{ id: 'b-note', title: 'B', body: 'b', serverRevision: 1 }];
    gate.release();
    const outcome = plain(await run);
    assert.equal(outcome.auth.accessToken, 'tok-b');
    assert.ok(!outcome.notes.some((note) => note.id === 'a-note'), 'the old account\'s pull is not merged');
    await page.internal('syncInFlight');
    await world.settle();
    const pulls = service.log.filter((entry) => entry.key === 'GET /v1/sync/pull');
    assert.deepEqual(pulls.map((entry) => [bearer(entry), entry.cursor]),
      [['Bearer tok', 'a-cursor'], ['Bearer tok-b', null], ['Bearer tok-b', 'cursor-end']]);
    const final = plain(page.internal('getStore')());
    assert.deepEqual(final.notes.map((note) => note.id), ['b-note']);
    assert.equal(final.syncCursor, 'cursor-end');
  });
  await t.test('a refresh made during the run keeps it going', async () => {
    const { page, service } = await scriptedDevice({ store: recent });
    service.queue('GET /v1/sync/pull', { status: 401, body: '{}' },
      ok({ changes: [{ id: 'a-note', title: 'A', body: 'a', serverRevision: 1 }], next_cursor: 'a-next', has_more: false }));
    service.queue('POST /v1/auth/refresh', ok({ access_token: 'tok-2', refresh_token: 'ref-2', user: {} }));
    const outcome = plain(await page.korvanel.syncNow());
    assert.equal(outcome.auth.accessToken, 'tok-2');
    assert.deepEqual(outcome.notes.map((note) => note.id), ['a-note']);
    assert.equal(outcome.syncCursor, 'a-next');
    assert.equal(outcome.lastSyncAt, iso(0));
  });
});

test('a pulled record that cannot be kept skips itself: the rest of the reply, the cursor and later runs go on', async () => {
  const deep = (levels) => '['.repeat(levels) + ']'.repeat(levels);
  const record = (id, extra = '') => `{"id":"${id}","title":"${id}","body":"${id}","serverRevision":1${extra}}`;
  const changes = [
    record('deep', `,"suggestions":{"reason":"r","extra":${deep(20000)},"shallow":{"a":[1]}}`),
    record('fine'),
  ];
  const { page, service } = await scriptedDevice({ store: { notes: [] } });
  service.queue('GET /v1/sync/pull', { status: 200, body: `{"changes":[${changes.join(',')}],"next_cursor":"c2","has_more":false}` });
  service.queue('GET /v1/storage', { status: 200, body: `{"usedBytes":${deep(20000)}}` });
  const store = plain(await page.korvanel.syncNow());
  assert.deepEqual(store.notes.map((note) => note.id).sort(), ['deep', 'fine']);
  const kept = store.notes.find((note) => note.id === 'deep').suggestions;
  assert.deepEqual(kept, { reason: 'r', shallow: { a: [1] }, spaceId: '', important: null, tasks: [], hidden: true });
  assert.equal(store.syncCursor, 'cursor-end');
  assert.equal(store.storageUsage, null);
  service.feed = [JSON.parse(record('later'))];
  assert.ok(plain(await page.korvanel.syncNow()).notes.some((note) => note.id === 'later'));
});

test('mergeRemoteNotes leaves out a change that cannot be normalised and keeps the others', async () => {
  const page = await createWorld().openPage();
  const unreadable = { id: 'bad', serverRevision: 1 };
  Object.defineProperty(unreadable, 'title', { enumerable: true, get() {
    throw new Error('unreadable');
  } });
  const merged = plain(page.internal('mergeRemoteNotes')([], [{ id: 'a', body: 'a' }, unreadable, { id: 'b', body: 'b' }], 7));
  assert.deepEqual(merged.map((note) => note.id), ['a', 'b']);
});

// Another client may push a note whose identifier holds half a surrogate pair (valid JSON). Such a record is left
// out; the other notes, the cursor and every later save still reach the stored file, which can hold none of it.
test('a pulled note whose identifier is not well-formed is left out, and the rest of the pull and later saves are kept', async () => {
  const { world, page, service } = await scriptedDevice();
  const pulled = (id, title) => ({ id, title, body: title, serverRevision: 3, createdAt: iso(-MINUTE), updatedAt: iso(-MINUTE) });
  service.feed = [pulled('before', 'до'), pulled('evil-\ud800', 'плохая'), pulled('after', 'после')];
  await page.korvanel.syncNow();
  const store = plain(await page.korvanel.getStore());
  const ids = store.notes.map((item) => item.id);
  assert.ok(ids.includes('before') && ids.includes('after'));
  assert.ok(!ids.some((id) => id.startsWith('evil')), ids.join());
  assert.equal(store.syncCursor, 'cursor-end');
  await page.korvanel.updateNote('before', { body: 'правка' });
  const saved = world.host.protectedText;
  assert.ok(!/\\u[dD][89a-fA-F][0-9a-fA-F]{2}/.test(saved), 'no half of a surrogate pair reaches the stored file');
  const stored = JSON.parse(saved);
  assert.equal(stored.notes.find((item) => item.id === 'before').body, 'правка');
  assert.equal(stored.syncCursor, 'cursor-end');
});
