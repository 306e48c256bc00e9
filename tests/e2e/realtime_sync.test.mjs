// Two running programs signed in to one account of the local service double: a note made in one
// reaches the other through the event stream, and an image uploaded in one is fetched and cached by
// the other. Needs a test build that trusts the double's authority: the folder holding that
// authority (ca.pem and ca.key, as `main.mjs --make-ca` makes it) is KORVANEL_TEST_CA_DIR, else the
// folder of the KORVANEL_TEST_CA that the program's build was configured with; without one the suite skips,
// except under CI=true, where a missing authority fails the run.
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { after, before, describe, test } from 'node:test';

import { startApp, startDisplay, testAuthorityDir } from './harness.mjs';
import { startService } from '../service-double/service.mjs';
import { controlCall } from '../service-double/client.mjs';

const CA_DIR = testAuthorityDir();
const skip = CA_DIR === ''
  ? 'no authority of this build is known (KORVANEL_TEST_CA_DIR, or KORVANEL_TEST_CA in its cache)'
  : false;
const EMAIL = 'two-devices@example.test';

// Calls a member of the page interface and reports how it settled.
function korvanel(app, member, ...args) {
  return app.asyncScript(`const done = arguments[arguments.length - 1];
    Promise.resolve().then(() => window.korvanel[arguments[0]](...arguments[1])).then(
      (value) => done({ ok: true, value: value === undefined ? null : value }),
      (error) => done({ ok: false, error: error && error.message ? error.message : String(error) }));`, [member, args]);
}

async function settled(app, member, ...args) {
  const outcome = await korvanel(app, member, ...args);
  assert.equal(outcome.ok, true, `${member}: ${outcome.error}`);
  return outcome.value;
}

if (skip && process.env.CI === 'true') {
  test('the test authority of this build is present', () => assert.fail(skip));
}

describe('two programs on one account', { skip }, () => {
  let display;
  let service;
  const apps = [];

  async function signedInApp() {
    const app = await startApp({ display, env: { HTTPS_PROXY: service.proxyUrl } });
    apps.push(app);
    await app.waitFor(() => app.script('return Boolean(window.korvanel && window.korvanel.getStore)'));
    await settled(app, 'requestEmailCode', EMAIL);
    const { codes } = await controlCall(service, 'GET', `/codes?email=${encodeURIComponent(EMAIL)}`);
    await settled(app, 'verifyEmailCode', EMAIL, codes.at(-1).code);
    await app.waitFor(() => app.script('return window.korvanel.isRealtimeConnected()'), { timeout: 15000 });
    return app;
  }

  before(async () => {
    display = await startDisplay({ windowManager: false });
    service = await startService({ caDir: CA_DIR });
  });
  after(async () => {
    for (const app of apps) await app.stop();
    await service?.stop();
    await display?.stop();
  });

  test('a note made in one program appears in the other through the event stream', async () => {
    const writer = await signedInApp();
    const reader = await signedInApp();
    const streams = await controlCall(service, 'GET', `/events?email=${encodeURIComponent(EMAIL)}`);
    assert.equal(streams.streams.length, 2);
    await controlCall(service, 'DELETE', '/requests');

    const body = `с другого устройства ${randomUUID()}`;
    const created = await settled(writer, 'createNote', { body });
    const id = created.selectedNoteId;
    const started = Date.now();
    // Only the notice can bring it: without the workspace nothing else syncs the reader.
    await reader.waitFor(async () => {
      const store = await settled(reader, 'getStore');
      return store.notes.some((note) => note.id === id && note.body === body);
    }, { timeout: 10000, interval: 50 });
    console.log(`note seen by the other program after ${Date.now() - started} ms`);

    const { requests } = await controlCall(service, 'GET', '/requests');
    const paths = requests.map((entry) => `${entry.method} ${entry.path}`);
    assert.ok(paths.includes('POST /v1/sync/push'), JSON.stringify(paths));
    assert.ok(paths.filter((path) => path === 'GET /v1/sync/pull').length >= 1, JSON.stringify(paths));
  });

  test('an image uploaded in one program is fetched and cached by the other', async () => {
    const [uploader, viewer] = apps;
    const id = randomUUID();
    const bytes = [137, 80, 78, 71, 13, 10, 26, 10, 1, 2, 3, 4];
    const reply = await settled(uploader, 'uploadImage', { id, bytes, type: 'image/png', name: 'dot.png' });
    assert.equal(reply.id, id);
    assert.equal(reply.local, false);

    const fetched = await settled(viewer, 'fetchImage', id);
    assert.equal(fetched.status, 200);
    assert.deepEqual(fetched.bytes, bytes);
    const cached = await viewer.invoke('read_local_blob', { kind: 'image-full', id });
    assert.equal(cached.ok, true);
    assert.deepEqual(cached.value.bytes, bytes);

    await controlCall(service, 'DELETE', '/requests');
    assert.deepEqual((await settled(viewer, 'fetchImage', id)).bytes, bytes);
    const { requests } = await controlCall(service, 'GET', '/requests');
    assert.deepEqual(requests.filter((entry) => entry.path.startsWith('/v1/images')), []);
  });
});
