// The two-device runs behind sync-convergence-property.test.mjs: the actions fast-check draws from
// (actionArb), one run of them against the held service (runActions) and the checks (problems).
import assert from 'node:assert/strict';
import fc from 'fast-check';
import { createWorld, plain } from './harness.mjs';
import { heldService } from './held-service.mjs';
import { settledProblems } from './convergence-run.mjs';

const EMAIL = 'two-devices@example.test';
const START = Date.parse('2026-03-02T10:00:00.000Z');

// ---------------------------------------------------------------------------------------------
// The actions fast-check draws from.

const device = fc.constantFrom(0, 1);
const pick = fc.nat({ max: 15 });
// How far B's clock is off A's: mostly not at all, else by up to a few minutes either way.
export const skewArb = fc.oneof(fc.constant(0), fc.integer({ min: -300000, max: 300000 }));
export const actionArb = fc.oneof(
  { weight: 3, arbitrary: fc.record({ kind: fc.constant('create'), device }) },
  { weight: 4, arbitrary: fc.record({ kind: fc.constant('edit'), device, pick }) },
  { weight: 2, arbitrary: fc.record({ kind: fc.constant('move'), device, pick, space: pick }) },
  { weight: 2, arbitrary: fc.record({ kind: fc.constant('archive'), device, pick }) },
  { weight: 2, arbitrary: fc.record({ kind: fc.constant('restore'), device, pick }) },
  { weight: 1, arbitrary: fc.record({ kind: fc.constant('delete'), device, pick }) },
  { weight: 1, arbitrary: fc.record({ kind: fc.constant('addCategory'), device }) },
  { weight: 1, arbitrary: fc.record({ kind: fc.constant('dropCategory'), device, pick, notes: fc.constantFrom('move', 'archive') }) },
  { weight: 3, arbitrary: fc.record({ kind: fc.constant('sync'), device, full: fc.boolean() }) },
  { weight: 1, arbitrary: fc.record({ kind: fc.constant('offline'), device, on: fc.boolean() }) },
  { weight: 1, arbitrary: fc.record({ kind: fc.constant('expire'), device }) },
  { weight: 2, arbitrary: fc.record({ kind: fc.constant('quick'), what: fc.constantFrom('capture', 'sync', 'sync') }) },
  { weight: 8, arbitrary: fc.record({ kind: fc.constant('deliver'), device, pick, how: fc.constantFrom('release', 'release', 'release', 'arrive', 'lose', 'refuse') }) },
  { weight: 2, arbitrary: fc.record({ kind: fc.constant('wait'), ms: fc.constantFrom(10, 400, 1000, 5000) }) },
);

// ---------------------------------------------------------------------------------------------
// One run: two devices, the held service, the actions, calm weather, then the checks.

const snapshotOf = (note) => ({
  title: note.title, body: note.body, spaceId: note.spaceId, archived: note.archived === true, deleted: Boolean(note.deletedAt),
});
// A note as one change left it: what a push of it must carry.
const changeOf = (note) => Object.assign(snapshotOf(note), { updatedAt: note.updatedAt });
const sameSnapshot = (x, y) => JSON.stringify(x) === JSON.stringify(y);

class Device {
  constructor(name, world, page, link, run) {
    Object.assign(this, { name, world, page, link, run });
    this.ops = [];
    this.pushes = [];
    this.running = new Set();
    link.onArrival = (request) => this.arrived(request);
  }

  store() {
    return plain(this.page.internal('getStore')());
  }

  // The pushes the service acted on, with the number of local changes made before the page sent them.
  arrived(request) {
    const what = `${this.name}:   the service answers ${request.method} ${request.path} with ${request.reply.status}`;
    if (request.path !== '/v1/sync/push' || request.reply.status !== 200) {
      this.run.lines.push(what);
      return;
    }
    const results = JSON.parse(request.reply.body).results;
    const records = JSON.parse(request.args.body).notes.map((note, position) => ({
      id: note.id, change: changeOf(note), status: results[position].status,
    }));
    this.pushes.push({ records });
    this.run.lines.push(`${what}: ${records.map((record) => `${record.id.slice(0, 8)} ${record.status}`).join(', ')}`);
  }

  // A local change of a note (`before`: the note as it was, none for a new one); one that left the
  // note exactly as it was changes nothing.
  record(noteId, before, page = this.page) {
    const note = plain(page.internal('getStore')()).notes.find((item) => item.id === noteId);
    if (!note || (before && JSON.stringify(note) === JSON.stringify(before))) return;
    this.ops.push({ noteId, change: changeOf(note), index: this.ops.length, seq: this.run.nextSeq() });
  }

  // An operation that waits for the network runs on while other actions go on.
  start(promise) {
    const tracked = Promise.resolve(promise).catch(() => undefined).finally(() => this.running.delete(tracked));
    this.running.add(tracked);
  }

  busy() {
    return this.link.queue.length > 0 || this.running.size > 0 ||
      [this.page, this.quick].some((page) => page && Boolean(page.internal('syncInFlight')));
  }
}

// Each device signs in on its own; B's clock runs `skew` ms ahead of A's (behind when negative), and the
// service keeps A's time.
async function twoDevices(policy, skew) {
  const service = heldService({ conflictPolicy: policy, pageSize: 3 });
  service.setNow(START);
  const run = { seq: 0, nextSeq: () => (run.seq += 1), deletions: [], created: new Set(['ideas', 'work']), token: 0, lines: [] };
  const devices = [];
  for (const [name, offset] of [['A', 0], ['B', skew]]) {
    const world = createWorld({ now: START + offset });
    const link = service.connect(world);
    // A renewed session starts the realtime connection: its stream stays open, with nothing to say.
    world.host.handle('stream_events', () => new Promise(() => {}));
    const page = await world.openPage();
    const tokens = service.signIn(EMAIL);
    const store = page.internal('getStore')();
    store.auth = { accessToken: tokens.access_token, refreshToken: tokens.refresh_token, expiresAt: tokens.expires_at, user: tokens.user, expired: false, authError: '' };
    store.authChoiceCompleted = true;
    page.internal('saveStore')(store);
    const made = new Device(name, world, page, link, run);
    // A's quick-capture window is open all along: a second page with its own sync engine on the same store.
    if (name === 'A') made.quick = await world.openPage('quick');
    devices.push(made);
  }
  return { service, devices, run };
}

async function settleAll(devices) {
  for (let round = 0; round < 3; round += 1) {
    for (const each of devices) await each.world.settle();
  }
}

async function advanceAll(service, devices, ms) {
  for (const each of devices) await each.world.clock.advance(ms);
  service.setNow(devices[0].world.clock.now());
  await settleAll(devices);
}

const liveNotes = (store) => store.notes.filter((note) => !note.archived && !note.deletedAt);
const archivedNotes = (store) => store.notes.filter((note) => note.archived || note.deletedAt);
const chosen = (list, index) => (list.length === 0 ? null : list[index % list.length]);

async function act(action, context) {
  const { devices, service, run } = context;
  const target = devices[action.device ?? 0];
  const korvanel = target.page.korvanel;
  const store = target.store();
  const log = (text) => run.lines.push(`${target.name}: ${text}`);
  switch (action.kind) {
    case 'create': {
      run.token += 1;
      const saved = plain(await korvanel.createNote({ title: `T${run.token}`, body: `body ${target.name}${run.token}` }));
      log(`create ${saved.notes[0].id.slice(0, 8)}`);
      target.record(saved.notes[0].id);
      break;
    }
    case 'edit':
    case 'move':
    case 'archive': {
      const note = chosen(liveNotes(store), action.pick);
      if (!note) break;
      if (action.kind === 'edit') {
        run.token += 1;
        log(`edit ${note.id.slice(0, 8)} to T${run.token}`);
        await korvanel.updateNote(note.id, { title: `T${run.token}`, body: `body ${target.name}${run.token}` });
      } else if (action.kind === 'move') {
        const space = chosen(store.spaces, action.space);
        log(`move ${note.id.slice(0, 8)} to ${space.id}`);
        await korvanel.updateNote(note.id, { spaceId: space.id });
      } else {
        log(`archive ${note.id.slice(0, 8)}`);
        await korvanel.archiveNote(note.id);
      }
      target.record(note.id, note);
      break;
    }
    case 'restore': {
      const note = chosen(archivedNotes(store), action.pick);
      if (!note) break;
      log(`restore ${note.id.slice(0, 8)}`);
      await korvanel.restoreNote(note.id);
      target.record(note.id, note);
      break;
    }
    case 'delete': {
      // Offered for notes in the archive; the local copy goes once the service has confirmed it.
      const note = chosen(archivedNotes(store), action.pick);
      if (!note) break;
      log(`delete for good ${note.id.slice(0, 8)}`);
      target.start(korvanel.deleteNotePermanent(note.id).then(() => run.deletions.push({ noteId: note.id, seq: run.nextSeq() })));
      break;
    }
    case 'addCategory': {
      run.token += 1;
      const id = `space-${target.name}${run.token}`;
      run.created.add(id);
      log(`add category ${id}`);
      target.start(korvanel.updateSettings({ spaces: store.spaces.concat([{ id, name: `C${run.token}`, accent: '#4d78e8', icon: 'folder' }]) }));
      break;
    }
    case 'dropCategory': {
      const space = chosen(store.spaces.filter((item) => item.id !== 'uncategorized'), action.pick);
      if (!space) break;
      log(`delete category ${space.id}, its notes ${action.notes === 'move' ? 'moved' : 'archived'}`);
      // As the workspace does it: the category's notes go first, then the category.
      const inside = store.notes.filter((note) => note.spaceId === space.id && (action.notes === 'move' || !note.archived && !note.deletedAt));
      await (action.notes === 'move' ? korvanel.moveNotesFromSpaces([space.id], 'uncategorized') : korvanel.archiveNotesFromSpaces([space.id]));
      for (const note of inside) target.record(note.id, note);
      target.start(korvanel.updateSettings({ spaces: target.store().spaces.filter((item) => item.id !== space.id) }));
      break;
    }
    case 'sync':
      log(`sync${action.full ? ' from the start' : ''}`);
      target.start(korvanel.syncNow({ forceFullPull: action.full }));
      break;
    case 'offline':
      log(action.on ? 'offline' : 'online');
      target.link.offline = action.on;
      break;
    case 'quick': {
      const quick = devices[0].quick;
      if (action.what === 'sync') {
        run.lines.push('A quick: sync');
        devices[0].start(quick.korvanel.syncNow());
        break;
      }
      run.token += 1;
      const saved = plain(await quick.korvanel.saveQuickCapture({ title: `Q${run.token}`, body: `quick ${run.token}` }));
      run.lines.push(`A quick: capture ${saved.notes[0].id.slice(0, 8)}`);
      devices[0].record(saved.notes[0].id, undefined, quick);
      break;
    }
    case 'expire':
      // The service forgets the access token: the next request is refused and the page refreshes it.
      log('access token expires');
      service.model.accessTokens.delete(store.auth.accessToken);
      break;
    case 'deliver': {
      const request = chosen(target.link.queue, action.pick);
      if (!request) break;
      // A lost refresh reply would leave the page with a refresh token the service has rotated away,
      // which ends the session for good: that is the service's rule, not the sync's, so a refresh
      // is only ever refused before it arrives.
      const how = request.path === '/v1/auth/refresh' && action.how === 'lose' ? 'refuse' : action.how;
      log(`${how} ${request.method} ${request.path}${request.reply ? ' (arrived)' : ''}`);
      target.link[how](request);
      break;
    }
    case 'wait':
      run.lines.push(`wait ${action.ms} ms`);
      await advanceAll(service, devices, action.ms);
      break;
    default:
      throw new Error(`unknown action ${action.kind}`);
  }
  await settleAll(devices);
}

// Every held request answered in the order sent, timers run, until neither device has work left.
async function drain(context) {
  const { devices, service } = context;
  for (let round = 0; round < 200; round += 1) {
    await settleAll(devices);
    const waiting = devices.find((each) => each.link.queue.length > 0);
    if (waiting) {
      waiting.link.release(waiting.link.queue[0]);
      continue;
    }
    if (!devices.some((each) => each.busy()) && !devices.some((each) => each.world.clock.pending().length > 0)) return;
    await advanceAll(service, devices, 2000);
  }
  throw new Error('the devices never went quiet');
}

// Calm weather: both online, then full syncs in turn.
async function calm(context) {
  for (const each of context.devices) each.link.offline = false;
  await drain(context);
  for (let round = 0; round < 3; round += 1) {
    for (const each of context.devices) {
      each.start(each.page.korvanel.syncNow({ forceFullPull: true }));
      await drain(context);
    }
  }
}

const comparable = (note) => {
  const { baseRevision, ...rest } = note;
  void baseRevision;
  return rest;
};

export function problemsOf(context, policy) {
  const { devices, service, run } = context;
  const problems = [];
  const [a, b] = devices.map((each) => each.store());
  const user = service.user(EMAIL);
  const tombstones = new Set(Object.keys(a.spaceDeletedAt));
  const spaceIds = new Set(a.spaces.map((space) => space.id));
  // A record in a category deleted meanwhile reads as uncategorised on every device.
  const shown = (note) => (spaceIds.has(note.spaceId) ? note.spaceId : 'uncategorized');
  const stored = new Map([...user.notes.values()].map((record) => [record.content.id, record]));
  const ids = new Set([...a.notes, ...b.notes].map((note) => note.id));
  for (const record of stored.values()) if (!record.removed) ids.add(record.content.id);
  for (const id of ids) {
    const [noteA, noteB] = [a, b].map((store) => store.notes.find((note) => note.id === id));
    const record = stored.get(id);
    if (record && !record.removed) {
      if (!noteA || !noteB) {
        problems.push(`note ${id} is on the service but missing on ${noteA ? 'B' : 'A'}`);
        continue;
      }
      try {
        assert.deepStrictEqual(comparable(noteA), comparable(noteB));
      } catch {
        problems.push(`note ${id} differs:\n  A ${JSON.stringify(noteA)}\n  B ${JSON.stringify(noteB)}`);
      }
      const remote = Object.assign(snapshotOf(record.content), { spaceId: shown(record.content) });
      if (!sameSnapshot(snapshotOf(noteA), remote) || noteA.serverRevision !== record.serverRevision) {
        problems.push(`note ${id} differs from the service: ${JSON.stringify(snapshotOf(noteA))} r${noteA.serverRevision} / ${JSON.stringify(remote)} r${record.serverRevision}`);
      }
    } else {
      // Deleted for good on the service (or never there): a device may still show the deletion it
      // pulled, in its archive until the retention ends, but nothing else.
      for (const [name, note] of [['A', noteA], ['B', noteB]]) {
        if (note && !(record && note.deletedAt && note.serverRevision === record.serverRevision)) {
          problems.push(`${name} holds note ${id}, which the service ${record ? 'deleted for good' : 'never had'}: ${JSON.stringify(note)}`);
        }
      }
    }
  }
  problems.push(...settledProblems(a, b));
  const quick = plain(devices[0].quick.internal('getStore')());
  if (JSON.stringify(quick.notes) !== JSON.stringify(a.notes) || JSON.stringify(quick.notePendingSync) !== JSON.stringify(a.notePendingSync)) {
    problems.push(`A's quick page holds other notes than its main page:\n  quick ${JSON.stringify(quick.notes)}\n  main ${JSON.stringify(a.notes)}`);
  }
  for (const id of run.created) {
    if (!tombstones.has(id) && !spaceIds.has(id)) problems.push(`category ${id} was lost`);
  }
  for (const id of tombstones) if (spaceIds.has(id)) problems.push(`deleted category ${id} came back`);

  // No local change was lost before it reached the service: a push that the service took carried the
  // note as this change, or a later change of the same note on the same device, left it. A change to
  // a note whose deletion for good someone completed afterwards need not arrive. The service keeps its
  // own copy of a stale write under keep-service, so this holds for the accept policy.
  if (policy !== 'accept') return problems;
  const sameChange = (op, change) => sameSnapshot(op, change) ||
    (tombstones.has(op.spaceId) && sameSnapshot(Object.assign({}, op, { spaceId: 'uncategorized' }), change));
  for (const each of devices) {
    for (const op of each.ops) {
      if (run.deletions.some((deletion) => deletion.noteId === op.noteId && deletion.seq > op.seq)) continue;
      const later = each.ops.filter((other) => other.noteId === op.noteId && other.index >= op.index).map((other) => other.change);
      const sent = each.pushes.some((push) => push.records.some((record) =>
        record.id === op.noteId && record.status !== 'kept' && later.some((change) => sameChange(change, record.change))));
      if (!sent) problems.push(`${each.name}'s change #${op.index} of ${op.noteId} (${JSON.stringify(op.change)}) never reached the service`);
    }
  }
  return problems;
}

export async function runActions(policy, actions, skew = 0) {
  const context = await twoDevices(policy, skew);
  for (const action of actions) await act(action, context);
  await calm(context);
  return { problems: problemsOf(context, policy), lines: context.run.lines };
}

