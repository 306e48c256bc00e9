// A stored file that did not open at an earlier start (its key was not at hand, say a locked keyring) was kept aside
// by the host while the page began afresh; once it opens again, the start-up import brings its notes back beside
// those written in between, note by note, and the host retires the copy.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createWorld, plain, VERSION } from './harness.mjs';

const KEPT = 'store.unopened-2026-12-20T09-00-00Z.json';
const SESSION = { accessToken: 'access-kept', refreshToken: 'refresh-kept', expiresAt: 1, user: { email: 'u@example.org' }, expired: false, authError: '' };

function note(id, updatedAt, fields = {}) {
  return Object.assign({ id, title: 'T ' + id, body: 'body ' + id, createdAt: '2026-01-01T00:00:00.000Z', updatedAt }, fields);
}

function documentText(fields) {
  return JSON.stringify(Object.assign({ clientVersion: VERSION }, fields));
}

const ids = (store) => plain(store.notes.map((item) => item.id)).sort();
const writes = (world) => world.host.callsOf('write_app_store');

// What the user had before the keyring was locked: signed in, a category of their own, an unpushed edit.
const keptText = documentText({
  saveCounter: 40,
  theme: 'light',
  auth: SESSION,
  spaces: [{ id: 'uncategorized', name: 'Без категории' }, { id: 'space-travel', name: 'Поездки' }],
  notes: [
    note('trip', '2026-12-19T10:00:00.000Z', { spaceId: 'space-travel' }),
    note('shared', '2026-12-19T11:00:00.000Z', { body: 'kept edit' }),
    note('old', '2026-12-01T10:00:00.000Z'),
  ],
  notePendingSync: { trip: true },
});

// What the page wrote while the copy did not open: a fresh store with a new note.
const currentText = (fields = {}) => documentText(Object.assign({
  saveCounter: 3,
  notes: [note('welcome', '2026-12-21T08:00:00.000Z'), note('written-meanwhile', '2026-12-21T09:00:00.000Z')],
  notePendingSync: { 'written-meanwhile': true },
}, fields));

test('a kept copy that opens again: the notes of both documents come back, and the host retires the copy', async () => {
  const world = createWorld({ protectedStore: currentText(), keptStores: [[KEPT, keptText]] });
  const page = await world.openPage();
  const store = page.internal('getStore')();
  assert.deepEqual(ids(store), ['old', 'shared', 'trip', 'welcome', 'written-meanwhile']);
  // The kept copy was saved more often: its settings and session stand; the note written meanwhile still waits.
  assert.equal(store.theme, 'light');
  assert.equal(store.auth.accessToken, 'access-kept');
  assert.deepEqual(plain(store.notePendingSync), { trip: true, 'written-meanwhile': true });
  assert.equal(store.notes.find((item) => item.id === 'trip').spaceId, 'space-travel');
  assert.ok(store.saveCounter > 40, 'newer than both copies');

  const sent = writes(world);
  assert.equal(sent.length, 1, 'one whole write at the import');
  assert.deepEqual(sent[0].parts.kept, [KEPT]);
  assert.deepEqual(world.host.retired, [KEPT]);
  assert.deepEqual(ids(JSON.parse(world.host.protectedText)), ids(store));

  // A later page (the quick window, or the next start) finds nothing more to take.
  const later = await world.openPage('quick');
  assert.deepEqual(ids(later.internal('getStore')()), ids(store));
  assert.equal(writes(world).length, 1);
});

test('the document saved more often gives everything but the notes, whichever it is', async () => {
  const world = createWorld({
    protectedStore: currentText({ saveCounter: 90, theme: 'dark' }),
    keptStores: [[KEPT, keptText]],
  });
  const page = await world.openPage();
  const store = page.internal('getStore')();
  assert.equal(store.theme, 'dark');
  assert.equal(store.auth, null);
  assert.deepEqual(ids(store), ['old', 'shared', 'trip', 'welcome', 'written-meanwhile']);
  // The kept copy's category comes along, so its note keeps it, and the service hears of it.
  assert.equal(store.notes.find((item) => item.id === 'trip').spaceId, 'space-travel');
  assert.equal(store.settingsDirty, true);
  assert.equal(store.settingsPending.spaces, true);
});

test('a note in both documents is taken as its later change left it', async () => {
  for (const [currentUpdate, expected] of [['2026-12-21T09:30:00.000Z', 'edit meanwhile'], ['2026-12-18T09:30:00.000Z', 'kept edit']]) {
    const world = createWorld({
      protectedStore: currentText({ notes: [note('shared', currentUpdate, { body: 'edit meanwhile' })] }),
      keptStores: [[KEPT, keptText]],
    });
    const page = await world.openPage();
    const shared = page.internal('getStore')().notes.filter((item) => item.id === 'shared');
    assert.equal(shared.length, 1);
    assert.equal(shared[0].body, expected, currentUpdate);
  }
});

test('when the current store did not open either, the kept copy is taken as it is', async () => {
  const world = createWorld({ keptStores: [[KEPT, keptText]] });
  world.host.handle('read_app_store', (args) => ({ revision: 0, text: null, kept: args.kept ? [[KEPT, keptText]] : undefined }));
  const page = await world.openPage();
  const store = page.internal('getStore')();
  assert.deepEqual(ids(store), ['old', 'shared', 'trip']);
  assert.equal(store.auth.accessToken, 'access-kept');
  assert.deepEqual(writes(world)[0].parts.kept, [KEPT]);
});

test('a kept copy stays offered when the write that takes it fails, and one that is no document is left alone', async () => {
  const world = createWorld({ protectedStore: currentText(), keptStores: [['store.unopened-x.json', 'not json'], [KEPT, keptText]] });
  world.host.handle('write_app_store', () => {
    throw 'No space left on device (os error 28)';
  });
  const page = await world.openPage();
  assert.deepEqual(ids(page.internal('getStore')()), ['old', 'shared', 'trip', 'welcome', 'written-meanwhile'],
    'the page works with the notes meanwhile');
  assert.deepEqual(writes(world)[0].parts.kept, [KEPT]);
  assert.deepEqual(world.host.keptStores.map(([name]) => name), ['store.unopened-x.json', KEPT]);
  assert.deepEqual(world.host.retired, []);
});

test('merging keeps deleted categories deleted and takes identifiers as plain keys', async () => {
  const page = await createWorld().openPage();
  const normalizeStore = page.internal('normalizeStore');
  const mergeKeptDocument = page.internal('mergeKeptDocument');
  const current = normalizeStore({
    saveCounter: 5,
    spaces: [{ id: 'uncategorized', name: 'Без категории' }, { id: 'space-a', name: 'A' }],
    spaceDeletedAt: { 'space-b': '2026-12-21T00:00:00.000Z' },
    notes: [note('__proto__', '2026-12-21T00:00:00.000Z')],
    notePendingSync: { ['__proto__']: true },
  });
  const kept = normalizeStore({
    saveCounter: 2,
    spaces: [{ id: 'uncategorized', name: 'Без категории' }, { id: 'space-b', name: 'B' }, { id: '__proto__', name: 'P' }],
    notes: [note('n', '2026-12-19T00:00:00.000Z', { spaceId: 'space-b' })],
    notePendingSync: { n: true },
  });
  const merged = normalizeStore(mergeKeptDocument(current, kept));
  assert.deepEqual(plain(merged.spaces.map((space) => space.id)), ['uncategorized', 'space-a', '__proto__']);
  assert.equal(merged.notes.find((item) => item.id === 'n').spaceId, 'uncategorized');
  assert.deepEqual(plain(Object.keys(merged.notePendingSync).sort()), ['__proto__', 'n']);
  assert.equal(merged.saveCounter, 5);
});
