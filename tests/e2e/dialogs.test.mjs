// The note menu, the move dialog, the link dialog, the formatting preview's frame and the version dialog in the
// real engine, with real input. The test page boots the whole workspace; its handle only opens the overlays whose
// openers live in other panes (a note row's right click, a link in a text, the formatter, the version label).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setTimeout as sleep } from 'node:timers/promises';
import { startDisplay, startApp } from './harness.mjs';
import { KEY, workspaceInput } from './workspace-input.mjs';

const PAGE = 'korvanel://localhost/test/workspace-dialogs.html';

let display;
let app;
let ui;

const click = (selector) => ui.click(selector);
const pointer = (selector, button) => (button === 2 ? ui.rightClick(selector) : ui.click(selector));
const press = (key) => ui.press(key);
const exists = (selector) => ui.exists(selector);
const text = (selector) => ui.text(selector);
const page = (source, args = []) => app.asyncScript(`const done = arguments[arguments.length - 1];
  Promise.resolve((${source})(...arguments)).then(done, (error) => done({ error: String(error) }));`, args);
const store = () => page('() => window.korvanel.getStore()');

before(async () => {
  display = await startDisplay({ windowManager: true });
  app = await startApp({ display });
  ui = workspaceInput(app);
  await app.waitFor(() => app.script('return Boolean(window.korvanel && document.querySelector("#app").innerHTML)'));
  await page(`async () => {
    await window.korvanel.clearPin();
    await window.korvanel.setAuthChoiceCompleted(true);
    const store = await window.korvanel.getStore();
    await window.korvanel.updateSettings({ spaces: store.spaces.concat([
      { id: 'space-home', name: 'Дом', accent: '#82b741', icon: 'home', parentId: '' },
      { id: 'space-garden', name: 'Сад', accent: 'url(x)', icon: 'nope', parentId: 'space-home' },
    ]) });
    await window.korvanel.createNote({ title: 'Переезд', body: 'коробки', spaceId: 'space-garden' });
    return true;
  }`);
  await app.call('POST', '/url', { url: PAGE });
  await app.waitFor(() => app.script('return Boolean(window.dialogsTest && document.querySelector("#sidebar .nav-item"))'), { timeout: 20000 });
  await app.setRect({ width: 1280, height: 820 });
  await sleep(300);
});

after(async () => {
  await app?.stop();
  await display?.stop();
});

const noteId = async (title) => (await store()).notes.find((note) => note.title === title).id;

test('the note menu stays inside the window, offers the live note its actions, and its category item opens the move dialog', async () => {
  const id = await noteId('Переезд');
  await page('(id) => window.dialogsTest.openNoteMenu(id, 5000, 5000)', [id]);
  await app.waitFor(() => exists('#note-context-menu'));
  const box = await app.script(`const r = document.querySelector('#note-context-menu').getBoundingClientRect();
    return [r.left, r.top, r.right, r.bottom, innerWidth, innerHeight]`);
  assert.ok(box[0] >= 0 && box[1] >= 0 && box[2] <= box[4] && box[3] <= box[5], `inside the window: ${box}`);
  assert.ok(box[0] <= box[4] - 242 && box[1] <= box[5] - 310);
  assert.equal(await exists('.context-scrim[aria-hidden="true"]'), true);
  const items = await app.script(`return [...document.querySelectorAll('[data-note-context-action]')].map((item) => item.textContent)`);
  assert.deepEqual(items, ['Поделиться', 'Напомнить', 'Дом / Сад', 'Закрепить', 'Важное', 'Удалить']);
  await press(KEY.Escape);
  assert.equal(await exists('#note-context-menu'), true, 'Escape leaves a context menu open');

  await click('[data-note-context-action="category"]');
  await app.waitFor(() => exists('#note-move-backdrop'));
  assert.equal(await exists('[data-note-move-space="space-garden"]'), false, 'every root starts collapsed');
  // The toggle takes the keyboard: Space expands the root without choosing it.
  await app.script('document.querySelector(\'[data-note-move-toggle="space-home"]\').focus()');
  await press(KEY.Space);
  assert.equal(await exists('.note-move-option.active.child[data-note-move-space="space-garden"]'), true);
  assert.equal(await app.script(`return getComputedStyle(document.querySelector('[data-note-move-space="space-garden"]')).getPropertyValue('--space-accent').trim()`), '#d8d0be');
  assert.equal((await store()).notes.find((note) => note.id === id).spaceId, 'space-garden');
  await press(KEY.Escape);
  assert.equal(await exists('#note-move-backdrop'), true, 'Escape leaves the move dialog open');
  await click('[data-note-move-space="ideas"]');
  await app.waitFor(async () => (await store()).notes.find((note) => note.id === id).spaceId === 'ideas');
  assert.equal(await exists('#note-move-backdrop'), false);
  assert.equal(await text('#toast'), 'Заметка перенесена.');
});

test('the note menu of an archived note offers only restore and permanent deletion', async () => {
  const id = await noteId('Переезд');
  await page('(id) => window.korvanel.archiveNote(id)', [id]);
  await page('(id) => window.dialogsTest.openNoteMenu(id, 40, 40)', [id]);
  await app.waitFor(() => exists('#note-context-menu'));
  const items = await app.script(`return [...document.querySelectorAll('[data-note-context-action]')].map((item) => item.textContent)`);
  assert.deepEqual(items, ['Восстановить', 'Удалить навсегда']);
  // An item closes the menu (restoring belongs to the editor, which has not given its action here).
  await click('[data-note-context-action="restore"]');
  await app.waitFor(async () => !(await exists('#note-context-menu')));
});

test('the link dialog by kind; a confirmation keeps the keyboard, and Escape closes it before the link dialog', async () => {
  const cases = [
    [{ href: 'mailto:a@b.c', label: 'почта' }, 'Написать письмо?', 'Написать', 'почта'],
    [{ href: 'tel:+70001112233', label: '' }, 'Позвонить?', 'Позвонить', 'tel:+70001112233'],
    [{ href: 'https://example.org/<b>', label: '' }, 'Открыть ссылку?', 'Открыть', 'https://example.org/<b>'],
  ];
  for (const [dialog, title, open, target] of cases) {
    await page('(dialog) => window.dialogsTest.open("linkDialog", dialog)', [dialog]);
    assert.deepEqual([await text('#link-title'), await text('#link-open'), await text('.link-dialog-target')], [title, open, target]);
    await click('#link-cancel');
    assert.equal(await exists('#link-backdrop'), false);
  }
  // A confirmation and a link dialog open together: Escape takes the confirmation, then the link dialog.
  await pointer('.nav-item[data-filter="space-home"]', 2);
  await click('[data-context-action="delete-category"]');
  // The modal confirmation keeps the keyboard: Tab cycles through its own controls.
  const focusedInside = () => app.script('return document.querySelector("#confirm-backdrop").contains(document.activeElement)');
  for (let i = 0; i < 6; i += 1) {
    await press('\uE004');
    assert.equal(await focusedInside(), true, `after ${i + 1} Tab presses`);
  }
  await page('() => window.dialogsTest.open("linkDialog", { href: "https://example.org", label: "пример" })');
  assert.deepEqual([await exists('#confirm-backdrop'), await exists('#link-backdrop')], [true, true]);
  await press(KEY.Escape);
  assert.deepEqual([await exists('#confirm-backdrop'), await exists('#link-backdrop')], [false, true]);
  await press(KEY.Escape);
  assert.equal(await exists('#link-backdrop'), false);
  assert.ok((await store()).spaces.some((space) => space.id === 'space-home'), 'nothing deleted without confirming');
});

test('the formatting preview shows its text as text; the version dialog closes with its button', async () => {
  await page('() => window.dialogsTest.open("formatPreview", { preview: "<b>жирный</b>\\n  отступ" })');
  assert.equal(await text('.format-preview-text'), '<b>жирный</b>\n  отступ');
  assert.equal(await exists('.format-preview-text b'), false);
  assert.equal(await app.script('return getComputedStyle(document.querySelector(".format-preview-text")).whiteSpace'), 'pre-wrap');
  await press(KEY.Escape);
  assert.equal(await exists('#format-preview-backdrop'), false);

  await page('() => window.dialogsTest.open("versionDialogOpen", true)');
  assert.equal(await text('#version-tap-backdrop h2'), 'Поздравляем');
  await press(KEY.Escape);
  assert.equal(await exists('#version-tap-backdrop'), true, 'Escape leaves the version dialog open');
  await click('#version-tap-close');
  assert.equal(await exists('#version-tap-backdrop'), false);
});
