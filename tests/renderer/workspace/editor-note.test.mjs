// The note the editor acts on is the note it shows: its save, its toggles and its menu, also when another page
// has selected another note since the editor was drawn (the editor waits for the user to let go first).
import assert from 'node:assert/strict';
import { beforeEach, test } from 'node:test';

import { FakeElement, fakeClock, installKorvanel, page } from './support/workspace.mjs';
import { createState, state } from '../../../src/renderer/workspace/state.js';
import { roots } from '../../../src/renderer/workspace/dom.js';
import { renderEditor, scheduleSave, toggleImportant, togglePinned } from '../../../src/renderer/workspace/editor/view.js';
import { handleEditorMenuAction } from '../../../src/renderer/workspace/editor/actions-menu.js';
import { clearDrafts } from '../../../src/renderer/workspace/editor/drafts.js';

const note = (id) => ({ id, title: id, body: `text of ${id}`, archived: false, spaceId: 'uncategorized' });
const storeSelecting = (selectedNoteId) => ({
  security: { pinSetupCompleted: true }, authChoiceCompleted: true, spaces: [], notes: [note('a'), note('b')], selectedNoteId,
});

// An editor pane holding one text block whose markup a test sets.
function editorPane() {
  const editable = new FakeElement();
  const block = new FakeElement();
  block.hasAttribute = () => false;
  block.querySelector = (selector) => (selector === '[data-body-text]' ? editable : null);
  const blocks = new FakeElement('body-blocks');
  blocks.querySelectorAll = () => [block];
  const root = new FakeElement('editor');
  root.querySelector = (selector) => (selector === '#body-blocks' ? blocks : null);
  page.elements.set('editor', root);
  return { root, type: (markup) => (editable.dataset.bodyRaw = markup) };
}

let calls;
let pane;

// The editor shows "a"; then another page selects "b" while the editor, in use, still shows "a".
function showAThenSelectB() {
  fakeClock.install();
  page.reset();
  clearDrafts();
  for (const id of ['sidebar', 'notes-list']) page.elements.set(id, new FakeElement(id));
  roots.app = page.elements.get('app');
  Object.assign(state, createState(), { booted: true, store: storeSelecting('a') });
  calls = installKorvanel({
    updateNote: async () => state.store,
    selectNote: async (noteId) => ({ ...state.store, selectedNoteId: noteId }),
  });
  pane = editorPane();
  renderEditor({ force: true });
  assert.equal(pane.root.dataset.renderedNoteId, 'a');
  page.setFocus('editor-control');
  state.store = storeSelecting('b');
}

beforeEach(showAThenSelectB);

const updates = () => calls.filter(([name]) => name === 'updateNote').map(([, noteId, patch]) => [noteId, Object.keys(patch).join()]);

test('a save goes into the note the editor shows, not the selected one', async () => {
  pane.type('typed in a');
  scheduleSave();
  await fakeClock.advance(400);
  assert.deepEqual(calls.filter(([name]) => name === 'updateNote').map(([, noteId, patch]) => [noteId, patch.body]), [['a', 'typed in a']]);
});

test('the editor\'s toggles act on the note it shows', async () => {
  for (const [toggle, field] of [[toggleImportant, 'important'], [togglePinned, 'pinned']]) {
    showAThenSelectB();
    await toggle();
    assert.deepEqual(updates(), [['a', field]]);
  }
});

test('an entry of the editor\'s menu selects the shown note first and acts on it', async () => {
  const button = new FakeElement();
  button.dataset.menuAction = 'pin';
  button.closest = () => null;
  const event = { target: { closest: (selector) => (selector === '[data-menu-action]' ? button : null) }, preventDefault() {} };
  await handleEditorMenuAction(event, note('a'));
  assert.deepEqual(calls.filter(([name]) => name === 'selectNote').map(([, noteId]) => noteId), ['a']);
  assert.equal(state.store.selectedNoteId, 'a');
  assert.deepEqual(updates(), [['a', 'pinned']]);
});
