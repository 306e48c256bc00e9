// The sync figures of the running program: the workspace's own first sync of a signed-in store without
// notes, pulling 10,000 notes (100 pages), and of one whose 10,000 notes are all pending (25 pushes,
// then the pull of them back), each timed from the run's start until the store holding every note is
// on disk and the sync engine is idle, next to curl making the same requests over the same proxy (one
// process and one connection per request, as the host makes them), with where the time went on the
// service's clock and the store file's writes. First the bridge in Node does the same through the
// double's proxy (KORVANEL_BENCH_APP_ONLY=1 skips it). Started by run.sh.
//   KORVANEL_BINARY=build/bench/src/korvanel node sync-bench.mjs CA_DIR
//   KORVANEL_BENCH_NOTES=N (default 10000), KORVANEL_BENCH_TRACE=1 (every request and write, timed)
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { createWorld } from '../../tests/bridge/harness.mjs';
import { connectService, startServiceProcess } from '../../tests/bridge/service-invoke.mjs';
import { controlCall, serviceRequest, wireNote } from '../../tests/service-double/client.mjs';

const NOTES = Number(process.env.KORVANEL_BENCH_NOTES) || 10000;
const PAGE_SIZE = 100;
const BATCH = 400;
let accountForApp = null;
const caDir = process.argv[2] || '';
const binary = process.env.KORVANEL_BINARY || '';
const scratch = mkdtempSync(join(tmpdir(), 'kv-sync-bench-'));

let users = 0;
async function newUser(service) {
  users += 1;
  return controlCall(service, 'POST', '/sessions', { email: `bench-${users}-${Date.now()}@example.test` });
}

function notesFor(count, tag) {
  const time = '2026-01-02T00:00:00.000Z';
  return Array.from({ length: count }, (_, index) => ({
    id: `${tag}-${String(index).padStart(5, '0')}`,
    title: `Note ${index}`,
    body: `First line of note ${index}\n\n- [ ] task one\n- [x] task two\n**bold** and more words to carry`,
    tags: ['bench'],
    spaceId: 'uncategorized',
    createdAt: time,
    updatedAt: time,
  }));
}

// The account to pull from: 10,000 notes written straight to the service.
async function seededAccount(service, count = NOTES) {
  const tokens = await newUser(service);
  const notes = notesFor(count, 'pulled').map((note) => wireNote(note));
  for (let start = 0; start < notes.length; start += BATCH) {
    const reply = await serviceRequest(service, {
      method: 'POST',
      url: `${service.serviceUrl}/v1/sync/push`,
      headers: [['Content-Type', 'application/json'], ['Authorization', `Bearer ${tokens.access_token}`]],
      body: JSON.stringify({ notes: notes.slice(start, start + BATCH) }),
    });
    if (reply.status !== 200) throw new Error(`seeding failed: ${reply.status}`);
  }
  return tokens;
}

function session(tokens) {
  return { accessToken: tokens.access_token, refreshToken: tokens.refresh_token, expiresAt: tokens.expires_at ?? null, user: tokens.user, expired: false, authError: '' };
}

// ---------------------------------------------------------------------------------------------
// curl over the same proxy, one process and one connection per request, as the host makes them.

function run(program, args) {
  return new Promise((resolve, reject) => {
    const child = spawn(program, args, { stdio: ['ignore', 'ignore', 'inherit'] });
    child.once('error', reject);
    child.once('exit', (code) => (code === 0 ? resolve() : reject(new Error(`${program} exited with ${code}`))));
  });
}

// curl trusts what the program trusts: the system's roots and the double's authority.
function curlBundle(service) {
  const mozilla = '/usr/share/ca-certificates/mozilla';
  const roots = existsSync(mozilla)
    ? readdirSync(mozilla).filter((name) => name.endsWith('.crt')).map((name) => readFileSync(join(mozilla, name), 'utf8'))
    : [];
  const file = join(scratch, 'curl-bundle.pem');
  writeFileSync(file, [...roots, readFileSync(service.caFile, 'utf8')].join('\n'));
  return file;
}

// requests: [{ method, path (with query), body? }]; gives the total time in ms.
async function curlRequests(service, bundle, token, requests) {
  const started = performance.now();
  for (const [index, request] of requests.entries()) {
    const args = ['-sS', '--fail', '-o', '/dev/null', '--proxy', service.proxyUrl, '--cacert', bundle,
      '-X', request.method, '-H', `authorization: Bearer ${token}`];
    if (request.body !== undefined) {
      const file = join(scratch, `body-${index}.json`);
      writeFileSync(file, request.body);
      args.push('-H', 'content-type: application/json', '--data-binary', `@${file}`);
    }
    await run('curl', [...args, `${service.serviceUrl}${request.path}`]);
  }
  return performance.now() - started;
}

// ---------------------------------------------------------------------------------------------
// The bridge in Node.

function timedLink(world, service) {
  const link = connectService(world, service, { proxy: true });
  const times = [];
  link.intercept(async ({ args, send }) => {
    const start = performance.now();
    const reply = await send();
    const url = new URL(args.url);
    times.push({ method: args.method, path: url.pathname + url.search, body: args.body ?? undefined, start, end: performance.now() });
    return reply;
  });
  return { link, times };
}

// The same requests from Node through the same proxy without the bridge: the transport alone.
async function adapterRequests(service, token, requests) {
  const world = createWorld();
  const link = connectService(world, service, { proxy: true });
  const started = performance.now();
  for (const request of requests) {
    const reply = await link.send({
      method: request.method,
      url: `${service.serviceUrl}${request.path}`,
      headers: [{ name: 'Authorization', value: `Bearer ${token}` }, ...(request.body ? [{ name: 'Content-Type', value: 'application/json' }] : [])],
      body: request.body ?? null,
    });
    if (reply.status !== 200) throw new Error(`replay failed: ${reply.status}`);
  }
  const ms = performance.now() - started;
  link.close();
  return ms;
}

function span(times, path) {
  const chosen = times.filter((entry) => entry.path.split('?')[0] === path);
  return { ms: chosen.at(-1).end - chosen[0].start, requests: chosen };
}

async function nodeBridge(service, store) {
  const world = createWorld();
  const { link, times } = timedLink(world, service);
  const page = await world.openPage();
  const fresh = page.internal('getStore')();
  page.internal('saveStore')(Object.assign(fresh, store));
  const started = performance.now();
  await page.korvanel.syncNow();
  const total = performance.now() - started;
  link.close();
  return { total, times };
}

async function nodeRuns(service, bundle, account) {
  const pending = notesFor(NOTES, 'pushed');
  const pendingStore = (tokens) => ({
    auth: session(tokens),
    notes: pending,
    notePendingSync: Object.fromEntries(pending.map((note) => [note.id, true])),
  });

  console.log(`== the bridge in Node (${NOTES} notes, pages of ${PAGE_SIZE}, batches of ${BATCH}, a connection per request through the proxy)`);
  const pulled = await nodeBridge(service, { auth: session(account), notes: [] });
  const pull = span(pulled.times, '/v1/sync/pull');
  const pullRequests = pull.requests.map(({ method, path }) => ({ method, path }));
  const curlPull = await curlRequests(service, bundle, account.access_token, pullRequests);
  line(`first full pull: ${pullRequests.length} pull requests`, pull.ms, curlPull);
  line('first full pull: the whole sync run', pulled.total, curlPull);
  line('  the same requests from Node without the bridge', await adapterRequests(service, account.access_token, pullRequests), curlPull);

  const pushed = await nodeBridge(service, pendingStore(await newUser(service)));
  const push = span(pushed.times, '/v1/sync/push');
  const pushRequests = push.requests.map(({ method, path, body }) => ({ method, path, body }));
  const curlPush = await curlRequests(service, bundle, (await newUser(service)).access_token, pushRequests);
  line(`push of ${NOTES} pending notes: ${pushRequests.length} push requests`, push.ms, curlPush);
  line('  the same requests from Node without the bridge', await adapterRequests(service, (await newUser(service)).access_token, pushRequests), curlPush);
  plainLine(`  the whole run (with its pull of the ${NOTES} back)`, pushed.total);
}

// ---------------------------------------------------------------------------------------------
// The bridge in the running program: the workspace's own first sync, from its start until the store
// that holds every note is on disk and the sync engine is idle.

// Records every sync the workspace starts through the page interface (installed before the boot's
// first background sync is due).
const WATCH_SYNCS = `window.__benchSyncs = [];
  const original = window.korvanel.syncNow;
  window.korvanel.syncNow = function (...args) {
    const entry = { start: Date.now() };
    window.__benchSyncs.push(entry);
    const run = original.apply(this, args);
    run.then(
      (store) => Object.assign(entry, { end: Date.now(), notes: store.notes.length, pending: Object.keys(store.notePendingSync).length }),
      (error) => Object.assign(entry, { end: Date.now(), error: String(error && error.message ? error.message : error) }));
    return run;
  };
  return true;`;

const SYNC_PATHS = new Set(['/v1/settings', '/v1/sync/push', '/v1/sync/pull', '/v1/storage']);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function findFile(folder, name) {
  if (!existsSync(folder)) return null;
  for (const entry of readdirSync(folder, { withFileTypes: true })) {
    const path = join(folder, entry.name);
    if (entry.isDirectory()) {
      const found = findFile(path, name);
      if (found) return found;
    } else if (entry.name === name) {
      return path;
    }
  }
  return null;
}

// Every replacement of the store file (each write goes through a new file and a rename), with the
// time it was first seen.
function watchStoreFile(path) {
  const changes = [];
  let last = '';
  const look = () => {
    try {
      const info = statSync(path);
      const key = `${info.ino}/${info.size}/${info.mtimeMs}`;
      if (key !== last) {
        last = key;
        changes.push({ time: Date.now(), size: info.size });
      }
    } catch {
      // Between a write's temporary file and its rename.
    }
  };
  look();
  const timer = setInterval(look, 5);
  return { changes, stop: () => clearInterval(timer) };
}

async function lastSeq(service) {
  const { requests } = await controlCall(service, 'GET', '/requests');
  return requests.length ? requests.at(-1).seq : 0;
}

async function serviceRequests(service, since) {
  const { requests } = await controlCall(service, 'GET', `/requests?since=${since}`);
  return requests.filter((entry) => SYNC_PATHS.has(entry.path)).map((entry) => ({ ...entry, at: Date.parse(entry.time) }));
}

// Writes `store` into a new profile with a program that cannot reach the service (so that it syncs
// nothing itself), then starts the program again on that profile, lets the workspace run its first
// sync and waits until it is done: nothing synced for two seconds, the store file still.
async function firstSyncInApp(startApp, display, service, store) {
  const seeding = await startApp({ display, keepProfile: true, env: { HTTPS_PROXY: 'http://127.0.0.1:9' } });
  let profile = seeding.profile;
  try {
    await seeding.waitFor(() => seeding.script('return Boolean(window.korvanel && window.__KORVANEL_SHELL__)'));
    const written = await seeding.invoke('write_app_store', { raw: JSON.stringify(store) });
    if (!written.ok) throw new Error(`write_app_store: ${written.error}`);
  } finally {
    await seeding.stop();
  }
  const file = findFile(profile.env.XDG_DATA_HOME, 'store.json');
  if (!file) {
    profile.remove();
    throw new Error('the program wrote no store.json');
  }
  const since = await lastSeq(service);
  const watch = watchStoreFile(file);
  const app = await startApp({ display, profile, env: { HTTPS_PROXY: service.proxyUrl } });
  profile = null;
  try {
    await app.call('POST', '/timeouts', { script: 900000 });
    await app.waitFor(() => app.script('return Boolean(window.korvanel && window.korvanel.syncNow)'), { interval: 10 });
    await app.script(WATCH_SYNCS);
    const runs = await app.waitFor(async () => {
      const seen = await app.script('return window.__benchSyncs');
      return seen.length > 0 && seen.every((entry) => entry.end) ? seen : null;
    }, { timeout: 900000, interval: 20 });
    // Idle: no sync request and no store write for two seconds.
    for (;;) {
      const requests = await serviceRequests(service, since);
      const quietSince = Math.max(requests.at(-1)?.at ?? 0, watch.changes.at(-1)?.time ?? 0);
      const open = await app.script('return window.__benchSyncs.filter((entry) => !entry.end).length');
      if (open === 0 && Date.now() - quietSince > 2000) {
        return { runs: await app.script('return window.__benchSyncs'), first: runs[0], requests, writes: watch.changes.slice() };
      }
      await sleep(200);
    }
  } finally {
    watch.stop();
    await app.stop();
  }
}

// The figures of one first sync: its span and where it went, next to curl making the same requests.
// The sync is over when the workspace's run has ended, its store is on disk and the runs that its
// own pushes set off (the service's change notices) are done too.
async function reportFirstSync(what, outcome, service, bundle, token, count) {
  const { first, requests, writes } = outcome;
  if (first.error) throw new Error(`${what}: the sync failed: ${first.error}`);
  if (first.notes !== count || first.pending !== 0) throw new Error(`${what}: the sync left ${first.pending} pending of ${first.notes}`);
  // A request before the watched run means the boot's sync began before the page interface was watched.
  if (requests.length && requests[0].at < first.start - 100) throw new Error(`${what}: the workspace's first sync began before it was watched`);
  const start = Math.min(first.start, requests[0]?.at ?? first.start);
  const lastWrite = writes.at(-1)?.time ?? first.end;
  const end = Math.max(first.end, lastWrite, requests.at(-1)?.at ?? 0);
  const replayed = requests.map(({ method, path, query, body }) => ({
    method,
    path: query ? `${path}?${query}` : path,
    body: method === 'GET' ? undefined : Buffer.from(body, 'base64').toString('utf8'),
  }));
  const curl = await curlRequests(service, bundle, token, replayed);
  // How much of curl's time is reading the system's roots at every start.
  const curlAuthorityOnly = await curlRequests(service, service.caFile, token, replayed);
  const own = requests.filter((entry) => entry.at <= first.end);
  const byPath = (path) => own.filter((entry) => entry.path === path);
  const pulls = byPath('/v1/sync/pull');
  const pushes = byPath('/v1/sync/push');
  const storage = byPath('/v1/storage').at(-1);
  const after = (time) => writes.find((entry) => entry.time >= time)?.time;
  line(`${what}: start to stored and idle (${requests.length} requests)`, end - start, curl);
  plainLine('  curl for the same requests, trusting the double\'s authority alone', curlAuthorityOnly);
  if (pushes.length) plainLine(`  ${pushes.length} pushes, first to last arrival`, pushes.at(-1).at - pushes[0].at);
  const fullPull = pulls.slice(0, -1);
  if (fullPull.length > 1) {
    const gaps = fullPull.slice(1).map((entry, index) => entry.at - fullPull[index].at).sort((x, y) => x - y);
    plainLine(`  ${fullPull.length} pulls from the start, first to last arrival`, fullPull.at(-1).at - fullPull[0].at);
    plainLine('    one pull, arrival to arrival (median)', gaps[Math.floor(gaps.length / 2)]);
    plainLine('  last of them to the pull from the cursor (merge, save)', pulls.at(-1).at - fullPull.at(-1).at);
  }
  const finalWrite = storage ? after(storage.at) : undefined;
  if (finalWrite !== undefined) {
    plainLine('  storage request to the final save on disk (merge, save)', finalWrite - storage.at);
    if (first.end > finalWrite) plainLine('  that save on disk to the run\'s end (the save\'s listeners)', first.end - finalWrite);
  }
  if (end > first.end) plainLine(`  run's end to idle: ${requests.length - own.length} more requests, the last write`, end - first.end);
  console.log(`  store writes during the sync: ${writes.filter((entry) => entry.time >= start).length}`);
  if (process.env.KORVANEL_BENCH_TRACE) {
    console.log(`  run ${first.start - start}..${first.end - start}; writes ${writes.map((entry) => `${entry.time - start}:${entry.size}`).join(' ')}`);
    console.log(`  requests ${requests.map((entry) => `${entry.at - start}:${entry.method[0]}${entry.path.slice(4)}`).join(' ')}`);
  }
  bench(`${what}, ${count} notes: start to stored and idle`, end - start, curl);
}

async function appRuns(startApp, display, service, bundle) {
  const base = { authChoiceCompleted: true, security: { pinSetupCompleted: true }, notes: [] };
  const pulled = await firstSyncInApp(startApp, display, service, Object.assign({}, base, { auth: session(accountForApp) }));
  await reportFirstSync('first full sync', pulled, service, bundle, accountForApp.access_token, NOTES);

  const pending = notesFor(NOTES, 'pushed');
  const tokens = await newUser(service);
  const pushed = await firstSyncInApp(startApp, display, service, Object.assign({}, base, {
    auth: session(tokens),
    notes: pending,
    notePendingSync: Object.fromEntries(pending.map((note) => [note.id, true])),
  }));
  // curl replays the run's requests in the same account (its pull cursors name it): its pushes of the
  // same notes are then answered as unchanged.
  await reportFirstSync('first sync pushing every note', pushed, service, bundle, tokens.access_token, NOTES);
}

// ---------------------------------------------------------------------------------------------

const line = (what, ms, curlMs) =>
  console.log(`${what.padEnd(60)}${ms.toFixed(0).padStart(8)} ms   curl ${curlMs.toFixed(0).padStart(7)} ms   ratio ${(ms / curlMs).toFixed(2)}`);
const plainLine = (what, ms) => console.log(`${what.padEnd(60)}${ms.toFixed(0).padStart(8)} ms`);
const bench = (figure, ms, curlMs) => console.log(`BENCH ${JSON.stringify({
  figure, value: `${(ms / 1000).toFixed(2)} s; curl ${(curlMs / 1000).toFixed(2)} s; ratio ${(ms / curlMs).toFixed(2)}`, goal: '',
})}`);

async function main() {
  const service = await startServiceProcess(['--page-size', String(PAGE_SIZE), ...(caDir ? ['--ca-dir', caDir] : [])]);
  const bundle = curlBundle(service);
  try {
    const account = await seededAccount(service);
    accountForApp = account;
    if (!process.env.KORVANEL_BENCH_APP_ONLY) await nodeRuns(service, bundle, account);

    if (!binary || !caDir) {
      console.log('== the running program: skipped (KORVANEL_BINARY and CA_DIR name a build that trusts the double)');
      return;
    }
    process.env.KORVANEL_BINARY = binary;
    const { startApp, startDisplay } = await import('../../tests/e2e/harness.mjs');
    const display = await startDisplay({ windowManager: false });
    try {
      console.log(`== the running program (${NOTES} notes; the workspace's own first sync)`);
      await appRuns(startApp, display, service, bundle);
    } finally {
      await display.stop();
    }
  } finally {
    await service.stop();
    rmSync(scratch, { recursive: true, force: true });
  }
}

main().catch((error) => {
  console.error(error.stack || error.message);
  process.exit(1);
});
