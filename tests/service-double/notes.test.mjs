// Notes of the double: revisions, the change feed and its paging, conflict policies, deletion and versions.
import { test, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { startService } from './service.mjs';
import { controlCall, resetAndSignIn, serviceCall, wireNote } from './client.mjs';

let service;
let token;
before(async () => {
  service = await startService({ pageSize: 2 });
});
after(() => service.stop());
beforeEach(async () => {
  token = await resetAndSignIn(service, 'ann@example.test', { pageSize: 2 });
});

const push = (notes, as = token) => serviceCall(service, 'POST', '/v1/sync/push', { token: as, json: { notes } });

async function pullAll(cursor = '') {
  const pages = [];
  for (;;) {
    const reply = await serviceCall(service, 'GET', `/v1/sync/pull${cursor ? `?cursor=${encodeURIComponent(cursor)}` : ''}`, { token });
    assert.equal(reply.status, 200);
    pages.push(reply.json);
    cursor = reply.json.next_cursor;
    if (!reply.json.has_more) return { pages, cursor };
  }
}

test('every accepted write gets the next revision and the feed pages by the page size', async () => {
  assert.equal((await push(['a', 'b', 'c'].map((id) => wireNote({ id, title: id })))).status, 200);
  const full = await pullAll();
  assert.deepEqual(full.pages.map((page) => page.changes.map((note) => [note.id, note.serverRevision])), [
    [['a', 1], ['b', 2]],
    [['c', 3]],
  ]);
  assert.deepEqual(Object.keys(full.pages[0].changes[0]), Object.keys(wireNote()));

  await push([wireNote({ id: 'b', title: 'b2', serverRevision: 2, baseRevision: 2 })]);
  const after = await pullAll(full.cursor);
  assert.deepEqual(after.pages.flatMap((page) => page.changes.map((note) => [note.id, note.title, note.serverRevision])), [
    ['b', 'b2', 4],
  ]);
  const none = await pullAll(after.cursor);
  assert.deepEqual(none.pages, [{ changes: [], next_cursor: after.cursor, has_more: false }]);
  const bad = await serviceCall(service, 'GET', '/v1/sync/pull?cursor=garbage', { token });
  assert.deepEqual([bad.status, bad.json.error], [400, 'invalid_cursor']);
});

test('an identical re-push changes nothing; a changed one is a new revision', async () => {
  const note = wireNote({ id: 'a', body: 'x' });
  await push([note]);
  const again = await push([{ ...note, serverRevision: 1, baseRevision: 1 }]);
  assert.deepEqual(again.json.results, [{ id: 'a', serverRevision: 1, status: 'unchanged' }]);
  const changed = await push([{ ...note, body: 'y', serverRevision: 1, baseRevision: 1 }]);
  assert.deepEqual(changed.json.results, [{ id: 'a', serverRevision: 2, status: 'accepted' }]);
});

test('a stale base revision follows the conflict policy', async () => {
  const cases = [
    { policy: 'accept', status: 200, title: 'stale', revision: 3 },
    { policy: 'keep-service', status: 200, title: 'fresh', revision: 2 },
    { policy: 'refuse', status: 409, title: 'fresh', revision: 2 },
  ];
  for (const { policy, status, title, revision } of cases) {
    token = await resetAndSignIn(service, 'ann@example.test', { conflictPolicy: policy });
    await push([wireNote({ id: 'a', title: 'first' })]);
    await push([wireNote({ id: 'a', title: 'fresh', serverRevision: 1, baseRevision: 1 })]);
    const reply = await push([wireNote({ id: 'a', title: 'stale', serverRevision: 1, baseRevision: 1 }), wireNote({ id: 'b' })]);
    assert.equal(reply.status, status, policy);
    if (status === 409) assert.deepEqual(reply.json, { error: 'conflict', message: reply.json.message, conflicts: ['a'] });
    const { notes } = await controlCall(service, 'GET', '/state?email=ann@example.test');
    const stored = notes.find((note) => note.id === 'a');
    assert.deepEqual([stored.title, stored.serverRevision], [title, revision], policy);
    assert.equal(notes.some((note) => note.id === 'b'), status === 200, policy);
  }
});

test('a malformed note refuses the whole batch', async () => {
  const reply = await push([wireNote({ id: 'ok' }), wireNote({ id: 'bad', tags: 'x' })]);
  assert.deepEqual([reply.status, reply.json.error, reply.json.message], [400, 'invalid_note', 'notes[1].tags: expected a list of texts']);
  assert.equal((await controlCall(service, 'GET', '/state?email=ann@example.test')).seq, 0);
});

test('DELETE removes a note into the feed with the service time; unknown ids are 404', async () => {
  await push([wireNote({ id: 'a' }), wireNote({ id: 'b' })]);
  const { cursor } = await pullAll();
  await controlCall(service, 'POST', '/clock', { now: '2020-01-01T00:00:00.000Z', frozen: true });
  assert.equal((await serviceCall(service, 'DELETE', '/v1/notes/a', { token })).status, 204);
  assert.equal((await serviceCall(service, 'DELETE', '/v1/notes/a', { token })).status, 404);
  assert.equal((await serviceCall(service, 'DELETE', '/v1/notes/nope', { token })).status, 404);
  const after = await pullAll(cursor);
  assert.deepEqual(after.pages[0].changes, [{ id: 'a', deletedAt: '2020-01-01T00:00:00.000Z', serverRevision: 3, baseRevision: 3 }]);
  const full = await pullAll();
  assert.deepEqual(full.pages.flatMap((page) => page.changes.map((note) => note.id)), ['b', 'a']);
});

test('versions keep a snapshot per accepted write within the history days', async () => {
  await push([wireNote({ id: 'a', title: 't1', updatedAt: '2024-01-01T00:00:00.000Z' })]);
  await controlCall(service, 'POST', '/clock', { advanceMs: 5 * 24 * 3600 * 1000 });
  ({ access_token: token } = await controlCall(service, 'POST', '/sessions', { email: 'ann@example.test' }));
  await push([wireNote({ id: 'a', title: 't2', tags: ['x'], updatedAt: '2024-01-02T00:00:00.000Z', serverRevision: 1, baseRevision: 1 })]);
  const versions = () => serviceCall(service, 'GET', '/v1/notes/a/versions', { token });
  assert.deepEqual((await versions()).json, {
    enabled: true,
    history_days: 30,
    versions: [
      { id: 'v2', snapshot: { title: 't2', body: '', tags: ['x'], tasks: [] }, client_updated_at: '2024-01-02T00:00:00.000Z' },
      { id: 'v1', snapshot: { title: 't1', body: '', tags: [], tasks: [] }, client_updated_at: '2024-01-01T00:00:00.000Z' },
    ],
  });
  await controlCall(service, 'POST', '/users', { email: 'ann@example.test', historyDays: 3 });
  assert.deepEqual((await versions()).json.versions.map((v) => v.id), ['v2']);
  await controlCall(service, 'POST', '/users', { email: 'ann@example.test', versionsEnabled: false });
  assert.deepEqual((await versions()).json, { enabled: false, history_days: 3, versions: [] });
});
