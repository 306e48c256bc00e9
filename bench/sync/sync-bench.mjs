// Prints how long the bridge takes for a first full pull of 10,000 notes (100 pages) and for a push of
// 10,000 pending notes, next to curl making the same requests over the same proxy, as ratios: first
// with the bridge in Node (its commands turned into requests through the double's proxy, a fresh
// connection each, as the host does), then, when KORVANEL_BINARY names a build that trusts CA_DIR,
// with the bridge inside the running program (under Xvfb and WebKitWebDriver). Started by run.sh.
//   node sync-bench.mjs [CA_DIR]
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { createWorld } from '../../tests/bridge/harness.mjs';
import { connectService, startServiceProcess } from '../../tests/bridge/service-invoke.mjs';
import { controlCall, serviceRequest, wireNote } from '../../tests/service-double/client.mjs';

const NOTES = Number(process.env.KORVANEL_BENCH_NOTES) || 10000;
const PAGE_SIZE = 100;
const BATCH = 400;
// WebKit keeps at most about 5 MB of local storage per origin; a smaller store shows the figures there.
const APP_FALLBACK_NOTES = 4000;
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

// ---------------------------------------------------------------------------------------------
// The bridge in the running program.

const SYNC_IN_PAGE = `const done = arguments[arguments.length - 1];
  const start = performance.now();
  window.korvanel.syncNow().then(
    (store) => done({ ok: true, ms: performance.now() - start, notes: store.notes.length, pending: Object.keys(store.notePendingSync).length }),
    (error) => done({ ok: false, error: error && error.message ? error.message : String(error) }));`;

// Loads the program's page with the given store: written as the protected copy, imported on reload.
async function appWithStore(startApp, display, service, store) {
  const app = await startApp({ display, env: { HTTPS_PROXY: service.proxyUrl } });
  await app.call('POST', '/timeouts', { script: 900000 });
  await app.waitFor(() => app.script('return Boolean(window.korvanel && window.__KORVANEL_SHELL__)'));
  const written = await app.invoke('write_app_store', { raw: JSON.stringify(store) });
  if (!written.ok) throw new Error(`write_app_store: ${written.error}`);
  await app.call('POST', '/refresh', {});
  await app.waitFor(() => app.script('return Boolean(window.korvanel)'));
  return app;
}

// Phases of the run as the service saw them: the first request of a kind to the first of the next.
async function servicePhases(service, since) {
  const { requests } = await controlCall(service, 'GET', `/requests?since=${since}`);
  const first = (path) => requests.find((entry) => entry.path === path);
  const last = (path) => requests.filter((entry) => entry.path === path).at(-1);
  const at = (entry) => Date.parse(entry.time);
  return {
    requests,
    push: first('/v1/sync/push') ? at(first('/v1/sync/pull')) - at(first('/v1/sync/push')) : 0,
    pull: at(last('/v1/storage')) - at(first('/v1/sync/pull')),
  };
}

async function lastSeq(service) {
  const { requests } = await controlCall(service, 'GET', '/requests');
  return requests.length ? requests.at(-1).seq : 0;
}

// Both measurements in the program for `count` notes; 'done', or the text of the run that failed.
async function appRuns(startApp, display, service, bundle, count) {
  const account = count === NOTES ? accountForApp : await seededAccount(service, count);
  const pending = notesFor(count, 'pushed');
  const base = { clientVersion: 'bench', notes: [] };
  let app = await appWithStore(startApp, display, service, Object.assign({}, base, { auth: session(account) }));
  try {
    let since = await lastSeq(service);
    let timed = await app.asyncScript(SYNC_IN_PAGE);
    if (!timed.ok) return timed.error;
    let phases = await servicePhases(service, since);
    const pulls = phases.requests.filter((entry) => entry.path === '/v1/sync/pull').map(({ method, path, query }) => ({ method, path: query ? `${path}?${query}` : path }));
    const curlPull = await curlRequests(service, bundle, account.access_token, pulls);
    line(`first full pull: ${pulls.length} pull requests (service clock)`, phases.pull, curlPull);
    line('first full pull: the whole sync run', timed.ms, curlPull);
    await app.stop();

    const tokens = await newUser(service);
    app = await appWithStore(startApp, display, service, Object.assign({}, base, {
      auth: session(tokens),
      notes: pending,
      notePendingSync: Object.fromEntries(pending.map((note) => [note.id, true])),
    }));
    since = await lastSeq(service);
    timed = await app.asyncScript(SYNC_IN_PAGE);
    if (!timed.ok) return timed.error;
    phases = await servicePhases(service, since);
    const pushes = phases.requests.filter((entry) => entry.path === '/v1/sync/push')
      .map(({ method, path, body }) => ({ method, path, body: Buffer.from(body, 'base64').toString('utf8') }));
    const curlPush = await curlRequests(service, bundle, (await newUser(service)).access_token, pushes);
    line(`push of ${count} pending notes: ${pushes.length} push requests (service clock)`, phases.push, curlPush);
    plainLine(`  the whole run (with its pull of the ${count} back)`, timed.ms);
    if (timed.pending !== 0 || timed.notes !== count) return `the run left ${timed.pending} pending of ${timed.notes}`;
    return 'done';
  } finally {
    await app.stop();
  }
}

// ---------------------------------------------------------------------------------------------

const line = (what, ms, curlMs) =>
  console.log(`${what.padEnd(52)}${ms.toFixed(0).padStart(8)} ms   curl ${curlMs.toFixed(0).padStart(7)} ms   ratio ${(ms / curlMs).toFixed(2)}`);
const plainLine = (what, ms) => console.log(`${what.padEnd(52)}${ms.toFixed(0).padStart(8)} ms`);

async function main() {
  const service = await startServiceProcess(['--page-size', String(PAGE_SIZE), ...(caDir ? ['--ca-dir', caDir] : [])]);
  const bundle = curlBundle(service);
  try {
    const account = await seededAccount(service);
    accountForApp = account;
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

    if (!binary || !caDir) {
      console.log('== the running program: skipped (KORVANEL_BINARY and CA_DIR name a build that trusts the double)');
      return;
    }
    process.env.KORVANEL_BINARY = binary;
    const { startApp, startDisplay } = await import('../../tests/e2e/harness.mjs');
    const display = await startDisplay({ windowManager: false });
    try {
      for (const count of [NOTES, APP_FALLBACK_NOTES]) {
        console.log(`== the bridge in the running program (${count} notes)`);
        const outcome = await appRuns(startApp, display, service, bundle, count);
        if (outcome === 'done') break;
        console.log(`  the sync run failed: ${outcome}`);
        if (count === APP_FALLBACK_NOTES) break;
      }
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
