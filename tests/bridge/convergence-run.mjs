// The randomised two-device run behind sync-convergence.test.mjs, also the body of its worker threads:
// runSeeds(service, policy, seeds, verbose) -> [{ seed, problems, lines }] for the seeds that failed.
import { isMainThread, parentPort, workerData } from 'node:worker_threads';
import assert from 'node:assert/strict';
import { plain } from './harness.mjs';
import { signedInDevice } from './service-invoke.mjs';
import { controlCall } from '../service-double/client.mjs';

const STEPS = 36;
const PARALLEL = 6;

// mulberry32: small, fast and the same on every machine.
function random(seed) {
  let state = seed >>> 0;
  const next = () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  return {
    next,
    below: (n) => Math.floor(next() * n),
    chance: (p) => next() < p,
    pick: (list) => list[Math.floor(next() * list.length)],
  };
}

const fingerprint = (note) => JSON.stringify([note.title, note.body, note.archived === true, Boolean(note.deletedAt)]);

class Device {
  constructor(name, made, log, writes) {
    Object.assign(this, made);
    this.writes = writes;
    this.run = 0;
    this.failedRuns = new Set();
    this.name = name;
    this.log = log;
    this.ops = [];
    this.pushes = [];
    this.plan = null;
    this.requests = 0;
    this.link.intercept((exchange) => this.exchange(exchange));
  }

  store() {
    return plain(this.page.internal('getStore')());
  }

  // Every request of this device passes here: faults and edits in the middle of a run by plan, and
  // a record of each push the service received.
  async exchange({ args, send }) {
    const index = this.requests;
    this.requests += 1;
    const plan = this.plan;
    const path = new URL(args.url).pathname;
    if (args.method === 'GET' && path === '/v1/settings') this.run += 1;
    const fail = (text) => {
      // A run that loses a reply before its last pull never learns the revisions of its own pushes.
      if (path !== '/v1/storage') this.failedRuns.add(this.run);
      throw text;
    };
    if (plan && plan.failBefore === index) {
      this.log(`${this.name}: ${args.method} ${path} never leaves`);
      fail('connection refused by the test');
    }
    const opsBefore = this.ops.length;
    const reply = await send();
    if (path === '/v1/sync/push' && reply.status >= 200 && reply.status < 300) {
      const results = JSON.parse(reply.body).results;
      const records = JSON.parse(args.body).notes.map((note, position) => ({
        id: note.id, print: fingerprint(note), base: note.baseRevision, status: results[position].status,
      }));
      results.forEach((result) => {
        if (result.status === 'accepted') this.writes.push({ device: this, id: result.id, revision: result.serverRevision, run: this.run });
      });
      this.pushes.push({ opsBefore, records });
    }
    if (plan && plan.inject && plan.injectOn === `${args.method} ${path}`) {
      const inject = plan.inject;
      plan.inject = null;
      this.log(`${this.name}: during ${args.method} ${path}:`);
      await inject(path);
    }
    if (plan && plan.dropAfter === index) {
      this.log(`${this.name}: the reply to ${args.method} ${path} is lost`);
      fail('connection reset by the test');
    }
    return reply;
  }

  record(noteId) {
    const note = this.store().notes.find((item) => item.id === noteId);
    if (note) this.ops.push({ noteId, print: fingerprint(note), index: this.ops.length });
  }

  async quiet() {
    for (let round = 0; round < 50; round += 1) {
      await this.link.idle();
      const run = this.page.internal('syncInFlight');
      if (!run) return;
      await run.catch(() => undefined);
    }
    throw new Error(`${this.name} never went quiet`);
  }
}

async function runSeed(service, policy, seed, verbose) {
  const lines = [];
  const log = (line) => {
    lines.push(line);
    if (verbose) console.log(line);
  };
  const rand = random(seed * 7919 + (policy === 'accept' ? 1 : 2));
  const email = `conv-${policy}-${seed}-${Date.now()}@example.test`;
  const devices = [];
  const writes = [];
  for (const name of ['A', 'B']) devices.push(new Device(name, await signedInDevice(service, email, { keepAlive: true }), log, writes));
  const created = new Set(['ideas', 'work']);
  const deleted = new Set();
  let token = 0;
  const text = (device) => {
    token += 1;
    return { title: `T ${device.name}${token}`, body: `body ${device.name}${token}\nline two` };
  };

  const liveNotes = (device) => device.store().notes.filter((note) => !note.archived && !note.deletedAt);
  const archivedNotes = (device) => device.store().notes.filter((note) => note.archived || note.deletedAt);

  // One local change; false when the device has nothing it applies to. In the middle of a push the
  // change is mostly an edit of a note on its way, in the middle of a settings push mostly a settings
  // change: the moments where a lost edit would hide.
  async function change(device, during = '') {
    let kind = rand.pick(['create', 'edit', 'edit', 'edit', 'move', 'archive', 'restore', 'category', 'uncategory', 'theme']);
    if (during === '/v1/sync/push' && rand.chance(0.7)) kind = rand.pick(['edit', 'edit', 'move', 'archive']);
    if (during === '/v1/settings' && rand.chance(0.7)) kind = rand.pick(['category', 'uncategory', 'theme']);
    if (kind === 'create') {
      const input = text(device);
      const store = plain(await device.page.korvanel.createNote(input));
      log(`${device.name}: create ${store.notes[0].id.slice(0, 8)} "${input.title}"`);
      device.record(store.notes[0].id);
      return true;
    }
    if (kind === 'edit' || kind === 'move' || kind === 'archive') {
      const notes = liveNotes(device);
      if (notes.length === 0) return false;
      const pending = device.store().notePendingSync;
      const inFlight = notes.filter((note) => pending[note.id]);
      const note = during === '/v1/sync/push' && inFlight.length ? rand.pick(inFlight) : rand.pick(notes);
      if (kind === 'edit') {
        const input = text(device);
        log(`${device.name}: edit ${note.id.slice(0, 8)} to "${input.title}"`);
        await device.page.korvanel.updateNote(note.id, input);
      } else if (kind === 'move') {
        const spaceId = rand.pick(device.store().spaces).id;
        log(`${device.name}: move ${note.id.slice(0, 8)} to ${spaceId}`);
        await device.page.korvanel.updateNote(note.id, { spaceId });
      } else {
        log(`${device.name}: archive ${note.id.slice(0, 8)}`);
        await device.page.korvanel.archiveNote(note.id);
      }
      device.record(note.id);
      return true;
    }
    if (kind === 'restore') {
      const notes = archivedNotes(device);
      if (notes.length === 0) return false;
      const note = rand.pick(notes);
      log(`${device.name}: restore ${note.id.slice(0, 8)}`);
      await device.page.korvanel.restoreNote(note.id);
      device.record(note.id);
      return true;
    }
    if (kind === 'category') {
      token += 1;
      const id = `space-${device.name}${token}`;
      created.add(id);
      log(`${device.name}: add category ${id}`);
      const spaces = device.store().spaces.concat([{ id, name: `Category ${token}`, accent: '#4d78e8', icon: 'folder' }]);
      await device.page.korvanel.updateSettings({ spaces });
      return true;
    }
    if (kind === 'uncategory') {
      const spaces = device.store().spaces.filter((space) => space.id !== 'uncategorized');
      if (spaces.length === 0) return false;
      const gone = rand.pick(spaces).id;
      deleted.add(gone);
      log(`${device.name}: delete category ${gone}`);
      await device.page.korvanel.updateSettings({ spaces: device.store().spaces.filter((space) => space.id !== gone) });
      return true;
    }
    const theme = rand.chance(0.5) ? 'light' : 'dark';
    log(`${device.name}: theme ${theme}`);
    await device.page.korvanel.updateSettings({ theme });
    return true;
  }

  // Faults and an edit in the middle of a request, for the runs of one step (the ones it starts itself
  // and the ones its changes start or schedule).
  function weather(device) {
    const plan = {};
    const start = device.requests;
    if (rand.chance(0.3)) plan.dropAfter = start + rand.below(7);
    else if (rand.chance(0.15)) plan.failBefore = start + rand.below(7);
    if (rand.chance(0.5)) {
      plan.injectOn = rand.pick(['GET /v1/settings', 'PUT /v1/settings', 'POST /v1/sync/push', 'POST /v1/sync/push', 'GET /v1/sync/pull', 'GET /v1/storage']);
      plan.inject = async (path) => {
        await device.world.clock.advance(3);
        if (!(await change(device, path))) log(`${device.name}:   (nothing to change)`);
      };
    }
    log(`${device.name}: weather ${JSON.stringify(Object.assign({}, plan, { inject: undefined }))}`);
    return plan;
  }

  async function sync(device) {
    const forceFullPull = rand.chance(0.5);
    log(`${device.name}: sync${forceFullPull ? ' from the start' : ''}`);
    await device.page.korvanel.syncNow({ forceFullPull }).catch((error) => log(`${device.name}:   failed: ${error.message ?? error}`));
  }

  for (let step = 0; step < STEPS; step += 1) {
    const device = rand.pick(devices);
    device.plan = rand.chance(0.6) ? weather(device) : null;
    if (rand.chance(0.35)) await sync(device);
    else await change(device);
    const elapsed = 1 + rand.below(700);
    for (const each of devices) await each.world.clock.advance(elapsed);
    for (const each of devices) await each.quiet();
    device.plan = null;
  }

  // Calm weather: full syncs in turn until both devices agree.
  for (let round = 0; round < 4; round += 1) {
    for (const device of devices) {
      await device.page.korvanel.syncNow({ forceFullPull: true });
      await device.quiet();
    }
  }

  const state = await controlCall(service, 'GET', `/state?email=${encodeURIComponent(email)}`);
  const problems = check(devices, state, { created, deleted, policy });
  for (const device of devices) device.link.close();
  return { problems, lines };
}

const comparable = (note) => {
  const { baseRevision, ...rest } = note;
  void baseRevision;
  return rest;
};

// What two stores that have settled must share besides their notes: nothing pending, the same
// categories, category tombstones and theme.
export function settledProblems(a, b) {
  const problems = [];
  for (const [name, store] of [['A', a], ['B', b]]) {
    if (Object.keys(store.notePendingSync).length) problems.push(`${name} still has pending notes ${Object.keys(store.notePendingSync)}`);
    if (store.settingsDirty) problems.push(`${name} still has pending settings`);
  }
  if (JSON.stringify(a.spaces) !== JSON.stringify(b.spaces)) problems.push(`categories differ:\n  A ${JSON.stringify(a.spaces)}\n  B ${JSON.stringify(b.spaces)}`);
  const sorted = (map) => JSON.stringify(Object.entries(map).sort(([x], [y]) => (x < y ? -1 : 1)));
  if (sorted(a.spaceDeletedAt) !== sorted(b.spaceDeletedAt)) {
    problems.push(`category tombstones differ:\n  A ${JSON.stringify(a.spaceDeletedAt)}\n  B ${JSON.stringify(b.spaceDeletedAt)}`);
  }
  if (a.theme !== b.theme) problems.push('themes differ');
  return problems;
}

function check(devices, state, model) {
  const problems = [];
  const [a, b] = devices.map((device) => device.store());
  const byId = (store) => Object.fromEntries(store.notes.map((note) => [note.id, comparable(note)]));
  const notesA = byId(a);
  const notesB = byId(b);
  for (const id of new Set([...Object.keys(notesA), ...Object.keys(notesB)])) {
    try {
      assert.deepStrictEqual(notesA[id], notesB[id]);
    } catch {
      problems.push(`note ${id} differs:\n  A ${JSON.stringify(notesA[id])}\n  B ${JSON.stringify(notesB[id])}`);
    }
  }
  problems.push(...settledProblems(a, b));
  const spaceIds = new Set(a.spaces.map((space) => space.id));
  for (const id of model.created) {
    if (!model.deleted.has(id) && !spaceIds.has(id)) problems.push(`category ${id} was lost`);
  }
  for (const id of model.deleted) if (spaceIds.has(id)) problems.push(`deleted category ${id} came back`);

  // The devices hold what the service holds.
  const service = Object.fromEntries(state.notes.filter((note) => !note.removed).map((note) => [note.id, note]));
  for (const [id, note] of Object.entries(notesA)) {
    const remote = service[id];
    if (!remote) {
      problems.push(`note ${id} is not on the service`);
      continue;
    }
    if (fingerprint(remote) !== fingerprint(note) || remote.serverRevision !== note.serverRevision) {
      problems.push(`note ${id} differs from the service: ${fingerprint(note)} r${note.serverRevision} / ${fingerprint(remote)} r${remote.serverRevision}`);
    }
  }
  for (const id of Object.keys(service)) if (!notesA[id]) problems.push(`service note ${id} is missing on the devices`);

  // No local change was lost before it reached the service: every one was sent after it was made, as
  // it was or as a later change of the same note on the same device, and taken by the service. Only
  // keep-service may turn a change down: when the other device wrote the note after the revision the
  // change was based on, or when this device's own later write came from a run that failed before its
  // last pull (the client does not read push replies, so it cannot know that revision). A change made
  // stale by its own device's earlier push in a run that completed is a fault.
  const writes = devices[0].writes;
  for (const device of devices) {
    const taken = (record) => record.status !== 'kept' || writes.some((write) => write.id === record.id &&
      write.revision > record.base && (write.device !== device || device.failedRuns.has(write.run)));
    for (const op of device.ops) {
      const later = new Set(device.ops.filter((other) => other.noteId === op.noteId && other.index >= op.index).map((other) => other.print));
      const sent = device.pushes.some((push) => push.opsBefore > op.index &&
        push.records.some((record) => record.id === op.noteId && later.has(record.print) && taken(record)));
      if (!sent) problems.push(`${device.name}'s change #${op.index} of ${op.noteId} (${op.print}) never reached the service`);
    }
  }
  return problems;
}

export async function runSeeds(service, policy, seeds, verbose = false) {
  const failures = [];
  for (let start = 0; start < seeds.length; start += PARALLEL) {
    const batch = seeds.slice(start, start + PARALLEL);
    const results = await Promise.all(batch.map((seed) => runSeed(service, policy, seed, verbose)
      .catch((error) => ({ problems: [`crashed: ${error.stack ?? error}`], lines: [] }))));
    results.forEach((result, index) => {
      if (result.problems.length) failures.push({ seed: batch[index], ...result });
    });
  }
  return failures;
}

if (!isMainThread && workerData && workerData.convergence) {
  const { service, policy, seeds } = workerData.convergence;
  parentPort.postMessage(await runSeeds(service, policy, seeds));
}
