// The sidebar's categories and the shared dialogs in the real program, driven with real input: create, nest,
// rename, recolour and delete categories; every destructive step asks in the shared dialog; Escape closes the
// topmost overlay first; menus stay inside a small window; hostile synced settings inject nothing.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setTimeout as sleep } from 'node:timers/promises';
import { startDisplay, startApp } from './harness.mjs';
import { KEY, workspaceInput } from './workspace-input.mjs';

let display;
let app;
let ui;

const click = (selector) => ui.click(selector);
const rightClick = ({ selector }) => ui.rightClick(selector);
const type = (selector, text) => ui.type(selector, text);
const press = (key) => ui.press(key);
const text = (selector) => ui.text(selector);
const exists = (selector) => ui.exists(selector);
const store = () => app.asyncScript('const done = arguments[arguments.length - 1]; window.korvanel.getStore().then(done);');
const spaceByName = async (name) => (await store()).spaces.find((space) => space.name === name);

before(async () => {
  display = await startDisplay({ windowManager: true });
  app = await startApp({ display });
  ui = workspaceInput(app);
  await app.waitFor(() => app.script('return Boolean(window.korvanel && document.querySelector("#app").innerHTML)'));
  // Past the first-run gates: no PIN, work locally. The view starts over on the reloaded page.
  await app.asyncScript(`const done = arguments[arguments.length - 1];
    (async () => {
      await window.korvanel.clearPin();
      await window.korvanel.setAuthChoiceCompleted(true);
      location.reload();
      done(true);
    })();`);
  await app.waitFor(() => app.script('return Boolean(document.querySelector("#sidebar .nav-item"))'), { timeout: 20000 });
  await app.setRect({ width: 1280, height: 820 });
  await sleep(300);
});

after(async () => {
  await app?.stop();
  await display?.stop();
});

test('a new store shows the streams and the built-in categories with their counts', async () => {
  const rows = await app.script(`return [...document.querySelectorAll('#sidebar .nav-item')].map((row) =>
    [row.dataset.filter, row.querySelector('.nav-text').textContent, row.querySelector('.count').textContent])`);
  assert.deepEqual(rows, [
    ['all', 'Все заметки', '1'], ['archive', 'Архив', '0'],
    ['uncategorized', 'Без категории', '1'], ['ideas', 'Идеи', '0'], ['work', 'Работа', '0'],
  ]);
});

test('create a category and a subcategory, rename and recolour them, then delete with the notes moved', async () => {
  // Create a root from the sidebar's add button.
  await click('#sidebar-add-category');
  assert.equal(await text('#category-edit-title'), 'Новая категория');
  await type('#category-edit-name', 'Проекты');
  await click('#category-edit-submit');
  const projects = await app.waitFor(() => spaceByName('Проекты'));
  assert.equal(projects.parentId, '');
  assert.equal(projects.accent, '#be5bc8', 'the fourth category takes the fourth colour');
  assert.equal(projects.icon, 'heart', 'and the fourth icon');
  assert.equal(await exists(`.nav-item.active[data-filter="${projects.id}"]`), true);

  // Nest: the add-subcategory control of the new root; Enter submits.
  await click(`[data-sidebar-add-subcategory="${projects.id}"]`);
  assert.equal(await text('#category-edit-title'), 'Новая подкатегория');
  await type('#category-edit-name', 'Черновики');
  await press(KEY.Enter);
  const drafts = await app.waitFor(() => spaceByName('Черновики'));
  assert.equal(drafts.parentId, projects.id);
  assert.equal(drafts.accent, projects.accent, 'a subcategory takes its parent colour');
  assert.equal(await exists(`.nav-children .nav-item.child[data-filter="${drafts.id}"]`), true);

  // Two notes in the subcategory: the root counts them, the subcategory too.
  await app.asyncScript(`const done = arguments[arguments.length - 1];
    (async () => {
      await window.korvanel.createNote({ title: 'Первая', body: 'a', spaceId: arguments[0] });
      await window.korvanel.createNote({ title: 'Вторая', body: 'b', spaceId: arguments[0] });
      done(true);
    })();`, [drafts.id]);
  await app.waitFor(async () => (await text(`[data-filter="${projects.id}"] .count`)) === '2');
  assert.equal(await text(`[data-filter="${drafts.id}"] .count`), '2');

  // Collapse the root and open it again.
  await click(`[data-toggle-space="${projects.id}"]`);
  assert.equal(await exists(`[data-filter="${drafts.id}"]`), false);
  await click(`[data-toggle-space="${projects.id}"]`);
  assert.equal(await exists(`[data-filter="${drafts.id}"]`), true);

  // Rename in the category manager: the field takes the name on Enter.
  await click('#sidebar-edit-categories');
  const field = `[data-space-name="${drafts.id}"]`;
  await app.script('document.querySelector(arguments[0]).select()', [field]);
  await type(field, 'Наброски');
  await press(KEY.Enter);
  await app.waitFor(async () => (await spaceByName('Наброски'))?.id === drafts.id);

  // Recolour and change the icon from the popover.
  await click(`[data-toggle-icon="${projects.id}"]`);
  await click('.color-choice[data-popover-color="#26a9a1"]');
  await app.waitFor(async () => (await spaceByName('Проекты')).accent === '#26a9a1');
  assert.equal(await exists('.icon-popover'), true, 'a colour leaves the popover open');
  await click('.icon-choice[data-popover-icon="code"]');
  await app.waitFor(async () => (await spaceByName('Проекты')).icon === 'code');
  assert.equal(await exists('.icon-popover'), false, 'an icon closes it');

  // Delete from the manager: it asks first; Escape closes the dialog, not the manager below it.
  await click(`[data-delete-category="${drafts.id}"]`);
  assert.equal(await text('#confirm-title'), 'Удалить «Наброски»?');
  await press(KEY.Escape);
  assert.equal(await exists('#confirm-backdrop'), false);
  assert.equal(await exists('#category-editor-backdrop'), true);
  assert.ok(await spaceByName('Наброски'), 'nothing is deleted without the confirmation');
  await click('#category-editor-close');

  // Delete the root from its context menu: choose the target, archive, then back to moving.
  await rightClick({ selector: `.nav-item[data-filter="${projects.id}"]` });
  assert.equal(await text('#category-context-menu .category-context-title'), 'Проекты');
  await click('[data-context-action="delete-category"]');
  assert.equal(await text('#confirm-title'), 'Удалить «Проекты»?');
  assert.equal(await text('.confirm-copy p'), '2 заметок будут перенесены в «Без категории» вместе с 1 подкатегориями.');
  const targets = await app.script(`return [...document.querySelectorAll('#category-delete-target option')].map((o) => o.value)`);
  assert.deepEqual(targets, ['uncategorized', 'ideas', 'work'], 'the removed categories are never a target');
  await app.script(`const select = document.querySelector('#category-delete-target');
    select.value = 'ideas'; select.dispatchEvent(new Event('change', { bubbles: true }));`);
  await click('[data-category-delete-mode="delete-notes"]');
  assert.equal(await app.script('return document.querySelector("#category-delete-target").disabled'), true);
  await click('[data-category-delete-mode="move"]');
  assert.equal(await app.script('return document.querySelector("#category-delete-target").disabled'), false);
  assert.equal(await app.script('return document.querySelector("#category-delete-target").value'), 'ideas', 'the earlier choice is kept');
  await click('#confirm-accept');
  await app.waitFor(async () => !(await spaceByName('Проекты')));
  const after = await store();
  assert.equal(after.spaces.some((space) => space.id === drafts.id), false, 'the subcategory goes with its root');
  assert.deepEqual(after.notes.filter((note) => ['Первая', 'Вторая'].includes(note.title)).map((note) => [note.spaceId, note.archived]),
    [['ideas', false], ['ideas', false]]);
  assert.equal(await text('[data-filter="ideas"] .count'), '2');
  assert.equal(await app.script('return document.querySelector("#sidebar .nav-item.active")?.dataset.filter'), 'all');
});

test('deleting with "Удалить все заметки" puts the notes in the archive', async () => {
  await app.asyncScript(`const done = arguments[arguments.length - 1];
    window.korvanel.createNote({ title: 'Рабочая', body: 'w', spaceId: 'work' }).then(() => done(true));`);
  await app.waitFor(async () => (await text('[data-filter="work"] .count')) === '1');
  await rightClick({ selector: '.nav-item[data-filter="work"]' });
  await click('[data-context-action="delete-category"]');
  await click('[data-category-delete-mode="delete-notes"]');
  await click('#confirm-accept');
  await app.waitFor(async () => !(await store()).spaces.some((space) => space.id === 'work'));
  const note = (await store()).notes.find((item) => item.title === 'Рабочая');
  assert.equal(note.archived, true);
  assert.ok(note.deletedAt);
  assert.equal(await text('[data-filter="archive"] .count'), '1');
});

test('"Без категории" opens no menu; menus stay inside a small window', async () => {
  await rightClick({ selector: '.nav-item[data-filter="uncategorized"]' });
  assert.equal(await exists('#category-context-menu'), false);
  await app.setRect({ width: 980, height: 640 });
  await sleep(400);
  const size = await app.script('return [innerWidth, innerHeight]');
  // A category near the bottom of the sidebar, clicked at the window's bottom right corner: the menu opens
  // inside the window.
  await app.script(`window.__openMenuAt = (x, y) => document.querySelector('.nav-item[data-filter="ideas"]')
    .dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: x, clientY: y }));`);
  for (const [x, y] of [[size[0] - 1, size[1] - 1], [0, 0], [size[0] - 1, 0], [0, size[1] - 1]]) {
    await app.script('window.__openMenuAt(arguments[0], arguments[1])', [x, y]);
    await sleep(80);
    const rect = await app.script(`const r = document.querySelector('#category-context-menu').getBoundingClientRect();
      return [r.left, r.top, r.right, r.bottom]`);
    assert.ok(rect[0] >= 0 && rect[1] >= 0 && rect[2] <= size[0] && rect[3] <= size[1], `menu at ${x},${y}: ${rect}`);
  }
  // A press outside closes it.
  await click('.nav-item[data-filter="all"]');
  assert.equal(await exists('#category-context-menu'), false);

  // The category dialog fits the small window and scrolls inside; a location chosen before a colour stays.
  await app.asyncScript(`const done = arguments[arguments.length - 1];
    window.korvanel.getStore().then((store) => window.korvanel.updateSettings({ spaces: store.spaces.concat([
      { id: 'space-tasks', name: 'Дела', accent: '#3498d8', icon: 'list', parentId: '' }]) })).then(() => done(true));`);
  await app.waitFor(() => exists('.nav-item[data-filter="space-tasks"]'));
  await rightClick({ selector: '.nav-item[data-filter="ideas"]' });
  await click('[data-context-action="move-category"]');
  const fit = await app.script(`const d = document.querySelector('#category-edit-form');
    return [d.getBoundingClientRect().height, innerHeight, d.scrollHeight > d.clientHeight]`);
  assert.ok(fit[0] <= fit[1] - 36 && fit[2], `dialog ${fit}`);
  await app.script(`const select = document.querySelector('#category-edit-parent');
    select.value = 'space-tasks'; select.dispatchEvent(new Event('change', { bubbles: true }));`);
  await click('[data-edit-color="#f08a4b"]');
  assert.equal(await app.script('return document.querySelector("#category-edit-parent").value'), 'space-tasks');
  assert.equal(await exists('[data-edit-color="#f08a4b"].active'), true);
  await click('#category-edit-cancel');
  assert.equal((await spaceByName('Идеи')).parentId, '', 'cancel changes nothing');
  await app.setRect({ width: 1280, height: 820 });
  await sleep(300);
});

test('a category deleted elsewhere while its dialog is open closes the dialog with a message', async () => {
  const removeIdeas = () => app.asyncScript(`const done = arguments[arguments.length - 1];
    (async () => {
      const store = await window.korvanel.getStore();
      await window.korvanel.updateSettings({ spaces: store.spaces.filter((space) => space.id !== arguments[0]) });
      done(true);
    })();`, ['ideas']);
  await rightClick({ selector: '.nav-item[data-filter="ideas"]' });
  await click('[data-context-action="edit-category"]');
  assert.equal(await text('#category-edit-title'), 'Редактировать категорию');
  await type('#category-edit-name', ' новое');
  await removeIdeas();
  await app.waitFor(async () => !(await exists('#category-edit-backdrop')));
  assert.equal(await text('#toast'), 'Категория удалена на другом устройстве.');
  assert.equal((await store()).spaces.some((space) => space.id === 'ideas'), false, 'nothing brings it back');
});

test('hostile synced categories render as text with checked colours and inject nothing', async () => {
  const markup = '<img src=x onerror="window.__pwned=1">';
  await app.asyncScript(`const done = arguments[arguments.length - 1];
    (async () => {
      const store = await window.korvanel.getStore();
      await window.korvanel.updateSettings({ spaces: store.spaces.concat([
        { id: 'space-evil', name: arguments[0], accent: 'red;background:url(x)', icon: '"><script>window.__pwned=2</script>', parentId: '' },
        { id: 'space-kid', name: '</button><b id="__bold">x</b>', accent: 'expression(alert(1))', icon: 'nope', parentId: 'space-evil' },
      ]) });
      done(true);
    })();`, [markup]);
  await app.waitFor(() => exists('[data-filter="space-evil"]'));
  await rightClick({ selector: '.nav-item[data-filter="space-kid"]' });
  const result = await app.script(`return {
    pwned: window.__pwned ?? null,
    injected: document.querySelectorAll('#app img[src="x"], #app script, #__bold').length,
    name: document.querySelector('[data-filter="space-evil"] .nav-text').textContent,
    swatch: getComputedStyle(document.querySelector('[data-filter="space-evil"] .swatch')).getPropertyValue('--swatch').trim(),
    menuTitle: document.querySelector('#category-context-menu .category-context-title')?.textContent,
  }`);
  assert.deepEqual(result, {
    pwned: null, injected: 0, name: markup, swatch: '#9b9b92', menuTitle: `${markup} / </button><b id="__bold">x</b>`,
  });
  await press(KEY.Escape);
  await click('.nav-item[data-filter="all"]');
});
