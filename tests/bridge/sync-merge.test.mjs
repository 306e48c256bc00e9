// Merging pulled changes into local notes: freshness, deletions, expiry, and the protection of local
// work during a sync run.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createWorld, plain, START_TIME, VERSION } from './harness.mjs';

const DAY = 86400000;
const at = (offset) => new Date(START_TIME + offset).toISOString();
const T0 = at(-60000);
const T1 = at(-30000);

const page = await createWorld().openPage();
const call = (name) => (...args) => plain(page.internal(name)(...args));
const noteFreshnessCompare = call('noteFreshnessCompare');
const remoteDeletionWins = call('remoteDeletionWins');
const mergeRemoteNotes = call('mergeRemoteNotes');
const normalizeNote = call('normalizeNote');

function note(fields) {
  return normalizeNote(Object.assign({ id: 'n1', title: 'local', body: 'local body', createdAt: T0, updatedAt: T0 }, fields));
}

test('noteFreshnessCompare: revision first, then change time, else a tie', () => {
  const cases = [
    [{ serverRevision: 3 }, { serverRevision: 2 }, 1],
    [{ serverRevision: 2 }, { serverRevision: 3 }, -1],
    [{ serverRevision: 2, updatedAt: T0 }, { serverRevision: 1, updatedAt: T1 }, 1],
    [{ serverRevision: '5' }, { serverRevision: 4 }, 1],
    [{}, { serverRevision: 0 }, 0],
    [{ serverRevision: 1, updatedAt: T1 }, { serverRevision: 1, updatedAt: T0 }, 1],
    [{ serverRevision: 1, updatedAt: T0 }, { serverRevision: 1, updatedAt: T1 }, -1],
    [{ updatedAt: 'not a time' }, {}, 0],
    [{ updatedAt: 'not a time' }, { updatedAt: T0 }, -1],
    [{ serverRevision: 4, updatedAt: T0 }, { serverRevision: 4, updatedAt: T0 }, 0],
    [{ serverRevision: 'x' }, { serverRevision: 0 }, 0],
  ];
  for (const [left, right, expected] of cases) {
    assert.equal(noteFreshnessCompare(left, right), expected, `${JSON.stringify(left)} vs ${JSON.stringify(right)}`);
  }
  assert.equal(page.internal('noteIsAtLeastAsFresh')({ serverRevision: 1 }, { serverRevision: 1 }), true);
  assert.equal(page.internal('noteIsAtLeastAsFresh')({ serverRevision: 1 }, { serverRevision: 2 }), false);
});

test('remoteDeletionWins: a deletion at least as fresh beats a live note, nothing else does', () => {
  const live = { serverRevision: 2, updatedAt: T0, deletedAt: null };
  const deleted = (fields) => Object.assign({ serverRevision: 2, updatedAt: T0, deletedAt: T0 }, fields);
  const cases = [
    [deleted({}), live, true],
    [deleted({ serverRevision: 3 }), live, true],
    [deleted({ updatedAt: T1 }), live, true],
    [deleted({ serverRevision: 1 }), live, false],
    [deleted({ updatedAt: at(-90000) }), live, false],
    [deleted({}), deleted({}), false],
    [live, live, false],
    [live, deleted({}), false],
    [undefined, live, false],
    [deleted({}), undefined, false],
  ];
  for (const [incoming, existing, expected] of cases) {
    assert.equal(remoteDeletionWins(incoming, existing), expected, `${JSON.stringify(incoming)} over ${JSON.stringify(existing)}`);
  }
});

test('every outcome of the merge for a note on both sides', () => {
  const cases = [
    {
      name: 'a deletion older than the retention removes the note, however fresh the local copy',
      local: { serverRevision: 9, updatedAt: T1 },
      change: { serverRevision: 2, deletedAt: at(-8 * DAY), updatedAt: at(-8 * DAY) },
      kept: null,
    },
    { name: 'the change has the higher revision', local: { serverRevision: 2, updatedAt: T1 }, change: { serverRevision: 3, updatedAt: T0 }, kept: 'change' },
    { name: 'the local note has the higher revision', local: { serverRevision: 4, updatedAt: T0 }, change: { serverRevision: 3, updatedAt: T1 }, kept: 'local' },
    { name: 'equal revisions, the change is later', local: { serverRevision: 3, updatedAt: T0 }, change: { serverRevision: 3, updatedAt: T1 }, kept: 'change' },
    { name: 'equal revisions, the local note is later', local: { serverRevision: 3, updatedAt: T1 }, change: { serverRevision: 3, updatedAt: T0 }, kept: 'local' },
    {
      name: 'full tie, the local note deleted and the change not: the deletion stands',
      local: { serverRevision: 3, updatedAt: T0, deletedAt: T0, archived: true },
      change: { serverRevision: 3, updatedAt: T0, deletedAt: null },
      kept: 'local',
    },
    { name: 'full tie, both live', local: { serverRevision: 3, updatedAt: T0 }, change: { serverRevision: 3, updatedAt: T0 }, kept: 'change' },
    {
      name: 'full tie, the change deleted',
      local: { serverRevision: 3, updatedAt: T0 },
      change: { serverRevision: 3, updatedAt: T0, deletedAt: T0, archived: true },
      kept: 'change',
    },
    {
      name: 'full tie, both deleted',
      local: { serverRevision: 3, updatedAt: T0, deletedAt: T0 },
      change: { serverRevision: 3, updatedAt: T0, deletedAt: T1 },
      kept: 'change',
    },
    {
      name: 'a change without deletedAt restores a locally deleted note when it is fresher',
      local: { serverRevision: 3, updatedAt: T0, deletedAt: T0, archived: true },
      change: { serverRevision: 4, updatedAt: T0, archived: false },
      kept: 'change',
      deletedAt: null,
    },
    {
      name: 'a deletion of six days ago is kept as a deleted note',
      local: { serverRevision: 3, updatedAt: T0 },
      change: { serverRevision: 4, updatedAt: T0, deletedAt: at(-6 * DAY) },
      kept: 'change',
      deletedAt: at(-6 * DAY),
    },
  ];
  for (const item of cases) {
    const local = note(Object.assign({ title: 'local' }, item.local));
    const change = Object.assign({ id: 'n1', title: 'remote' }, item.change);
    const merged = mergeRemoteNotes([local], [change], 7);
    if (item.kept === null) {
      assert.deepEqual(merged, [], item.name);
      continue;
    }
    assert.equal(merged.length, 1, item.name);
    assert.equal(merged[0].title, item.kept === 'change' ? 'remote' : 'local', item.name);
    if ('deletedAt' in item) assert.equal(merged[0].deletedAt, item.deletedAt, item.name);
  }
});

test('expiry of pulled deletions: seven days and one millisecond, never an unreadable time, at least one day', () => {
  const cases = [
    { deletedAt: at(-7 * DAY - 1), retention: 7, removed: true },
    { deletedAt: at(-7 * DAY), retention: 7, removed: false },
    { deletedAt: at(-6 * DAY), retention: 7, removed: false },
    { deletedAt: 'yesterday-ish', retention: 7, removed: false },
    { deletedAt: at(-DAY - 1), retention: 0, removed: true },
    { deletedAt: at(-DAY + 1), retention: -5, removed: false },
  ];
  for (const item of cases) {
    const merged = mergeRemoteNotes([note({ serverRevision: 1 })], [{ id: 'n1', serverRevision: 2, deletedAt: item.deletedAt }], item.retention);
    assert.equal(merged.length === 0, item.removed, JSON.stringify(item));
  }
  // An expired deletion of a note this client never had adds nothing.
  assert.deepEqual(mergeRemoteNotes([], [{ id: 'gone', serverRevision: 5, deletedAt: at(-30 * DAY) }], 7), []);
});

test('a fresh bare deletion of a note this client never had (or deleted for good) adds no blank note', () => {
  assert.deepEqual(mergeRemoteNotes([], [{ id: 'gone', serverRevision: 5, deletedAt: at(-DAY / 2) }], 7), []);
  // A note archived on another device carries its text and does arrive in the archive here.
  const archived = mergeRemoteNotes([], [{ id: 'kept', title: 'old idea', body: 'text', archived: true, serverRevision: 6, deletedAt: at(-DAY / 2) }], 7);
  assert.deepEqual(archived.map((item) => [item.id, item.body, item.archived]), [['kept', 'text', true]]);
  // A note this client has still takes the deletion.
  const [local] = mergeRemoteNotes([note({ id: 'n1', serverRevision: 1 })], [{ id: 'n1', serverRevision: 2, deletedAt: at(-DAY / 2) }], 7);
  assert.ok(local.deletedAt);
});

test('the merged list keeps local order, appends new notes in order received, and fills missing keys locally', () => {
  const local = [note({ id: 'a', serverRevision: 1 }), note({ id: 'b', serverRevision: 1, tags: ['keep'], pinned: true })];
  const changes = [
    { id: 'new-2', title: 'second new', serverRevision: 7 },
    { id: 'b', title: 'b remote', serverRevision: 2, baseRevision: 99, suggestedSpaceId: 'work', suggestionReason: 'looks like work' },
    { id: 'new-1', title: 'first new', serverRevision: 8 },
    null,
    { title: 'no id' },
  ];
  const merged = mergeRemoteNotes(local, changes, 7);
  assert.deepEqual(merged.map((item) => item.id), ['a', 'b', 'new-2', 'new-1']);
  const b = merged[1];
  assert.equal(b.title, 'b remote');
  assert.deepEqual(b.tags, ['keep']);
  assert.equal(b.pinned, true);
  assert.equal(b.body, 'local body');
  assert.equal(b.serverRevision, 2);
  assert.equal(b.baseRevision, 2, 'the pulled baseRevision is ignored');
  assert.equal(b.suggestedSpaceId, 'work');
  assert.equal(b.suggestionReason, 'looks like work');
  assert.equal(merged[2].baseRevision, 7);
  assert.equal(Object.getPrototypeOf(page.internal('mergeRemoteNotes')([], [JSON.parse('{"id":"p","__proto__":{"x":1}}')], 7)[0]),
    Object.getPrototypeOf(page.internal('normalizeNote')({})));
});

test('a pulled deletion that expired removes a note in the middle; later changes re-add it at the end', () => {
  const local = [note({ id: 'a' }), note({ id: 'b' }), note({ id: 'c' })];
  const merged = mergeRemoteNotes(local, [
    { id: 'b', serverRevision: 3, deletedAt: at(-10 * DAY) },
    { id: 'b', serverRevision: 4, title: 'back again' },
  ], 7);
  assert.deepEqual(merged.map((item) => item.id), ['a', 'c', 'b']);
});

// The run-level merge: a fresh store, the run's own pushes and the notes as the run last saw them.
function runMerge({ notes, pending = [], changes, sent = [], seen = [], finalMerge }) {
  const store = page.internal('normalizeStore')({ clientVersion: VERSION, notes, notePendingSync: Object.fromEntries(pending.map((id) => [id, true])) });
  const run = page.internal('createRun')(null);
  for (const record of sent) run.sent.set(record.id, { text: '', note: record });
  page.internal('rememberRunNotes')(run, seen);
  return plain(page.internal('mergeIntoStore')(store, changes, run, finalMerge));
}

test('local work survives the merges of a run', () => {
  const edited = note({ id: 'n1', title: 'typed during the run', serverRevision: 2, updatedAt: T1 });
  const pushed = note({ id: 'n1', title: 'as pushed', serverRevision: 2, updatedAt: T0 });
  const echo = { id: 'n1', title: 'as pushed', body: 'local body', updatedAt: T0, serverRevision: 5 };
  const foreign = { id: 'n1', title: 'from another device', updatedAt: T0, serverRevision: 5 };
  const cases = [
    {
      name: 'an unpushed edit is not replaced by a fresher copy in a pull from the start',
      args: { notes: [edited], pending: ['n1'], changes: [foreign], finalMerge: false },
      title: 'typed during the run',
      revisions: [2, 2],
    },
    {
      name: 'an unpushed edit is rebased on the revision of the run\'s own push when the pull brings it back',
      args: { notes: [edited], pending: ['n1'], changes: [echo], sent: [pushed], finalMerge: false },
      title: 'typed during the run',
      revisions: [5, 5],
    },
    {
      name: 'an unpushed edit is not replaced by a deletion either',
      args: { notes: [edited], pending: ['n1'], changes: [Object.assign({}, foreign, { deletedAt: T1 })], finalMerge: true },
      title: 'typed during the run',
    },
    {
      name: 'an unpushed edit is put back after an expired deletion',
      args: { notes: [note({ id: 'x' }), edited], pending: ['n1'], changes: [{ id: 'n1', serverRevision: 9, deletedAt: at(-9 * DAY) }], finalMerge: true },
      title: 'typed during the run',
      order: ['x', 'n1'],
    },
    {
      name: 'a pulled copy with the same content is taken, with its revision',
      args: { notes: [pushed], pending: ['n1'], changes: [echo], sent: [pushed], finalMerge: true },
      title: 'as pushed',
      revisions: [5, 5],
    },
    {
      name: 'a note edited during the run and already pushed keeps its copy in the final merge',
      args: { notes: [edited], changes: [foreign], finalMerge: true },
      title: 'typed during the run',
    },
    {
      name: 'but not against a deletion at least as fresh',
      args: { notes: [edited], changes: [Object.assign({}, foreign, { deletedAt: T1 })], finalMerge: true },
      title: 'from another device',
    },
    {
      name: 'and in a pull from the start only the fresher copy counts',
      args: { notes: [edited], changes: [foreign], finalMerge: false },
      title: 'from another device',
    },
    {
      name: 'an edited note whose deletion expired is put back in the final merge',
      args: { notes: [edited, note({ id: 'z' })], changes: [{ id: 'n1', serverRevision: 9, deletedAt: at(-9 * DAY) }], finalMerge: true },
      title: 'typed during the run',
      order: ['z', 'n1'],
    },
    {
      name: 'a note neither pending nor edited during the run takes the fresher copy',
      args: { notes: [pushed], changes: [foreign], finalMerge: true },
      title: 'from another device',
    },
  ];
  for (const item of cases) {
    // The run last saw the note as it was pushed; "typed during the run" came after that.
    const merged = runMerge(Object.assign({ seen: [pushed] }, item.args));
    const result = merged.find((entry) => entry.id === 'n1');
    assert.equal(result.title, item.title, item.name);
    if (item.revisions) assert.deepEqual([result.serverRevision, result.baseRevision], item.revisions, item.name);
    if (item.order) assert.deepEqual(merged.map((entry) => entry.id), item.order, item.name);
  }
});

test('edited during the run is told by content the run saw, not by change times from other clocks', () => {
  const ahead = at(3600000);
  const seen = note({ id: 'n1', title: 'as the run saw it', serverRevision: 3, updatedAt: ahead });
  const newer = { id: 'n1', title: 'newer from the other device', serverRevision: 4, updatedAt: at(3660000) };
  const cases = [
    { name: 'a pulled note stamped ahead of this clock and untouched takes the newer revision',
      notes: [seen], seen: [seen], title: 'newer from the other device' },
    { name: 'the same note typed in meanwhile keeps the typed text',
      notes: [Object.assign({}, seen, { title: 'typed' })], seen: [seen], title: 'typed' },
    { name: 'a note the run never saw and nobody marked takes the newer revision',
      notes: [seen], seen: [], title: 'newer from the other device' },
    { name: 'a note stamped in the past yet changed since the run saw it keeps its text',
      notes: [Object.assign({}, seen, { title: 'typed', updatedAt: T0 })], seen: [seen], title: 'typed' },
  ];
  for (const item of cases) {
    const merged = runMerge({ notes: item.notes, seen: item.seen, changes: [newer], finalMerge: true });
    assert.equal(merged[0].title, item.title, item.name);
  }
});
