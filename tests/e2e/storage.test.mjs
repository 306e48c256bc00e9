// The protected store and the blob cache as the running program serves them to its page.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { closeSync, existsSync, mkdirSync, openSync, readFileSync, readdirSync, rmSync, statSync, writeSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { makeProfile, pollUntil, startApp, startDisplay } from './harness.mjs';
import { drawn, pageCall, reload } from './workspace-stores.mjs';

let display;
let app;
before(async () => {
  display = await startDisplay({ windowManager: false });
  app = await startApp({ display });
});
after(async () => {
  await app?.stop();
  await display?.stop();
});

test('a document written by the page reads back, and is not on disk in clear', async () => {
  const marker = 'заметка-' + Date.now();
  const document = JSON.stringify({ notes: [{ id: 'a', body: marker }] });
  assert.deepEqual(await app.invoke('write_app_store', { raw: document }), { ok: true, value: null });
  assert.deepEqual(await app.invoke('read_app_store', {}), { ok: true, value: document });
  const folder = join(app.profile.env.XDG_DATA_HOME, 'KORVANEL');
  const stored = readFileSync(join(folder, 'store.json'));
  assert.equal(stored.includes(Buffer.from(marker)), false);
  assert.equal(stored.includes(Buffer.from('notes')), false);
  assert.ok(!readdirSync(folder).includes('store.json.tmp'));
});

test('a blob saved by the page reads back with its media type, then is gone after deletion', async () => {
  const bytes = [137, 80, 78, 71, 0, 255];
  assert.deepEqual(await app.invoke('save_local_blob', { kind: 'image-full', id: 'img-1', contentType: 'image/png', bytes }), { ok: true, value: null });
  assert.deepEqual(await app.invoke('read_local_blob', { kind: 'image-full', id: 'img-1' }), {
    ok: true,
    value: { content_type: 'image/png', bytes },
  });
  assert.deepEqual(await app.invoke('delete_local_blob', { kind: 'image-full', id: 'img-1' }), { ok: true, value: null });
  assert.deepEqual(await app.invoke('read_local_blob', { kind: 'image-full', id: 'img-1' }), { ok: true, value: null });
  const refused = await app.invoke('save_local_blob', { kind: 'image-full', id: '../x', contentType: 'image/png', bytes });
  assert.equal(refused.ok, false);
});

test('a large document with every kind of character reads back exactly, whole and in parts', async () => {
  // Large enough to cross as a script value rather than as JSON text.
  const tricky = 'кавычки " и \\ обратная черта, \u0000 ноль, \u2028 \u2029 разделители, 😀 и \t табуляция\n';
  const document = JSON.stringify({ notes: [{ id: 'big', body: tricky.repeat(4000) }] });
  assert.deepEqual(await app.invoke('write_app_store', { raw: document }), { ok: true, value: null });
  const whole = await app.invoke('read_app_store', {});
  assert.equal(whole.ok, true);
  assert.equal(whole.value.length, document.length);
  assert.equal(whole.value, document);
  const since = await app.invoke('read_app_store', { since: 0 });
  assert.equal(since.ok, true);
  assert.equal(since.value.text, document);
  assert.equal(typeof since.value.revision, 'number');

  // The same document in parts: one note changed afterwards, against the revision the host answered.
  const writer = 'e2e-' + Date.now();
  const wrote = await app.invoke('write_app_store', { parts: {
    writer, before: '{"notes":[', after: ']}', order: ['a', 'b'], notes: [['a', '{"id":"a"}'], ['b', JSON.stringify({ id: 'b', body: tricky })]],
  } });
  assert.equal(wrote.ok, true);
  const edited = await app.invoke('write_app_store', { parts: { writer, base: wrote.value.revision, notes: [['a', '{"id":"a","body":"ё"}']] } });
  assert.deepEqual(edited, { ok: true, value: { revision: wrote.value.revision + 1 } });
  const assembled = await app.invoke('read_app_store', {});
  assert.equal(assembled.value, `{"notes":[{"id":"a","body":"ё"},${JSON.stringify({ id: 'b', body: tricky })}]}`);
  const changes = await app.invoke('read_app_store', { since: wrote.value.revision });
  assert.deepEqual(changes.value, { revision: wrote.value.revision + 1, notes: [['a', '{"id":"a","body":"ё"}']] });
  const stale = await app.invoke('write_app_store', { parts: { writer: 'another page', base: wrote.value.revision, notes: [['a', '{}']] } });
  assert.deepEqual(stale, { ok: false, error: 'stale_store_parts', type: 'string' });
});

test('a save in one window reaches the listeners of the other window with its revision', async () => {
  assert.equal((await app.invoke('open_quick_window', {})).ok, true);
  const [main] = await app.windows();
  const quick = await app.waitFor(async () => (await app.windows()).find((handle) => handle !== main));
  await app.switchTo(quick);
  await app.waitFor(() => app.script('return !!window.__KORVANEL_SHELL__ && document.readyState === "complete"'));
  await app.asyncScript(`const done = arguments[arguments.length - 1];
    window.__heard = [];
    window.__KORVANEL_SHELL__.listen('korvanel-store-saved', (event) => window.__heard.push(event.payload)).then(() => done());`);
  await app.switchTo(main);
  assert.deepEqual(await app.invoke('write_app_store', { raw: '{"from":"main"}' }), { ok: true, value: null });
  const revision = (await app.invoke('read_app_store', { since: 0 })).value.revision;
  await app.switchTo(quick);
  const heard = await app.waitFor(() => app.script('return window.__heard.length ? window.__heard : null'));
  assert.deepEqual(heard, [{ revision, writer: null }]);
  const read = await app.invoke('read_app_store', {});
  assert.deepEqual(read, { ok: true, value: '{"from":"main"}' });
  await app.switchTo(main);
});

test('after a restart the stored notes arrive in pieces, and the first save changes them on the host\'s parts', async () => {
  const profile = makeProfile();
  const ready = async (running) => {
    await running.waitFor(() => running.script('return document.readyState === "complete" && !!window.korvanel'), { timeout: 20000 });
    return running.asyncScript('const done = arguments[arguments.length - 1]; window.korvanel.acceptSuggestion().then((store) => done(store.notes.length));');
  };
  // Edits a note and waits until the store file is replaced.
  const storeFile = join(profile.env.XDG_DATA_HOME, 'KORVANEL', 'store.json');
  const edit = async (running, id, body) => {
    const written = statSync(storeFile, { bigint: true }).mtimeNs;
    await running.asyncScript(`const done = arguments[arguments.length - 1];
      window.korvanel.updateNote(arguments[0], { body: arguments[1] }).then(() => done());`, [id, body]);
    await running.waitFor(() => statSync(storeFile, { bigint: true }).mtimeNs !== written, { interval: 20 });
  };
  const notes = Array.from({ length: 40 }, (_, index) => ({ id: `n${index}`, title: `Заметка ${index}`, body: `Текст ${index}` }));
  let running = await startApp({ display, profile, keepProfile: true });
  try {
    await ready(running);
    assert.equal((await running.invoke('write_app_store', { raw: JSON.stringify({ notes }) })).ok, true);
    await running.stop();
    // The page's first save puts the document in its own normal form; the next start reads that.
    running = await startApp({ display, profile, keepProfile: true });
    assert.equal(await ready(running), 40);
    await edit(running, 'n0', 'первая');
    await running.stop();

    running = await startApp({ display, profile, keepProfile: true });
    assert.equal(await ready(running), 40);
    const piece = await running.invoke('read_app_store', { since: 0, slice: 1, slices: 4 });
    assert.deepEqual(JSON.parse(piece.value.split.order), ['n10', 'n11', 'n12', 'n13', 'n14', 'n15', 'n16', 'n17', 'n18', 'n19']);
    // The page's first save changes the parts the host cut the stored text into at start.
    await edit(running, 'n5', 'после перезапуска');
    await running.stop();

    running = await startApp({ display, profile, keepProfile: true });
    assert.equal(await ready(running), 40);
    const bodies = await running.asyncScript(`const done = arguments[arguments.length - 1];
      window.korvanel.acceptSuggestion().then((store) => done([store.notes[0].body, store.notes[5].body, store.notes[6].body]));`);
    assert.deepEqual(bodies, ['первая', 'после перезапуска', 'Текст 6']);
  } finally {
    await running.stop();
    profile.remove();
  }
});

// On a full disk the page dropped the host's failure: nothing was shown, and the note written meanwhile was gone at
// the next start, also after space came back. A data folder of 4 MB on its own file system fills up for real.
test('on a full disk the workspace says notes are not saved until space comes back, and nothing is lost', async (t) => {
  const profile = makeProfile();
  const folder = join(profile.env.XDG_DATA_HOME, 'KORVANEL');
  mkdirSync(folder, { recursive: true, mode: 0o700 });
  const mounted = spawnSync('mount', ['-t', 'tmpfs', '-o', 'size=4m,mode=0700', 'tmpfs', folder]);
  if (mounted.status !== 0) {
    profile.remove();
    t.skip('a small file system needs mount rights (root)');
    return;
  }
  const filler = join(folder, 'filler');
  const notice = (running) => running.script(`const shown = document.querySelector('#store-notices .store-notice:not([hidden])');
    return shown ? shown.textContent : null;`);
  let running = null;
  try {
    running = await startApp({ display, profile, keepProfile: true });
    await drawn(running);
    await pageCall(running, 'setAuthChoiceCompleted', true);
    await pageCall(running, 'createNote', { title: 'До заполнения', body: 'есть место' });
    await pollUntil(() => existsSync(join(folder, 'store.json')), { what: 'the store written' });
    const before = readFileSync(join(folder, 'store.json'));
    // Every block the file system has left goes to the filler.
    const chunk = Buffer.alloc(64 * 1024, 1);
    const fd = openSync(filler, 'w');
    try {
      for (;;) writeSync(fd, chunk);
    } catch (error) {
      assert.equal(error.code, 'ENOSPC');
    } finally {
      closeSync(fd);
    }
    await pageCall(running, 'createNote', { title: 'Записано без места', body: 'x'.repeat(20000) });
    const shown = await running.waitFor(() => notice(running), { timeout: 20000 });
    assert.equal(shown, 'Заметки не сохраняются: No space left on device (os error 28)');
    await reload(running);
    assert.equal(await notice(running), shown, 'the notice lasts through a redraw of the page');
    assert.deepEqual(readFileSync(join(folder, 'store.json')), before, 'the old file stays as it was');

    rmSync(filler);
    await running.waitFor(async () => (await notice(running)) === null, { timeout: 30000 });
    await running.stop();
    running = await startApp({ display, profile, keepProfile: true });
    await drawn(running);
    const store = await pageCall(running, 'getStore');
    assert.ok(store.notes.some((item) => item.title === 'Записано без места'), 'the note written on the full disk is back');
    assert.equal(await notice(running), null);
  } finally {
    await running?.stop();
    spawnSync('umount', [folder]);
    profile.remove();
  }
});
