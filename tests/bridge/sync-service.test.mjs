// The note sync against the local service double: push batches, cursor paging and its limits, and
// local edits made while a run is under way.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { plain } from './harness.mjs';
import { signedInDevice } from './service-invoke.mjs';
import { startService } from '../service-double/service.mjs';
import { controlCall } from '../service-double/client.mjs';

const service = await startService();
const links = [];
after(async () => {
  for (const link of links) link.close();
  await service.stop();
});

const control = (method, path, value) => controlCall(service, method, path, value);

let serial = 0;
async function device(options) {
  serial += 1;
  const email = `sync-${serial}@example.test`;
  const made = await signedInDevice(service, email, options);
  links.push(made.link);
  return Object.assign(made, { email });
}

async function reset(t) {
  t.after(async () => {
    await control('DELETE', '/overrides');
    await control('POST', '/config', { pageSize: 200, conflictPolicy: 'accept' });
  });
}

const pathOf = (entry) => new URL(entry.url).pathname;
const exchangesOf = (link, path) => link.exchanges.filter((entry) => pathOf(entry) === path);

function storeWithNotes(page, count, prefix = 'n') {
  const store = page.internal('getStore')();
  const time = new Date().toISOString();
  store.notes = Array.from({ length: count }, (_, index) => ({
    id: `${prefix}-${String(index).padStart(4, '0')}`,
    title: `Note ${index}`,
    body: `Body of note ${index}`,
    createdAt: time,
    updatedAt: time,
  }));
  store.notePendingSync = Object.fromEntries(store.notes.map((note) => [note.id, true]));
  return plain(page.internal('saveStore')(store));
}

async function serviceNotes(email) {
  return (await control('GET', `/state?email=${encodeURIComponent(email)}`)).notes;
}

test('950 pending notes are pushed as 400, 400 and 150 in store order; a failed batch keeps all pending', async (t) => {
  await reset(t);
  const { page, link } = await device();
  const store = storeWithNotes(page, 950);
  await page.korvanel.syncNow();
  const batches = exchangesOf(link, '/v1/sync/push').map((entry) => JSON.parse(entry.body).notes.map((note) => note.id));
  assert.deepEqual(batches.map((batch) => batch.length), [400, 400, 150]);
  assert.deepEqual(batches.flat(), store.notes.map((note) => note.id));
  assert.deepEqual(plain(page.internal('getStore')()).notePendingSync, {});

  const second = await device();
  const seeded = storeWithNotes(second.page, 950, 'm');
  await control('POST', '/overrides', { method: 'POST', path: '/v1/sync/push', replies: [{ passthrough: true }, { status: 500 }] });
  await assert.rejects(second.page.korvanel.syncNow(), (error) => error.message === 'Sync push failed.');
  assert.equal(exchangesOf(second.link, '/v1/sync/push').length, 2, 'the third batch is not sent');
  const after = plain(second.page.internal('getStore')());
  assert.deepEqual(Object.keys(after.notePendingSync), seeded.notes.map((note) => note.id));
  assert.equal(exchangesOf(second.link, '/v1/sync/pull').length, 0);
  // The next run sends all of them again, the accepted first batch included.
  await second.page.korvanel.syncNow();
  assert.deepEqual(exchangesOf(second.link, '/v1/sync/push').slice(2).map((entry) => JSON.parse(entry.body).notes.length), [400, 400, 150]);
  assert.deepEqual(plain(second.page.internal('getStore')()).notePendingSync, {});
  assert.equal((await serviceNotes(second.email)).length, 950);
});

test('cursor paging follows next_cursor page by page; the service picks the page size', async (t) => {
  await reset(t);
  const writer = await device();
  storeWithNotes(writer.page, 10);
  await writer.page.korvanel.syncNow();
  await control('POST', '/config', { pageSize: 3 });
  const reader = await signedInDevice(service, writer.email);
  links.push(reader.link);
  const pulled = plain(await reader.page.internal('pullRemoteNotes')(''));
  const requests = exchangesOf(reader.link, '/v1/sync/pull');
  assert.equal(requests.length, 4);
  assert.equal(new URL(requests[0].url).search, '', 'no cursor and no limit on the first request');
  assert.equal(pulled.changes.length, 10);
  assert.deepEqual(pulled.changes.map((change) => change.id), [...new Set(pulled.changes.map((change) => change.id))]);
  // A whole sync from the start stores the last cursor; a run from it brings nothing more.
  const store = plain(await reader.page.korvanel.syncNow({ forceFullPull: true }));
  assert.equal(store.notes.filter((note) => note.id.startsWith('n-')).length, 10);
  const rest = plain(await reader.page.internal('pullRemoteNotes')(store.syncCursor));
  assert.deepEqual(rest.changes, []);
  assert.equal(rest.cursor, store.syncCursor);
});

test('paging stops at has_more false, an empty next_cursor, a repeated cursor, and after 100 requests', async (t) => {
  await reset(t);
  const page = (cursor, hasMore, id) => ({ json: { changes: [{ id, title: id, serverRevision: 1 }], next_cursor: cursor, has_more: hasMore } });
  const cases = [
    { name: 'has_more false', replies: [page('c1', true, 'a'), page('c2', false, 'b'), page('c3', true, 'x')], requests: 2, cursor: 'c2' },
    { name: 'has_more missing', replies: [{ json: { changes: [], next_cursor: 'c1' } }, page('c2', true, 'x')], requests: 1, cursor: 'c1', changes: 0 },
    { name: 'an empty next_cursor keeps the last one', replies: [page('c1', true, 'a'), page('', true, 'b'), page('c3', true, 'x')], requests: 2, cursor: 'c1' },
    { name: 'the cursor just sent', replies: [page('c1', true, 'a'), page('c1', true, 'b'), page('c3', true, 'x')], requests: 2, cursor: 'c1' },
    { name: 'no changes key', replies: [{ json: { next_cursor: 'c1', has_more: false } }], requests: 1, cursor: 'c1', changes: 0 },
  ];
  for (const item of cases) {
    const { page: bridge, link } = await device();
    await control('DELETE', '/overrides');
    await control('POST', '/overrides', { method: 'GET', path: '/v1/sync/pull', replies: item.replies });
    const pulled = plain(await bridge.internal('pullRemoteNotes')(''));
    assert.equal(exchangesOf(link, '/v1/sync/pull').length, item.requests, item.name);
    assert.equal(pulled.cursor, item.cursor, item.name);
    assert.equal(pulled.changes.length, item.changes ?? item.requests, item.name);
  }

  const { page: bridge, link } = await device();
  await control('DELETE', '/overrides');
  const endless = Array.from({ length: 120 }, (_, index) => page(`c${index + 1}`, true, `e${index}`));
  endless.splice(100, 0, { json: { changes: [], next_cursor: 'c100', has_more: false } });
  await control('POST', '/overrides', { method: 'GET', path: '/v1/sync/pull', replies: endless });
  const store = plain(await bridge.korvanel.syncNow({ forceFullPull: true }));
  const requests = exchangesOf(link, '/v1/sync/pull');
  // The pull from the start stops after 100 requests with no failure; the pull from the cursor it
  // reached goes on from there.
  assert.equal(requests.length, 101);
  assert.equal(new URL(requests[99].url).searchParams.get('cursor'), 'c99');
  assert.equal(new URL(requests[100].url).searchParams.get('cursor'), 'c100');
  assert.equal(store.syncCursor, 'c100');
  assert.equal(store.notes.filter((note) => note.id.startsWith('e')).length, 100);
  await control('DELETE', '/overrides');
});

test('the cursor travels as a form-encoded query parameter', async (t) => {
  await reset(t);
  const { page, link } = await device();
  await control('POST', '/overrides', { method: 'GET', path: '/v1/sync/pull', replies: [{ json: { changes: [], next_cursor: 'x', has_more: false } }] });
  await page.internal('pullRemoteNotes')('a b+c/=&d');
  const { requests } = await control('GET', '/requests');
  const sent = requests.filter((entry) => entry.path === '/v1/sync/pull').at(-1);
  assert.equal(sent.query, 'cursor=a+b%2Bc%2F%3D%26d');
  assert.equal(exchangesOf(link, '/v1/sync/pull').length, 1);
});

// The page's clock stands still unless a test moves it; an edit during a run happens a little later.
async function editDuring(world, page, noteId, body) {
  await world.clock.advance(5);
  await page.korvanel.updateNote(noteId, { body });
}

test('an edit made while its push is in flight is kept, stays pending and is pushed next', async (t) => {
  await reset(t);
  for (const policy of ['accept', 'keep-service']) {
    for (const forceFullPull of [true, false]) {
      const name = `${policy}, ${forceFullPull ? 'with' : 'without'} a pull from the start`;
      await control('POST', '/config', { conflictPolicy: policy });
      const { world, page, link, email } = await device();
      await page.korvanel.createNote({ body: 'first text' });
      const id = plain(page.internal('getStore')()).notes[0].id;
      await page.korvanel.syncNow();
      await world.clock.advance(1000);
      await page.korvanel.updateNote(id, { body: 'second text' });
      link.intercept(async ({ args, send }) => {
        const reply = await send();
        if (new URL(args.url).pathname === '/v1/sync/push') {
          link.intercept(null);
          await editDuring(world, page, id, 'typed while the push was in flight');
        }
        return reply;
      });
      const store = plain(await page.korvanel.syncNow({ forceFullPull }));
      const local = store.notes.find((note) => note.id === id);
      assert.equal(local.body, 'typed while the push was in flight', name);
      assert.equal(store.notePendingSync[id], true, name);
      const onService = (await serviceNotes(email)).find((note) => note.id === id);
      assert.equal(local.serverRevision, onService.serverRevision, `${name}: rebased on the service's copy of the push`);
      // The rerun queued by the edit pushes it on the right base, so even keep-service takes it.
      await page.internal('syncInFlight');
      await page.korvanel.syncNow();
      const final = (await serviceNotes(email)).find((note) => note.id === id);
      assert.equal(final.body, 'typed while the push was in flight', name);
      assert.deepEqual(plain(page.internal('getStore')()).notePendingSync, {}, name);
    }
  }
});

test('an edit made during either pull or the storage request is kept and pushed next', async (t) => {
  await reset(t);
  const moments = [
    { name: 'during the pull from the start', matches: (url) => url.pathname === '/v1/sync/pull' && !url.search },
    { name: 'during the pull from the cursor', matches: (url) => url.pathname === '/v1/sync/pull' && Boolean(url.search) },
    { name: 'during the storage request', matches: (url) => url.pathname === '/v1/storage' },
    { name: 'during the settings request', matches: (url) => url.pathname === '/v1/settings' },
  ];
  for (const moment of moments) {
    const { world, page, link, email } = await device();
    await page.korvanel.createNote({ body: 'before the run' });
    const id = plain(page.internal('getStore')()).notes[0].id;
    await page.korvanel.syncNow();
    // Another device changes the note meanwhile, so the pulls bring a fresher copy.
    const other = await signedInDevice(service, email);
    links.push(other.link);
    await other.page.korvanel.syncNow();
    await other.world.clock.advance(2000);
    await other.page.korvanel.updateNote(id, { body: 'from the other device' });
    await other.page.korvanel.syncNow();
    await world.clock.advance(3000);
    link.intercept(async ({ args, send }) => {
      const reply = await send();
      if (moment.matches(new URL(args.url))) {
        link.intercept(null);
        await editDuring(world, page, id, `typed ${moment.name}`);
      }
      return reply;
    });
    await page.korvanel.syncNow({ forceFullPull: true });
    await page.internal('syncInFlight');
    await page.korvanel.syncNow();
    const store = plain(page.internal('getStore')());
    assert.equal(store.notes.find((note) => note.id === id).body, `typed ${moment.name}`, moment.name);
    assert.deepEqual(store.notePendingSync, {}, moment.name);
    assert.equal((await serviceNotes(email)).find((note) => note.id === id).body, `typed ${moment.name}`, moment.name);
  }
});
