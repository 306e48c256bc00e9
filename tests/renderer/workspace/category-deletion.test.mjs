// Deleting a category: its notes move or go to the archive exactly as the user chose, never silently
// elsewhere; a category deleted on another device while its dialog is open closes the dialog instead.
import { page, installKorvanel } from './support/workspace.mjs';
import assert from 'node:assert/strict';
import { test, beforeEach } from 'node:test';

import { state } from '../../../src/renderer/workspace/state.js';
import { setupRoots } from '../../../src/renderer/workspace/dom.js';
import { runConfirmedAction } from '../../../src/renderer/workspace/dialogs/confirm.js';
import {
  deleteCategory, closeOverlaysOfRemovedCategories, editCategory, submitCategoryEditDialog, updateCategory,
} from '../../../src/renderer/workspace/sidebar/category-actions.js';

const space = (id, name, parentId = '') => ({ id, name, accent: '#9b9b92', icon: 'folder', parentId });
const note = (id, spaceId, extra = {}) => ({ id, spaceId, archived: false, deletedAt: null, ...extra });
const fixture = () => ({
  spaces: [space('uncategorized', 'Без категории'), space('ideas', 'Идеи'), space('work', 'Работа'),
    space('w-a', 'Отчёты', 'work'), space('w-b', 'Встречи', 'work')],
  notes: [note('1', 'work'), note('2', 'w-a'), note('3', 'w-b'), note('4', 'ideas'),
    note('5', 'w-a', { archived: true, deletedAt: '2026-01-01T00:00:00.000Z' })],
  selectedNoteId: '1',
});

// A page interface over one document, as the bridge answers: the whole store after each change.
let doc;
let calls;
let failMove = false;
const copy = () => structuredClone(doc);
function installPage() {
  calls = installKorvanel({
    moveNotesFromSpaces: (ids, target) => {
      if (failMove) throw new Error('disk full');
      const destination = doc.spaces.some((s) => s.id === target) ? target : 'uncategorized';
      doc.notes = doc.notes.map((n) => (ids.includes(n.spaceId) ? { ...n, spaceId: destination } : n));
      return copy();
    },
    archiveNotesFromSpaces: (ids) => {
      doc.notes = doc.notes.map((n) => (ids.includes(n.spaceId) && !n.archived ? { ...n, archived: true, deletedAt: 'now' } : n));
      return copy();
    },
    updateSettings: async ({ spaces }) => {
      doc.spaces = spaces;
      return copy();
    },
  });
}

beforeEach(() => {
  page.reset();
  setupRoots(document);
  doc = fixture();
  failMove = false;
  installPage();
  state.store = copy();
  state.filter = 'all';
  state.confirmDialog = null;
  state.categoryEditDialog = null;
  state.openIconPicker = null;
});

const spaceIds = () => doc.spaces.map((s) => s.id);
const where = () => Object.fromEntries(doc.notes.map((n) => [n.id, [n.spaceId, n.archived]]));

test('the deletion asks first, with the counts and the first remaining category as the target', () => {
  deleteCategory('work');
  const request = state.confirmDialog;
  assert.equal(request.type, 'delete-category');
  assert.equal(request.title, 'Удалить «Работа»?');
  assert.equal(request.message, '3 заметок будут перенесены в «Без категории» вместе с 2 подкатегориями.');
  assert.equal(request.mode, 'move');
  assert.equal(request.targetSpaceId, 'uncategorized');
  assert.deepEqual(spaceIds().length, 5, 'nothing is removed before the confirmation');
});

test('notes go where the user chose: moved to the chosen category, or into the archive', async () => {
  const cases = [
    // mode, chosen target, where the notes end
    ['move', 'ideas', { 1: ['ideas', false], 2: ['ideas', false], 3: ['ideas', false], 4: ['ideas', false], 5: ['ideas', true] }],
    ['move', 'uncategorized', { 1: ['uncategorized', false], 2: ['uncategorized', false], 3: ['uncategorized', false], 4: ['ideas', false], 5: ['uncategorized', true] }],
    ['delete-notes', 'ideas', { 1: ['work', true], 2: ['w-a', true], 3: ['w-b', true], 4: ['ideas', false], 5: ['w-a', true] }],
  ];
  for (const [mode, target, expected] of cases) {
    doc = fixture();
    state.store = copy();
    state.filter = 'w-a';
    deleteCategory('work');
    state.confirmDialog = { ...state.confirmDialog, mode, targetSpaceId: target };
    await runConfirmedAction();
    assert.deepEqual(where(), expected, mode);
    assert.deepEqual(spaceIds(), ['uncategorized', 'ideas'], mode);
    assert.equal(state.filter, 'all', 'a removed category shown in the sidebar gives way to all notes');
  }
});

test('a chosen target that is removed too, or gone meanwhile, sends the notes to the first remaining category', async () => {
  deleteCategory('work');
  state.confirmDialog = { ...state.confirmDialog, targetSpaceId: 'w-b' };
  await runConfirmedAction();
  assert.equal(where()[1][0], 'uncategorized');

  doc = fixture();
  state.store = copy();
  deleteCategory('work');
  state.confirmDialog = { ...state.confirmDialog, targetSpaceId: 'ideas' };
  doc.spaces = doc.spaces.filter((s) => s.id !== 'ideas');
  state.store = copy();
  await runConfirmedAction();
  assert.deepEqual(doc.notes.filter((n) => n.id !== '4').map((n) => n.spaceId), ['uncategorized', 'uncategorized', 'uncategorized', 'uncategorized']);
});

test('a failure while the notes move leaves the categories with their notes', async () => {
  failMove = true;
  deleteCategory('work');
  await assert.rejects(runConfirmedAction(), /disk full/);
  assert.equal(spaceIds().length, 5);
  assert.equal(where()[2][0], 'w-a');
  assert.ok(!calls.some(([name]) => name === 'updateSettings'));
});

test('a category deleted elsewhere while its dialogs are open closes them instead of acting', async () => {
  deleteCategory('work');
  editCategory('w-a');
  state.openIconPicker = 'w-b';
  doc.spaces = doc.spaces.filter((s) => !['work', 'w-a', 'w-b'].includes(s.id));
  state.store = copy();
  assert.equal(closeOverlaysOfRemovedCategories(), true);
  assert.equal(state.confirmDialog, null);
  assert.equal(state.categoryEditDialog, null);
  assert.equal(state.openIconPicker, null);

  // Confirmed after the removal arrived: nothing is moved, nothing is re-created.
  doc = fixture();
  state.store = copy();
  deleteCategory('work');
  doc.spaces = doc.spaces.filter((s) => s.id !== 'work');
  state.store = copy();
  const before = JSON.stringify(doc);
  await runConfirmedAction();
  assert.equal(JSON.stringify(doc), before);

  // An edit submitted for a category that has gone re-creates nothing.
  doc = fixture();
  state.store = copy();
  editCategory('ideas');
  doc.spaces = doc.spaces.filter((s) => s.id !== 'ideas');
  state.store = copy();
  await submitCategoryEditDialog({ preventDefault() {} });
  await updateCategory('ideas', { accent: '#ffffff' });
  assert.ok(!spaceIds().includes('ideas'));
  assert.equal(state.categoryEditDialog, null);
});
