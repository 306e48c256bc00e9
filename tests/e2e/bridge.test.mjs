// The bridge inside the real engine: the store survives a restart through the protected file, a
// due reminder reaches the desktop's notification service, local storage has a quota, dates parse, a
// downloaded file arrives byte for byte.
import assert from 'node:assert/strict';
import { existsSync, readFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { makeProfile, startApp, startDisplay, startNotifier, testAuthorityDir } from './harness.mjs';
import { startService } from '../service-double/service.mjs';
import { controlCall, multipartBody, serviceRequest } from '../service-double/client.mjs';

const CA_DIR = testAuthorityDir();
const noAuthority = CA_DIR === '' || !existsSync(join(CA_DIR, 'ca.key'))
  ? 'no authority of this build is known (KORVANEL_TEST_CA_DIR, or KORVANEL_TEST_CA in its cache)'
  : false;
if (noAuthority && process.env.CI === 'true') {
  test('the test authority of this build is present', () => assert.fail(noAuthority));
}

async function waitForBridge(app) {
  await app.waitFor(() => app.script('return Boolean(window.korvanel && window.korvanel.getStore)'));
  return app.asyncScript('const done = arguments[arguments.length - 1]; window.korvanel.getStore().then((s) => done(s.notes.length), (e) => done(String(e)));');
}

describe('bridge in the running program', () => {
  let display;
  let bus;
  let profile;
  const record = () => bus.record;
  before(async () => {
    display = await startDisplay({ windowManager: false });
    profile = makeProfile();
    bus = await startNotifier(profile.root);
  });
  after(async () => {
    await bus?.stop();
    await display?.stop();
    profile?.remove();
  });

  test('a note made through the page data interface survives a restart with local storage gone', async () => {
    const env = { DBUS_SESSION_BUS_ADDRESS: bus.address };
    let app = await startApp({ display, profile, env, keepProfile: true });
    await waitForBridge(app);
    const body = 'пережить перезапуск ' + Date.now();
    const created = await app.asyncScript(`const done = arguments[arguments.length - 1];
      window.korvanel.createNote({ body: arguments[0] }).then((s) => done(s.selectedNoteId), (e) => done('error ' + e));`, [body]);
    assert.doesNotMatch(String(created), /^error/);
    await app.waitFor(async () => {
      const settled = await app.invoke('read_app_store', {});
      return settled.ok && typeof settled.value === 'string' && settled.value.includes(body);
    });
    await app.stop();

    // Local storage lives in the web view's data folder; without it only the protected file is left.
    rmSync(join(profile.env.XDG_DATA_HOME, 'KORVANEL', 'webview'), { recursive: true, force: true });
    app = await startApp({ display, profile, env, keepProfile: true });
    await waitForBridge(app);
    const bodies = await app.asyncScript(`const done = arguments[arguments.length - 1];
      window.korvanel.getStore().then((s) => done(s.notes.map((n) => n.body)), (e) => done(String(e)));`);
    assert.ok(bodies.includes(body), JSON.stringify(bodies));
    await app.stop();
  });

  test('a reminder due in a few seconds raises a desktop notification', async () => {
    const env = { DBUS_SESSION_BUS_ADDRESS: bus.address };
    const app = await startApp({ display, profile, env, keepProfile: true });
    try {
      await waitForBridge(app);
      assert.equal(await app.script('return Notification.permission'), 'granted');
      const text = 'позвонить ' + Date.now();
      await app.asyncScript(`const done = arguments[arguments.length - 1];
        const dueAt = new Date(Date.now() + 2500).toISOString();
        window.korvanel.createNote({ body: 'напоминание', tasks: [{ text: arguments[0], dueAt }] }).then(() => done(true), (e) => done(String(e)));`, [text]);
      const seen = await app.waitFor(() => existsSync(record()) && readFileSync(record(), 'utf8').includes(text), { timeout: 15000 });
      assert.ok(seen);
    } finally {
      await app.stop();
    }
  });

  test('a note larger than local storage\'s quota is saved, and reads back after a restart', async () => {
    const env = { DBUS_SESSION_BUS_ADDRESS: bus.address };
    let app = await startApp({ display, profile, env, keepProfile: true });
    let size;
    try {
      await waitForBridge(app);
      const quota = await app.script(`
        const probe = 'korvanel-quota-probe';
        let low = 0, high = 64 * 1024 * 1024;
        while (high - low > 64 * 1024) {
          const size = Math.floor((low + high) / 2);
          try { localStorage.setItem(probe, 'x'.repeat(size)); low = size; } catch (e) { high = size; }
          localStorage.removeItem(probe);
        }
        return low;`);
      console.log(`# local storage holds about ${(quota / 1024 / 1024).toFixed(1)} MiB of one-byte characters`);
      assert.ok(quota > 1024 * 1024 && quota < 64 * 1024 * 1024);
      size = quota + 1024 * 1024;
      const outcome = await app.asyncScript(`const done = arguments[arguments.length - 1];
        window.korvanel.createNote({ body: 'ж'.repeat(arguments[0]) })
          .then(() => done({ failed: false, stored: localStorage.getItem('korvanel-tauri-store') }), (e) => done({ failed: true, error: String(e) }));`, [size]);
      assert.deepEqual(outcome, { failed: false, stored: null });
      // The driver ends the program without waiting: wait until the host has the page's save on disk (an empty
      // change against the current revision answers once everything before it is durable).
      const flushed = await app.asyncScript(`const done = arguments[arguments.length - 1];
        const shell = window.__KORVANEL_SHELL__;
        (async () => {
          // A save of the page between the two calls makes the base stale: try again.
          for (let attempt = 0; ; attempt += 1) {
            const now = await shell.invoke('read_app_store', { since: 0 });
            try {
              return typeof (await shell.invoke('write_app_store', { parts: { writer: 'e2e-flush', base: now.revision } })).revision;
            } catch (error) {
              if (error !== 'stale_store_parts' || attempt > 20) return String(error);
            }
          }
        })().then(done, (error) => done(String(error)));`);
      assert.equal(flushed, 'number');
    } finally {
      await app.stop();
    }
    app = await startApp({ display, profile, env, keepProfile: true });
    try {
      await waitForBridge(app);
      const longest = await app.asyncScript(`const done = arguments[arguments.length - 1];
        window.korvanel.getStore().then((store) => done(Math.max(...store.notes.map((note) => note.body.length))));`);
      assert.equal(longest, size);
    } finally {
      await app.stop();
    }
  });

  // The bridge asks the host for base64 and hands on a list of numbers; any other caller of the command gets
  // the list from the host itself. Both sizes: a small reply crosses as JSON text, a large one as a script value.
  test('a downloaded file of every byte value reaches the bridge\'s callers and the plain command byte for byte',
    { skip: noAuthority }, async () => {
      const email = 'bytes@example.test';
      const service = await startService({ caDir: CA_DIR });
      const app = await startApp({ display, env: { HTTPS_PROXY: service.proxyUrl } });
      try {
        await waitForBridge(app);
        const signIn = (member, ...args) => app.asyncScript(`const done = arguments[arguments.length - 1];
          window.korvanel[arguments[0]](...arguments[1]).then(() => done('ok'), (e) => done(String(e && e.message || e)));`,
        [member, args]);
        assert.equal(await signIn('requestEmailCode', email), 'ok');
        const { codes } = await controlCall(service, 'GET', `/codes?email=${encodeURIComponent(email)}`);
        assert.equal(await signIn('verifyEmailCode', email, codes.at(-1).code), 'ok');
        const { access_token: token } = await controlCall(service, 'POST', '/sessions', { email });
        for (const size of [5, 65536 + 1]) {
          const bytes = Buffer.from(Array.from({ length: size }, (_, index) => (index * 7 + (index >> 8)) % 256));
          const form = multipartBody([{ name: 'file', filename: 'bytes.bin', type: 'application/x-bytes', data: bytes }]);
          const stored = await serviceRequest(service, {
            method: 'POST',
            url: `${service.serviceUrl}/v1/files`,
            headers: [['Authorization', `Bearer ${token}`], ['Content-Type', form.contentType]],
            body: form.body,
          });
          const { id } = JSON.parse(stored.body.toString());
          const read = await app.asyncScript(`const done = arguments[arguments.length - 1];
            window.korvanel.readLocalFile(arguments[0]).then(
              (file) => done({ list: Array.isArray(file.bytes), contentType: file.contentType, bytes: file.bytes }),
              (e) => done({ error: String(e && e.message || e) }));`, [id]);
          assert.deepEqual(read, { list: true, contentType: 'application/x-bytes', bytes: [...bytes] }, `${size} bytes`);
          const plain = await app.invoke('fetch_binary', {
            url: `${service.serviceUrl}/v1/files/${id}`, headers: [['authorization', `Bearer ${token}`]],
          });
          assert.deepEqual(plain, { ok: true, value: { status: 200, content_type: 'application/x-bytes', bytes: [...bytes] } });
        }
      } finally {
        await app.stop();
        await service.stop();
      }
    });

  test('dates in the stored formats parse the same in this engine', async () => {
    const env = { DBUS_SESSION_BUS_ADDRESS: bus.address };
    const app = await startApp({ display, profile, env, keepProfile: true });
    try {
      const cases = ['2026-12-21T02:10:49.000Z', '2026-12-21T02:10:49Z', '2026-12-21T05:10:49+03:00', '2026-12-21'];
      const parsed = await app.script('return arguments[0].map((text) => new Date(text).toISOString())', [cases]);
      assert.deepEqual(parsed, cases.map((text) => new Date(text).toISOString()));
      assert.equal(await app.script('return new Date("not a date").getTime()'), null);
    } finally {
      await app.stop();
    }
  });
});
