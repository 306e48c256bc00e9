// The store-change handler on a fake page: what it draws before boot, on the PIN screens and while the user works;
// and the toast's timer.
import assert from 'node:assert/strict';
import { beforeEach, test } from 'node:test';

import { FakeElement, fakeClock, installKorvanel, page } from './support/workspace.mjs';
import { createState, state } from '../../../src/renderer/workspace/state.js';
import { roots } from '../../../src/renderer/workspace/dom.js';
import { handleStoreChange } from '../../../src/renderer/workspace/store-change.js';
import { boot } from '../../../src/renderer/workspace/boot.js';
import { toast } from '../../../src/renderer/workspace/helpers/toast.js';

const SECRET = 'Пароль от сейфа 4711';
const note = (id, title) => ({ id, title, body: title, archived: false });
const lockedStore = { security: { pinEnabled: true, pinSetupCompleted: true }, notes: [note('n1', SECRET)], selectedNoteId: 'n1' };
const openStore = (selectedNoteId = 'n1') => ({
  security: { pinSetupCompleted: true }, authChoiceCompleted: true, theme: 'dark',
  notes: [note('n1', 'Первая'), note('n2', 'Вторая')], selectedNoteId,
});

function freshPage() {
  fakeClock.install();
  page.reset();
  for (const id of ['sidebar', 'notes-list', 'editor']) page.elements.set(id, new FakeElement(id));
  roots.app = page.elements.get('app');
  Object.assign(state, createState());
}

// Every text the fake page holds.
const everything = () => [...page.elements.values()].map((element) => element.innerHTML).join('\n');

beforeEach(freshPage);

test('before boot has read the store nothing is drawn, so no note text reaches a locked page', async () => {
  let answer;
  installKorvanel({ getStore: () => new Promise((resolve) => (answer = resolve)) });
  const booting = boot();
  handleStoreChange(lockedStore);
  handleStoreChange({ ...lockedStore, theme: 'light' });
  assert.equal(everything().includes(SECRET), false);
  assert.equal(roots.app.innerHTML, '');
  answer(lockedStore);
  await booting;
  assert.equal(state.locked, true);
  assert.match(roots.app.innerHTML, /lock-screen/);
  assert.equal(everything().includes(SECRET), false);
  handleStoreChange({ ...lockedStore, notes: [note('n1', SECRET), note('n2', 'ещё')] });
  assert.equal(everything().includes(SECRET), false);
  assert.equal(document.body.dataset.theme, 'dark');
});

test('on the PIN screens a store change only recomputes the two flags', () => {
  const cases = [
    // flags before, security of the new store, flags after
    [{ locked: true, pinSetupRequired: false }, { pinEnabled: true }, { locked: true, pinSetupRequired: false }],
    [{ locked: true, pinSetupRequired: false }, { pinEnabled: false, pinSetupCompleted: true }, { locked: false, pinSetupRequired: false }],
    [{ locked: false, pinSetupRequired: true }, { pinEnabled: true, pinSetupCompleted: true }, { locked: false, pinSetupRequired: false }],
    [{ locked: false, pinSetupRequired: true }, {}, { locked: false, pinSetupRequired: true }],
  ];
  for (const [before, security, after] of cases) {
    freshPage();
    Object.assign(state, { booted: true, store: lockedStore }, before);
    handleStoreChange({ ...lockedStore, security });
    assert.deepEqual({ locked: state.locked, pinSetupRequired: state.pinSetupRequired }, after, JSON.stringify([before, security]));
    assert.equal(everything().includes(SECRET), false);
    assert.deepEqual(fakeClock.pending(), [], 'nothing deferred either');
  }
});

test('a store change redraws by focus, selection, overlays and interaction', () => {
  const cases = [
    // where the focus is, new selection, extra state, what is redrawn now, whether a full redraw waits
    ['idle', null, 'n1', {}, 'all', false],
    ['typing in the title', 'editor-control', 'n1', {}, 'list', false],
    ['typing, another note selected', 'editor-control', 'n2', {}, 'list', true],
    ['in the list', 'list-pane', 'n1', {}, 'list', false],
    ['settings open', null, 'n2', { settingsOpen: true }, 'list', false],
    ['reminders open', null, 'n1', { remindersOpen: true }, 'list', true],
    ['category dialog open', null, 'n1', { categoryEditDialog: { name: 'x' } }, 'list', true],
    ['clicked the sidebar just now', null, 'n2', { interactingUntil: Infinity }, 'none', true],
  ];
  for (const [name, focus, selected, extra, drawn, waits] of cases) {
    freshPage();
    installKorvanel();
    Object.assign(state, { booted: true, store: openStore('n1') }, extra);
    page.setFocus(focus);
    roots.app.innerHTML = 'old';
    handleStoreChange(openStore(selected));
    const full = roots.app.innerHTML !== 'old';
    const list = page.elements.get('notes-list').innerHTML !== '';
    assert.equal(full ? 'all' : list ? 'list' : 'none', drawn, name);
    assert.equal(fakeClock.pending().length > 0, waits, name);
  }
});

test('another note selected while the caret is in the editor waits while the user types and is drawn once idle', async () => {
  installKorvanel();
  Object.assign(state, { booted: true, store: openStore('n1') });
  page.elements.get('editor').dataset.renderedNoteId = 'n1';
  page.setFocus('editor-control');
  roots.app.innerHTML = 'old';
  handleStoreChange(openStore('n2'));
  for (let typed = 0; typed < 10; typed += 1) {
    state.interactingUntil = fakeClock.time + 900;
    await fakeClock.advance(500);
  }
  assert.equal(roots.app.innerHTML, 'old', 'the editor is not rebuilt under the user\'s hands');
  // The caret stays in the title, idle: the editor follows the selection.
  await fakeClock.advance(900 + 920);
  assert.notEqual(roots.app.innerHTML, 'old');
  assert.deepEqual(fakeClock.pending(), []);
});

test('each toast gets its full time', async () => {
  const element = page.elements.get('toast');
  toast('Сохранено');
  assert.equal(element.textContent, 'Сохранено');
  assert.equal(element.classList.contains('visible'), true);
  await fakeClock.advance(2000);
  toast('Скопировано');
  await fakeClock.advance(2000);
  assert.equal(element.textContent, 'Скопировано');
  assert.equal(element.classList.contains('visible'), true, 'the first toast\'s timer no longer hides the second');
  await fakeClock.advance(200);
  assert.equal(element.classList.contains('visible'), false);
  toast(0);
  assert.equal(element.textContent, '0');
});
