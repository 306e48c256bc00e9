// The reminders and versions panels, sharing, the permanent deletions and the update banner in the real engine,
// signed in to the local service double, with real input. One program serves every case; the last one hands
// over to the installer, which ends it. The test page boots the whole workspace; its handle opens a note
// row's menu at a given place.
// Needs a test build that trusts the double's authority (see realtime_sync.test.mjs); without one the suite
// skips, except under CI=true.
import assert from 'node:assert/strict';
import { existsSync, readFileSync, realpathSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';
import { fileURLToPath } from 'node:url';
import { projectVersion } from '../../tools/bundle.mjs';

import { makeProfile, pollUntil, run, startApp, startDisplay, startNotifier, testAuthorityDir } from './harness.mjs';
import { drawn, pageCall } from './workspace-stores.mjs';
import { KEY, workspaceInput } from './workspace-input.mjs';
import { startService } from '../service-double/service.mjs';
import { controlCall } from '../service-double/client.mjs';

const CA_DIR = testAuthorityDir();
const skip = CA_DIR === '' ? 'no authority of this build is known' : false;
const PAGE = 'korvanel://localhost/test/workspace-panels.html';
const EMAIL = 'panels@example.test';

if (skip && process.env.CI === 'true') {
  test('the test authority of this build is present', () => assert.fail(skip));
}

// The text on the display's clipboard, read as another program would.
const CLIPBOARD_READER = `import gi
gi.require_version("Gtk", "3.0")
from gi.repository import Gtk, Gdk
text = Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).wait_for_text()
print(text if text is not None else "", end="")`;

describe('panels against the service double', { skip }, () => {
  let display;
  let service;
  let notifier;
  let profile;
  let app;
  let ui;

  const exists = (selector) => ui.exists(selector);
  const text = (selector) => ui.text(selector);
  const texts = (selector) => app.script('return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent)', [selector]);
  const store = () => pageCall(app, 'getStore');
  const handle = (source, args = []) => app.asyncScript(`const done = arguments[arguments.length - 1];
    Promise.resolve((${source})(...arguments)).then(() => done(true), (error) => done(String(error)));`, args);
  // "История версий" in the editor's actions menu, once the editor shows the note.
  async function openVersionsFromEditor(noteId) {
    await app.waitFor(async () => (await app.script('return document.querySelector("#editor").dataset.renderedNoteId')) === noteId, { timeout: 5000 });
    await ui.click('#editor-action-menu summary');
    await ui.click('[data-menu-action="versions"]');
  }
  // Sets a field as its picker would and tells the page.
  const pick = (selector, value) => app.script(`const field = document.querySelector(arguments[0]);
    field.value = arguments[1]; field.dispatchEvent(new Event('input', { bubbles: true }));`, [selector, value]);
  const toastShows = (message) => app.waitFor(async () => (await text('#toast')) === message, { timeout: 5000 });
  const noteByTitle = async (title) => (await store()).notes.find((note) => note.title === title);

  before(async () => {
    display = await startDisplay({ windowManager: true });
    service = await startService({ caDir: CA_DIR });
    profile = makeProfile();
    notifier = await startNotifier(profile.root);
    app = await startApp({ display, profile, env: { HTTPS_PROXY: service.proxyUrl, DBUS_SESSION_BUS_ADDRESS: notifier.address } });
    ui = workspaceInput(app);
    await drawn(app);
    await pageCall(app, 'requestEmailCode', EMAIL);
    const { codes } = await controlCall(service, 'GET', `/codes?email=${encodeURIComponent(EMAIL)}`);
    await pageCall(app, 'verifyEmailCode', EMAIL, codes.at(-1).code);
    await pageCall(app, 'clearPin');
    await app.call('POST', '/url', { url: PAGE });
    await app.waitFor(() => app.script('return Boolean(window.panelsTest && document.querySelector("#open-reminders"))'), { timeout: 20000 });
    await app.setRect({ width: 1280, height: 820 });
    await sleep(300);
  });

  after(async () => {
    await app?.stop();
    await notifier?.stop();
    await service?.stop();
    await display?.stop();
  });

  test('a reminder made in the panel becomes a note with its text as typed and raises a desktop notification', async () => {
    const before = await store();
    await ui.click('#open-reminders');
    await app.waitFor(() => exists('.reminders-panel'));
    const typed = `позвонить [[kv:b]]маме[[/kv:b]] - [ ] ${Date.now()}`;
    await ui.type('#reminder-text', typed);
    // Due in a few seconds, in local time as the pickers give it (to the second, which the time field takes).
    const [date, time] = await app.script(`const due = new Date(Date.now() + 6000);
      const two = (n) => String(n).padStart(2, '0');
      return [due.getFullYear() + '-' + two(due.getMonth() + 1) + '-' + two(due.getDate()),
        two(due.getHours()) + ':' + two(due.getMinutes()) + ':' + two(due.getSeconds())];`);
    await pick('#reminder-date', date);
    await pick('#reminder-time', time);
    await ui.click('#reminder-create button[type="submit"]');
    await toastShows('Напоминание добавлено.');
    const after = await store();
    const created = after.notes.find((note) => note.title === typed);
    assert.ok(created, 'a note of its own');
    assert.equal(created.spaceId, 'uncategorized');
    assert.equal(after.selectedNoteId, before.selectedNoteId, 'the selection stays where it was');
    assert.equal(await pageCall(app, 'getStore').then((s) => s.notes.find((n) => n.id === created.id).tasks[0].text), typed);
    // The panel stays open for more, lists the new reminder and has emptied its fields.
    assert.ok((await texts('.reminder-main strong')).includes(typed));
    assert.equal(await app.script('return document.querySelector("#reminder-text").value'), '');
    const record = await pollUntil(() => existsSync(notifier.record) && readFileSync(notifier.record, 'utf8').includes(typed), { timeout: 20000, what: 'the notification' });
    assert.ok(record);
    const line = readFileSync(notifier.record, 'utf8').trim().split('\n').map((entry) => JSON.parse(entry)).find((entry) => entry.summary === typed);
    assert.equal(line.body, typed);
    await app.waitFor(async () => (await store()).notes.find((note) => note.id === created.id).tasks[0].done === true, { timeout: 5000 });
    await ui.click('#reminders-close');
    assert.equal(await exists('.reminders-panel'), false);
  });

  test('versions: a late reply for one note never fills the panel of another; restoring one brings its text back', async () => {
    const first = (await store()).selectedNoteId;
    // Two notes with a history on the service: each saved state pushed once.
    const ids = {};
    for (const name of ['Первая', 'Вторая']) {
      const made = await pageCall(app, 'createNote', { title: name, body: `${name}: старый текст` });
      ids[name] = made.selectedNoteId;
      await pageCall(app, 'syncNow');
      await pageCall(app, 'updateNote', ids[name], { body: `${name}: новый текст` });
      await pageCall(app, 'syncNow');
    }
    assert.ok(first !== undefined);
    // The first note's history answers only when released.
    await controlCall(service, 'POST', '/overrides', { method: 'GET', path: `/v1/notes/${ids['Первая']}/versions`, replies: [{ hold: 'first', passthrough: true }] });
    await pageCall(app, 'selectNote', ids['Первая']);
    await openVersionsFromEditor(ids['Первая']);
    await app.waitFor(() => exists('.versions-panel'));
    assert.equal(await text('.versions-empty'), 'Загружаю историю...');
    await ui.press(KEY.Escape);
    assert.equal(await exists('.versions-panel'), false);
    await pageCall(app, 'selectNote', ids['Вторая']);
    await openVersionsFromEditor(ids['Вторая']);
    await app.waitFor(async () => (await texts('.version-row')).length > 0, { timeout: 10000 });
    const released = await controlCall(service, 'POST', '/release', { hold: 'first' });
    assert.equal(released.released, 1);
    await sleep(800);
    const previews = await texts('.version-row .version-row-preview');
    assert.ok(previews.length >= 2, JSON.stringify(previews));
    assert.ok(previews.every((line) => line.startsWith('Вторая')), `only the second note's versions: ${JSON.stringify(previews)}`);

    // The older version of the second note: view it, go back, view it again and restore it.
    const older = await app.script(`const rows = [...document.querySelectorAll('.version-row')];
      const row = rows.find((r) => r.textContent.includes('старый текст'));
      return row.querySelector('[data-preview-version]').dataset.previewVersion;`);
    await ui.click(`[data-preview-version="${older}"]`);
    assert.equal(await text('.version-preview pre'), 'Вторая: старый текст');
    await ui.click('#back-to-versions');
    await ui.click(`[data-preview-version="${older}"]`);
    await ui.click(`[data-restore-version="${older}"]`);
    await app.waitFor(() => exists('#confirm-backdrop'));
    assert.equal(await text('#confirm-title'), 'Восстановить версию?');
    assert.match(await text('.confirm-dialog p'), /^Текущий текст заметки заменится версией от .+\.$/);
    // Declining leaves the panel where it was.
    await ui.click('#confirm-cancel');
    assert.equal(await text('.version-preview pre'), 'Вторая: старый текст');
    await ui.click(`[data-restore-version="${older}"]`);
    await ui.click('#confirm-accept');
    await toastShows('Версия восстановлена.');
    assert.equal(await exists('.versions-panel'), false);
    const notes = (await store()).notes;
    assert.equal(notes.find((note) => note.id === ids['Вторая']).body, 'Вторая: старый текст');
    assert.equal(notes.find((note) => note.id === ids['Первая']).body, 'Первая: новый текст');
    await app.waitFor(async () => (await text('#editor [data-body-text]')) === 'Вторая: старый текст', { timeout: 5000 });
  });

  test('sharing puts the note\'s text on the clipboard where the engine has no share sheet', async () => {
    const sheet = await app.script('return window.panelsTest.shareSheet()');
    console.log(`# navigator.share in this engine: ${sheet}`);
    const note = await noteByTitle('Первая');
    await handle('(id) => window.panelsTest.openNoteMenu(id, 400, 200)', [note.id]);
    await ui.click('[data-note-context-action="share"]');
    if (sheet === 'function') return;
    await toastShows('Текст заметки скопирован.');
    const copied = await run('/usr/bin/python3', ['-c', CLIPBOARD_READER], display.env);
    assert.equal(copied.stdout, 'Первая\n\nПервая: новый текст');
    // Copying from the editor takes what was typed a moment ago, before its save.
    await pageCall(app, 'selectNote', note.id);
    await app.waitFor(async () => (await text('#editor [data-body-text]')) === 'Первая: новый текст', { timeout: 5000 });
    await ui.click('#editor [data-body-text]');
    await app.script(`const field = document.querySelector('#editor [data-body-text]'); const range = document.createRange();
      range.selectNodeContents(field); range.collapse(false); getSelection().removeAllRanges(); getSelection().addRange(range);`);
    await ui.type('#editor [data-body-text]', ' и ещё');
    await ui.click('#editor-bottom-copy');
    await toastShows('Скопировано');
    assert.equal((await run('/usr/bin/python3', ['-c', CLIPBOARD_READER], display.env)).stdout, 'Первая\n\nПервая: новый текст и ещё');
    // An empty note copies nothing: its "Без названия" is no text of its own.
    // The user leaves the text first: while the focus is in it, the editor keeps the note it shows.
    await app.script('document.activeElement.blur()');
    const empty = await pageCall(app, 'createNote', { title: '', body: '', allowEmpty: true });
    await pageCall(app, 'selectNote', empty.selectedNoteId);
    await app.waitFor(async () => (await app.script('return document.querySelector("#editor").dataset.renderedNoteId')) === empty.selectedNoteId, { timeout: 5000 });
    await ui.click('#editor-bottom-copy');
    await toastShows('В заметке нет текста.');
  });

  test('a note deleted for good and the whole archive leave the service and the store', async () => {
    const names = ['Архив 1', 'Архив 2', 'Архив 3'];
    const ids = [];
    for (const name of names) {
      const made = await pageCall(app, 'createNote', { title: name, body: name });
      ids.push(made.selectedNoteId);
      await pageCall(app, 'syncNow');
      await pageCall(app, 'archiveNote', made.selectedNoteId);
    }
    await pageCall(app, 'syncNow');
    const [one, two] = [await noteByTitle('Архив 1'), await noteByTitle('Архив 2')];
    // From the note menu of an archived note, and from the editor of one.
    await handle('(id) => window.panelsTest.openNoteMenu(id, 400, 200)', [one.id]);
    await ui.click('[data-note-context-action="delete-permanent"]');
    await app.waitFor(() => exists('#confirm-backdrop'));
    assert.equal(await text('.confirm-dialog p'), '«Архив 1» исчезнет из архива и облака без возможности восстановления.');
    await ui.click('#confirm-accept');
    await toastShows('Заметка удалена навсегда.');
    assert.equal(await noteByTitle('Архив 1'), undefined);
    await ui.click('.nav-item[data-filter="archive"]');
    await ui.click(`#notes-list [data-note-id="${two.id}"]`);
    await ui.click('#delete-permanent-note');
    await app.waitFor(() => exists('#confirm-backdrop'));
    assert.equal(await text('.confirm-dialog p'), '«Архив 2» исчезнет из архива и облака без возможности восстановления.');
    await ui.click('#confirm-accept');
    await toastShows('Заметка удалена навсегда.');

    // The archive's own button clears the rest.
    await ui.click('#archive-clear-all');
    assert.equal(await text('.confirm-dialog p'), '1 заметок будут удалены окончательно. Восстановить их уже не получится.');
    await ui.click('#confirm-accept');
    await toastShows('Архив очищен.');
    assert.equal(await exists('.nav-item[data-filter="all"].active'), true, 'every note is shown again');
    const local = (await store()).notes.map((note) => note.title);
    assert.ok(names.every((name) => !local.includes(name)), JSON.stringify(local));
    const remote = await controlCall(service, 'GET', `/state?email=${encodeURIComponent(EMAIL)}`);
    for (const id of ids) {
      const record = remote.notes.find((note) => note.id === id);
      assert.ok(record && record.deletedAt, `${id} is removed on the service: ${JSON.stringify(record)}`);
    }
  });

  test('"Синхронизировать" in the settings reads "Синхронизация..." while its sync runs, and again "Синхронизировать" after', async () => {
    // The settings step of the next sync waits until released.
    await controlCall(service, 'POST', '/overrides', { method: 'GET', path: '/v1/settings', replies: [{ hold: 'settings', passthrough: true }] });
    await ui.click('#settings-open');
    await ui.click('#sync-now');
    await app.waitFor(async () => (await text('#sync-now')) === 'Синхронизация...', { timeout: 5000 });
    await app.waitFor(async () => (await controlCall(service, 'GET', '/holds')).holds.length > 0, { timeout: 10000 });
    assert.equal(await text('#sync-now'), 'Синхронизация...', 'busy while the sync waits');
    await controlCall(service, 'POST', '/release', { hold: 'settings' });
    await app.waitFor(async () => (await text('#sync-now')) === 'Синхронизировать', { timeout: 10000 });
    assert.equal(await exists('.settings-panel'), true, 'the settings stay open');
    await ui.click('#settings-close');
  });

  test('the banner offers only a newer release of this platform and hands its installer to install_update', async () => {
    const record = join(profile.root, 'installer-args');
    const installer = `#!/bin/sh\n{ printf '%s|' "$@"; pwd; } > '${record}.part'\nmv '${record}.part' '${record}'\n`;
    const upload = await fetch(`${service.controlUrl}/downloads/korvanel-linux.sh`, { method: 'PUT', headers: { 'Content-Type': 'application/octet-stream' }, body: installer });
    assert.equal(upload.status, 200);
    const windows = { version: '9.9.9', url: 'https://api.korvanel.app/downloads/korvanel-windows.exe', notes: 'для Windows' };
    // Only the other platform's build is newer: nothing is offered.
    const running = projectVersion(fileURLToPath(new URL('../..', import.meta.url)));
    await controlCall(service, 'PUT', '/releases', { windows, linux: { version: running, url: 'https://api.korvanel.app/downloads/korvanel-linux.sh' } });
    await controlCall(service, 'DELETE', '/requests');
    await app.call('POST', '/refresh', {});
    await app.waitFor(async () => (await controlCall(service, 'GET', '/requests')).requests.some((entry) => entry.path === '/v1/releases/latest'), { timeout: 10000 });
    await sleep(500);
    assert.equal(await exists('.update-banner'), false);

    await controlCall(service, 'PUT', '/releases', { windows, linux: { version: '0.1.111', url: 'https://api.korvanel.app/downloads/korvanel-linux.sh', notes: 'Исправления <b>ошибок</b>' } });
    await app.call('POST', '/refresh', {});
    await app.waitFor(() => exists('.update-banner'), { timeout: 10000 });
    assert.equal(await text('.update-copy strong'), 'Доступна новая версия 0.1.111');
    assert.equal(await text('.update-copy span'), 'Исправления <b>ошибок</b>');
    // "Позже" puts it off for this page.
    await ui.click('#update-dismiss');
    assert.equal(await exists('.update-banner'), false);
    await app.call('POST', '/refresh', {});
    await app.waitFor(() => exists('.update-banner'), { timeout: 10000 });
    await ui.click('#update-open');
    const args = await pollUntil(() => existsSync(record) && readFileSync(record, 'utf8'), { timeout: 20000, what: 'the installer to run' });
    const folder = args.trim().split('|').at(-1);
    assert.equal(args, `/P|/UPDATE|/R|${folder}\n`);
    assert.equal(readFileSync(join(realpathSync(folder), 'KORVANEL-0.1.111'), 'utf8'), installer);
    const downloads = (await controlCall(service, 'GET', '/requests')).requests.filter((entry) => entry.path.startsWith('/downloads/'));
    assert.deepEqual(downloads.map((entry) => entry.path), ['/downloads/korvanel-linux.sh']);
  });
});
