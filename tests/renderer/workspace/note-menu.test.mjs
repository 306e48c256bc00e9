// The note menu by the note's state, the move dialog's options and toggles, the link dialog's kinds and
// what it copies.
import { page, installKorvanel } from './support/workspace.mjs';
import assert from 'node:assert/strict';
import { test, beforeEach } from 'node:test';

import { state } from '../../../src/renderer/workspace/state.js';
import { setupRoots } from '../../../src/renderer/workspace/dom.js';
import { renderNoteContextMenu, renderCategoryContextMenu } from '../../../src/renderer/workspace/dialogs/menus.js';
import { renderNoteMoveDialog, moveNoteToSpace, linkKind, linkCopyValue, renderLinkDialog } from '../../../src/renderer/workspace/dialogs/small-dialogs.js';

const space = (id, name, parentId = '', accent = '#4d78e8') => ({ id, name, accent, icon: 'folder', parentId });
const STORE = {
  spaces: [space('uncategorized', 'Без категории'), space('work', 'Работа'), space('w-a', 'Отчёты', 'work'), space('ideas', 'Идеи', '', 'bad;color:red')],
  notes: [
    { id: 'live', title: 'Живая', spaceId: 'w-a', archived: false, deletedAt: null, pinned: true, important: false },
    { id: 'gone', title: 'В архиве', spaceId: 'work', archived: true, deletedAt: '2026-01-01T00:00:00.000Z' },
  ],
  selectedNoteId: 'live',
};
let calls;
beforeEach(() => {
  page.reset();
  setupRoots(document);
  calls = installKorvanel({ updateNote: async (id, patch) => ({ ...STORE, notes: STORE.notes.map((n) => (n.id === id ? { ...n, ...patch } : n)) }) });
  state.store = structuredClone(STORE);
});

const actions = (html) => [...html.matchAll(/data-note-context-action="([^"]+)"[^>]*>.*?<span>([^<]*)<\/span>/g)].map((m) => [m[1], m[2]]);

test('the note menu offers what fits the note: a live note its actions, an archived one restore and delete', () => {
  state.noteContextMenu = { noteId: 'live', x: 10, y: 20 };
  const live = renderNoteContextMenu();
  assert.deepEqual(actions(live), [
    ['share', 'Поделиться'], ['reminder', 'Напомнить'], ['category', 'Работа / Отчёты'],
    ['pin', 'Открепить'], ['important', 'Важное'], ['delete', 'Удалить'],
  ]);
  assert.match(live, /class="context-scrim" aria-hidden="true"/);
  assert.match(live, /style="--menu-x: 10px; --menu-y: 20px"/);
  state.noteContextMenu = { noteId: 'gone', x: 0, y: 0 };
  assert.deepEqual(actions(renderNoteContextMenu()), [['restore', 'Восстановить'], ['delete-permanent', 'Удалить навсегда']]);
  state.noteContextMenu = { noteId: 'missing', x: 0, y: 0 };
  assert.equal(renderNoteContextMenu(), '');
});

test('the category menu: drawn only for an existing category other than "uncategorized"; subcategories get no add item', () => {
  const items = (html) => [...html.matchAll(/data-context-action="([^"]+)"/g)].map((m) => m[1]);
  state.categoryContextMenu = { spaceId: 'work', x: 5, y: 5 };
  assert.deepEqual(items(renderCategoryContextMenu()), ['edit-category', 'move-category', 'add-subcategory', 'delete-category']);
  state.categoryContextMenu = { spaceId: 'w-a', x: 5, y: 5 };
  assert.deepEqual(items(renderCategoryContextMenu()), ['edit-category', 'move-category', 'delete-category']);
  assert.match(renderCategoryContextMenu(), /Работа \/ Отчёты/);
  for (const spaceId of ['uncategorized', 'missing']) {
    state.categoryContextMenu = { spaceId, x: 5, y: 5 };
    assert.equal(renderCategoryContextMenu(), '');
  }
});

test('the move dialog: roots collapsed, the current category marked, a checked accent', () => {
  state.noteMoveDialogId = 'live';
  state.noteMoveExpandedSpaces = {};
  let html = renderNoteMoveDialog();
  const options = (markup) => [...markup.matchAll(/class="note-move-option([^"]*)" data-note-move-space="([^"]+)"/g)].map((m) => [m[2], m[1].trim()]);
  assert.deepEqual(options(html), [['uncategorized', ''], ['work', ''], ['ideas', '']]);
  assert.match(html, /data-note-move-toggle="work" role="button" tabindex="0" title="Развернуть"/);
  assert.match(html, /data-note-move-space="ideas" style="--space-accent: #d8d0be"/);
  state.noteMoveExpandedSpaces = { work: true };
  html = renderNoteMoveDialog();
  assert.deepEqual(options(html), [['uncategorized', ''], ['work', ''], ['w-a', 'active child'], ['ideas', '']]);
  assert.match(html, /note-move-toggle open/);
});

test('moving a note changes its category; a category gone meanwhile changes nothing', async () => {
  await moveNoteToSpace('live', 'ideas');
  assert.deepEqual(calls.filter(([name]) => name === 'updateNote'), [['updateNote', 'live', { spaceId: 'ideas' }]]);
  assert.equal(state.store.notes[0].spaceId, 'ideas');
  await moveNoteToSpace('live', 'missing');
  await moveNoteToSpace('missing', 'ideas');
  assert.equal(calls.filter(([name]) => name === 'updateNote').length, 1);
});

test('a move the store refuses keeps the note where it was and says why', async () => {
  const failures = [[new Error('Store write failed.'), 'Store write failed.'], ['invalid command message', 'Не удалось перенести заметку.']];
  for (const [failure, shown] of failures) {
    installKorvanel({ updateNote: async () => { throw failure; } });
    state.store = structuredClone(STORE);
    await moveNoteToSpace('live', 'ideas');
    assert.equal(state.store.notes[0].spaceId, 'w-a');
    assert.equal(page.elements.get('toast').textContent, shown);
  }
});

test('link dialog kinds and what "Копировать" copies', () => {
  const cases = [
    [{ href: 'https://example.org', label: 'пример' }, 'url', 'https://example.org'],
    [{ href: 'mailto:a@b.c', label: 'письмо' }, 'email', 'a@b.c'],
    [{ href: 'tel:+7000', label: '+7 000' }, 'phone', '+7 000'],
    [{ href: 'https://x', label: '', kind: 'email' }, 'email', 'https://x'],
    [{ href: '', label: 'только подпись' }, 'url', 'только подпись'],
  ];
  for (const [dialog, kind, copied] of cases) {
    assert.equal(linkKind(dialog), kind, dialog.href);
    assert.equal(linkCopyValue(dialog), copied, dialog.href);
  }
  state.linkDialog = { href: 'https://e"x<', label: '' };
  const html = renderLinkDialog();
  assert.match(html, /<p class="link-dialog-target">https:\/\/e&quot;x&lt;<\/p>/);
  assert.match(html, /Открыть ссылку\?/);
});
