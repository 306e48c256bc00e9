// The notes list and its header in the real engine with real input: what the header shows is what filters the
// list, also after a sidebar click or a click on a row; searches and their empty results; "Записать" under
// the archive; the confirmation's safe default; the reminders panel's rows and its date and time fields, typed
// with the keys of the X display.
// The program runs under a Russian locale made for the suite (the machine may carry none), as a Russian user's.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { activateWindow, makeProfile, run, startDisplay, waitForWindow } from './harness.mjs';
import { drawn, pageCall, prepare } from './workspace-stores.mjs';
import { workspaceInput } from './workspace-input.mjs';

describe('the notes list, its header and the reminders panel', () => {
  let display;
  let profile;
  let app;
  let ui;
  let locales;
  let window;

  before(async () => {
    display = await startDisplay({ windowManager: true });
    locales = mkdtempSync(join(tmpdir(), 'korvanel-locale-'));
    const made = await run('localedef', ['-i', 'ru_RU', '-f', 'UTF-8', join(locales, 'ru_RU.UTF-8')]);
    assert.equal(made.code, 0, made.stderr);
    profile = makeProfile();
    app = await prepare({ display, profile, kind: 'main', env: { LOCPATH: locales, LANG: 'ru_RU.UTF-8', LC_ALL: 'ru_RU.UTF-8' } });
    ui = workspaceInput(app);
    await app.setRect({ width: 1280, height: 820 });
    window = await waitForWindow(display);
    await activateWindow(display, window.id);
  });
  after(async () => {
    await app?.stop();
    profile?.remove();
    await display?.stop();
    if (locales) rmSync(locales, { recursive: true, force: true });
  });

  const script = (source, args = []) => app.script(source, args);
  const value = (selector) => script('return document.querySelector(arguments[0])?.value ?? null', [selector]);
  const listedTitles = () => script('return [...document.querySelectorAll("#notes-list .note-row-title")].map((e) => e.textContent)');
  const emptyText = () => ui.text('#notes-list .empty-state');
  const activeFilter = () => script('return document.querySelector("#sidebar .nav-item.active")?.dataset.filter ?? null');
  const shownNote = () => script('return document.getElementById("editor").dataset.renderedNoteId');
  // What the header shows, as the user reads it.
  const header = () => script(`return {
    query: document.getElementById('search-input').value,
    from: document.getElementById('date-from-input').value,
    to: document.getElementById('date-to-input').value,
    clear: Boolean(document.getElementById('date-clear')),
    important: document.querySelector('[data-smart-filter="important"]').getAttribute('aria-pressed'),
  }`);
  const CLEAR_HEADER = { query: '', from: '', to: '', clear: false, important: 'false' };
  const ALL_TITLES = ['Идеи для статьи', 'Список покупок', 'Планы на неделю'];
  const xdotool = (...args) => run('xdotool', args, display.env);

  test('a search typed with е finds words written with ё; a search that finds nothing says so', async () => {
    await ui.type('#search-input', 'зерн');
    await app.waitFor(async () => (await listedTitles()).join('|') === 'Список покупок');
    await ui.type('#search-input', 'ыыы');
    await app.waitFor(async () => (await emptyText()) === 'Ничего не найдено.');
    assert.deepEqual(await listedTitles(), []);
  });

  test('a sidebar click leaves the search, and the header shows it left: a click on the chip then turns it on', async () => {
    await ui.click('[data-smart-filter="important"]');
    await ui.type('#date-from-input', '01012020');
    assert.deepEqual(await header(), { query: 'зерныыы', from: '01.01.2020', to: '', clear: true, important: 'true' });
    await ui.click('#sidebar [data-filter="ideas"]');
    await app.waitFor(async () => (await activeFilter()) === 'ideas');
    assert.deepEqual(await header(), CLEAR_HEADER);
    assert.equal(await emptyText(), 'Здесь пока нет заметок.', 'no search: the category is empty');
    assert.equal(await script('return document.activeElement.dataset.filter ?? null'), 'ideas', 'the item keeps the focus');
    await ui.click('#sidebar [data-filter="all"]');
    await app.waitFor(async () => (await listedTitles()).length === ALL_TITLES.length + 1);
    // The chip that reads off is off: a click turns the filter on, and the list follows it.
    await ui.click('[data-smart-filter="important"]');
    assert.equal((await header()).important, 'true');
    await app.waitFor(async () => (await emptyText()) === 'Ничего не найдено.');
    await ui.click('[data-smart-filter="important"]');
    await app.waitFor(async () => (await listedTitles()).length === ALL_TITLES.length + 1);
  });

  test('a click on the row a search shows leaves the search, and the header shows it left', async () => {
    await ui.type('#search-input', 'покупок');
    await ui.type('#date-to-input', '31122099');
    await app.waitFor(async () => (await listedTitles()).join('|') === 'Список покупок');
    await ui.click('#notes-list [data-note-id] .note-row-title');
    await app.waitFor(async () => (await listedTitles()).length === ALL_TITLES.length + 1);
    assert.deepEqual(await header(), CLEAR_HEADER);
    assert.equal(await ui.text(`#notes-list [data-note-id="${await shownNote()}"] .note-row-title`), 'Список покупок');
  });

  test('"Сбросить дату" shows as soon as a bound is typed and goes when it is cleared', async () => {
    await ui.click('#date-to-input');
    await ui.type('#date-to-input', '3');
    assert.equal((await header()).clear, true);
    await ui.click('#date-clear');
    assert.deepEqual(await header(), CLEAR_HEADER);
    await ui.type('#date-from-input', '0');
    assert.equal((await header()).clear, true);
    await script('const field = document.getElementById("date-from-input"); field.focus(); field.select(); return null');
    await ui.press('\uE003');
    assert.equal((await header()).clear, false, 'gone with the last bound, while typing');
  });

  test('"Записать" under "Архив" shows the new note with its title focused, in its category', async () => {
    const before = (await pageCall(app, 'getStore')).notes.length;
    await ui.click('#sidebar [data-filter="archive"]');
    await app.waitFor(async () => (await activeFilter()) === 'archive');
    await ui.click('#open-quick-top');
    await app.waitFor(async () => (await activeFilter()) === 'uncategorized');
    const store = await pageCall(app, 'getStore');
    assert.equal(store.notes.length, before + 1);
    const made = store.notes.find((note) => note.id === store.selectedNoteId);
    assert.equal(made.spaceId, 'uncategorized');
    assert.equal(await shownNote(), made.id, 'the editor shows the new note');
    assert.equal(await script('return document.querySelector(`#notes-list [data-note-id="${arguments[0]}"]`) !== null', [made.id]), true, 'the list shows it');
    assert.equal(await script('return document.activeElement.id'), 'title-input');
    assert.equal(await script('return document.activeElement.readOnly'), false);
    await ui.type('#title-input', 'Из архива');
    await app.waitFor(async () => (await pageCall(app, 'getStore')).notes.find((note) => note.id === made.id).title === 'Из архива', { timeout: 5000 });
  });

  test('a confirmation opens with "Отмена" focused, so Enter cancels it', async () => {
    await ui.click('#sidebar-edit-categories');
    await ui.click('.category-editor[data-space-id="ideas"] [data-delete-category]');
    await app.waitFor(() => ui.exists('.confirm-dialog'));
    assert.equal(await script('return document.activeElement.id'), 'confirm-cancel');
    await ui.press('\uE007');
    await app.waitFor(async () => !(await ui.exists('.confirm-dialog')));
    assert.ok((await pageCall(app, 'getStore')).spaces.some((space) => space.id === 'ideas'), 'nothing deleted');
    await ui.click('#category-editor-close');
  });

  test('a reminder row opens its note in the editor when the sidebar shows another category', async () => {
    const due = new Date(Date.now() + 86400000).toISOString();
    const made = await pageCall(app, 'createNote', {
      title: 'Позвонить мастеру', body: 'про кран', spaceId: 'work',
      tasks: [{ id: 'task-e2e-1', text: 'Позвонить', dueAt: due, done: false, source: 'manual' }],
    });
    const noteId = made.selectedNoteId;
    await ui.click('#sidebar [data-filter="ideas"]');
    await app.waitFor(async () => (await activeFilter()) === 'ideas');
    await ui.click('#open-reminders');
    await ui.click(`[data-open-reminder-note="${noteId}"]`);
    await app.waitFor(async () => (await shownNote()) === noteId, { timeout: 5000 });
    assert.equal(await ui.exists('.reminders-panel'), false);
    assert.equal(await activeFilter(), 'all');
    assert.equal(await value('#title-input'), 'Позвонить мастеру');
  });

  test('the reminder form: its date and time start at a real value that is used; typed with keys, in the day.month.year order', async () => {
    await ui.click('#open-reminders');
    await app.waitFor(() => ui.exists('#reminder-date'));
    const [date, time] = [await value('#reminder-date'), await value('#reminder-time')];
    assert.match(date, /^\d{4}-\d{2}-\d{2}$/);
    assert.match(time, /^\d{2}:00$/);
    const shownDue = new Date(`${date}T${time}:00`);
    assert.ok(shownDue > new Date() && shownDue - new Date() <= 3600000, `${date} ${time} is the next full hour`);
    await ui.type('#reminder-text', 'Полить цветы');
    await ui.click('#reminder-create button[type="submit"]');
    const task = (text) => pageCall(app, 'getStore').then((store) => store.notes.flatMap((note) => note.tasks).find((entry) => entry.text === text));
    await app.waitFor(async () => Boolean(await task('Полить цветы')), { timeout: 5000 });
    assert.equal((await task('Полить цветы')).dueAt, shownDue.toISOString(), 'the time the fields showed');

    // A date and a time typed as a Russian user types them, with the keys of the display.
    await ui.type('#reminder-text', 'Продлить полис');
    // The keys of the display reach the window that has the X focus.
    await activateWindow(display, window.id);
    const click = async (selector) => {
      const [x, y] = await script(`const box = document.querySelector(arguments[0]).getBoundingClientRect();
        return [Math.round(box.left + 6), Math.round(box.top + box.height / 2)];`, [selector]);
      await xdotool('mousemove', '--window', window.id, String(x), String(y));
      await xdotool('click', '1');
    };
    await click('#reminder-date');
    assert.equal(await script('return document.activeElement.id'), 'reminder-date');
    await xdotool('type', '--delay', '120', '15.03.2031');
    await app.waitFor(async () => (await value('#reminder-date')) === '2031-03-15', { timeout: 3000 });
    await click('#reminder-time');
    await xdotool('type', '--delay', '120', '07:45');
    await app.waitFor(async () => (await value('#reminder-time')) === '07:45', { timeout: 3000 });
    await ui.click('#reminder-create button[type="submit"]');
    await app.waitFor(async () => Boolean(await task('Продлить полис')), { timeout: 5000 });
    assert.equal((await task('Продлить полис')).dueAt, new Date('2031-03-15T07:45:00').toISOString());
    await ui.click('#reminders-close');
  });

  test('a sidebar of 3,000 categories draws the rows in view; scrolled to its end, the last one is there to choose', async () => {
    const store = await pageCall(app, 'getStore');
    const many = Array.from({ length: 3000 }, (_, index) => ({ id: `space-many-${index}`, name: `Папка ${index}`, accent: '#9b9b92', icon: 'folder', parentId: '' }));
    await pageCall(app, 'updateSettings', { spaces: [...store.spaces, ...many] });
    await app.waitFor(async () => (await script('return document.getElementById("sidebar").scrollHeight')) > 100000);
    assert.ok((await script('return document.querySelectorAll("#sidebar .nav-item").length')) < 200, 'a window of rows');
    await script('const sidebar = document.getElementById("sidebar"); sidebar.scrollTop = sidebar.scrollHeight; return null');
    await app.waitFor(() => ui.exists('#sidebar [data-filter="space-many-2999"]'), { timeout: 3000 });
    await ui.click('#sidebar [data-filter="space-many-2999"]');
    await app.waitFor(async () => (await activeFilter()) === 'space-many-2999');
    assert.equal(await emptyText(), 'Здесь пока нет заметок.');
  });

});
