// A store of ten and of twenty thousand notes of Russian text in the running program: made, edited, synced against
// the local double of the service, and read back after a restart, with no quota error anywhere (the web view's local
// storage holds under 2.7 million characters; these stores hold 14 and 28 million). Needs a test build that trusts
// the double's authority (see realtime_sync.test.mjs); under CI=true a missing authority fails the run.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { makeProfile, startApp, startDisplay, testAuthorityDir } from './harness.mjs';
import { startService } from '../service-double/service.mjs';
import { controlCall } from '../service-double/client.mjs';

const CA_DIR = testAuthorityDir();
const skip = CA_DIR === '' ? 'no authority of this build is known' : false;
const EMAIL = 'large-account@example.test';

if (skip && process.env.CI === 'true') test('the test authority of this build is present', () => assert.fail(skip));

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

// Counts and sizes of the page's store, without carrying it through the driver.
function summary(app) {
  return app.asyncScript(`const done = arguments[arguments.length - 1];
    window.korvanel.getStore().then((store) => done({
      notes: store.notes.length,
      chars: JSON.stringify(store).length,
      signedIn: Boolean(store.auth && store.auth.accessToken),
      pending: Object.keys(store.notePendingSync).length,
      first: store.notes.find((note) => note.id === 'bulk-0') || null,
    }), (error) => done({ error: String(error) }));`);
}

describe('a store of many thousands of notes', { skip }, () => {
  let display;
  let service;

  before(async () => {
    display = await startDisplay({ windowManager: false });
    service = await startService({ caDir: CA_DIR });
  });
  after(async () => {
    await service?.stop();
    await display?.stop();
  });

  const counts = (process.env.KORVANEL_SCALE_COUNTS || '10000,20000').split(',').map(Number);
  for (const count of counts) {
    test(`${count} notes: made, edited, synced and read back after a restart`, { timeout: 900000 }, async () => {
      const profile = makeProfile();
      const env = { HTTPS_PROXY: service.proxyUrl };
      let app = await startApp({ display, profile, env, keepProfile: true });
      let held = null;
      try {
        await app.call('POST', '/timeouts', { script: 600000 });
        await app.waitFor(() => app.script('return Boolean(window.korvanel && window.korvanel.getStore)'));
        const email = `${count}-${EMAIL}`;
        await settled(app, 'requestEmailCode', email);
        const { codes } = await controlCall(service, 'GET', `/codes?email=${encodeURIComponent(email)}`);
        await settled(app, 'verifyEmailCode', email, codes.at(-1).code);

        // The sign-in's first run ends before the notes come in.
        await settled(app, 'syncNow');
        // The notes come in as an import would bring them: one document with every note marked for the push.
        const made = await app.asyncScript(`const done = arguments[arguments.length - 1];
          (async (count) => {
            const store = await window.korvanel.getStore();
            const body = 'Русский текст заметки, строка за строкой, с разными словами. '.repeat(22);
            const time = new Date().toISOString();
            for (let index = 0; index < count; index += 1) {
              store.notes.push({ id: 'bulk-' + index, title: 'Заметка ' + index, body, tags: [], spaceId: 'uncategorized',
                tasks: [], imageIds: [], createdAt: time, updatedAt: time, serverRevision: 0, baseRevision: 0 });
              store.notePendingSync['bulk-' + index] = true;
            }
            await window.__KORVANEL_SHELL__.invoke('write_app_store', { raw: JSON.stringify(store) });
            return JSON.stringify(store).length;
          })(arguments[0]).then(done, (error) => done('failed: ' + error));`, [count]);
        assert.equal(typeof made, 'number', String(made));
        assert.ok(made > count * 1300, `${made} characters`);
        // The page hears of the write and takes the whole text.
        await app.waitFor(async () => (await summary(app)).notes >= count, { timeout: 60000, interval: 250 });

        // A run pushes what it can within its limits; runs go on until nothing is pending.
        const syncAll = async () => {
          await settled(app, 'syncNow');
          for (let run = 0; run < 50 && (await summary(app)).pending > 0; run += 1) await settled(app, 'syncNow');
        };
        await syncAll();
        // The pushed notes come back with their revisions over the next pulls, page by page.
        for (let run = 0; run < 50 && !((await summary(app)).first.serverRevision > 0); run += 1) await settled(app, 'syncNow');
        assert.ok((await summary(app)).first.serverRevision > 0, 'the service\'s revision reached the note');
        await settled(app, 'updateNote', 'bulk-0', { body: 'Правка первой заметки' });
        await settled(app, 'createNote', { body: 'Новая заметка среди многих' });
        await syncAll();
        const stateOf = () => controlCall(service, 'GET', `/state?email=${encodeURIComponent(email)}`);
        let state = await stateOf();
        // A run that began before the edit pushes what it read; the edit follows with a later run.
        for (let run = 0; run < 20 && state.notes.find((note) => note.id === 'bulk-0').body !== 'Правка первой заметки'; run += 1) {
          await settled(app, 'syncNow');
          state = await stateOf();
        }
        assert.equal(state.notes.filter((note) => !note.deletedAt).length >= count + 1, true, `${state.notes.length} notes at the service`);
        assert.equal(state.notes.find((note) => note.id === 'bulk-0').body, 'Правка первой заметки');
        // The driver ends the program without waiting: wait until everything the page saved is on disk (an empty
        // change against the current revision answers once all before it is durable).
        const flushed = await app.asyncScript(`const done = arguments[arguments.length - 1];
          const shell = window.__KORVANEL_SHELL__;
          (async () => {
            // The page may still be taking the last pages of a pull: wait for a quiet second first. A save of the
            // page between the two calls makes the base stale: try again.
            let last = Date.now();
            await shell.listen('korvanel-store-saved', () => { last = Date.now(); });
            for (let attempt = 0; ; attempt += 1) {
              while (Date.now() - last < 1000) await new Promise((go) => setTimeout(go, 100));
              const now = await shell.invoke('read_app_store', { since: 0 });
              try {
                return typeof (await shell.invoke('write_app_store', { parts: { writer: 'e2e-flush', base: now.revision } })).revision;
              } catch (error) {
                if (error !== 'stale_store_parts' || attempt > 20) return String(error) + ' ' + JSON.stringify(Object.keys(now)) + ' ' + now.revision;
              }
            }
          })().then(done, (error) => done(String(error)));`);
        assert.equal(flushed, 'number');
        held = await summary(app);
        assert.equal(held.pending, 0);
      } finally {
        await app.stop();
      }

      app = await startApp({ display, profile, env, keepProfile: true });
      try {
        await app.waitFor(() => app.script('return Boolean(window.korvanel && window.korvanel.getStore)'));
        const after = await summary(app);
        assert.equal(after.error, undefined, after.error);
        assert.ok(after.notes >= count + 1, `${after.notes} notes after the restart`);
        assert.ok(after.chars > count * 1300, `${after.chars} characters`);
        assert.equal(after.signedIn, true);
        // What the page held before the restart is what it reads back.
        assert.deepEqual({ notes: after.notes, chars: after.chars, first: after.first }, { notes: held.notes, chars: held.chars, first: held.first });
        console.log(`# ${count} notes: ${(after.chars / 1e6).toFixed(1)} million characters read back after a restart`);
        assert.equal(await app.script('return localStorage.getItem("korvanel-tauri-store")'), null);
      } finally {
        await app.stop();
        profile.remove();
      }
    });
  }
});
