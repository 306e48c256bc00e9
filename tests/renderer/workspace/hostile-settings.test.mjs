// Synced settings can carry anything: markup in names, style text in accents, unknown icons, parent
// cycles and long parent chains. Every view of categories renders them as text, with checked colours and
// looked-up icons, and leaves the store as it was.
import { installKorvanel } from './support/workspace.mjs';
import assert from 'node:assert/strict';
import { test } from 'node:test';
import '../../../src/renderer/icons.js';

import { state } from '../../../src/renderer/workspace/state.js';
import { setupRoots } from '../../../src/renderer/workspace/dom.js';
import { sidebarHTML } from '../../../src/renderer/workspace/sidebar/sidebar.js';
import { renderCategoryEditorPanel, renderCategoryEditDialog } from '../../../src/renderer/workspace/sidebar/categories.js';
import { renderCategoryContextMenu, renderNoteContextMenu } from '../../../src/renderer/workspace/dialogs/menus.js';
import { renderNoteMoveDialog } from '../../../src/renderer/workspace/dialogs/small-dialogs.js';
import { renderConfirmDialog } from '../../../src/renderer/workspace/dialogs/confirm.js';
import { deleteCategoryRequest } from '../../../src/renderer/workspace/dialogs/confirm-requests.js';
import { rootSpaces, childSpaces } from '../../../src/renderer/workspace/sidebar/spaces.js';
import { renderNoteRow } from '../../../src/renderer/workspace/list/view.js';

globalThis.icon = globalThis.window.icon;
setupRoots(document);
installKorvanel();

const MARKUP = '<img src=x onerror="window.pwned=1">';
const chain = Array.from({ length: 100 }, (_, i) => ({
  id: `level-${i}`, name: `Уровень ${i}`, accent: '#4d78e8', icon: 'book', parentId: i === 0 ? '' : `level-${i - 1}`,
}));
const HOSTILE = {
  spaces: [
    { id: 'uncategorized', name: 'Без категории', accent: '#9b9b92', icon: 'folder', parentId: 'evil' },
    { id: 'evil', name: MARKUP, accent: 'red;background:url(x)', icon: '"><script>alert(1)</script>', parentId: '' },
    { id: 'child"><b>x</b>', name: '</option><option selected>Взлом', accent: 'expression(alert(1))', icon: '__proto__', parentId: 'evil' },
    { id: 'cycle-a', name: 'Цикл А', accent: '#abc;color:red', icon: 'constructor', parentId: 'cycle-b' },
    { id: 'cycle-b', name: 'Цикл Б', accent: 'var(--x)', icon: 'toString', parentId: 'cycle-a' },
    { id: 'self', name: "O'Brien & \"Co\"", accent: '#12345', icon: '', parentId: 'self' },
    ...chain,
  ],
  notes: [
    { id: 'n1', title: MARKUP, body: MARKUP, tags: [MARKUP], spaceId: 'child"><b>x</b>', archived: false, deletedAt: null, pinned: false, important: false },
    { id: 'n2', title: 'Обычная', spaceId: 'level-99', archived: false, deletedAt: null },
  ],
  selectedNoteId: 'n1',
  auth: { accessToken: 't', user: { email: 'a@b.c"><img src=x>', name: MARKUP } },
};

function deepFreeze(value) {
  if (value && typeof value === 'object') {
    Object.freeze(value);
    for (const item of Object.values(value)) deepFreeze(item);
  }
  return value;
}

const ALLOWED_TAGS = new Set(['div', 'span', 'button', 'nav', 'strong', 'img', 'svg', 'path', 'circle', 'rect', 'section',
  'h2', 'p', 'small', 'label', 'select', 'option', 'input', 'form', 'fieldset', 'legend']);
const STYLE = /^--(swatch|choice|space-accent|note-accent): #[0-9a-f]{3,8}$|^--menu-x: -?\d+px; --menu-y: -?\d+px$|^--storage-percent: \d{1,3}%$/i;

// A small scanner: every tag is one the views write, no attribute is an event handler, every style is one
// checked custom property, and the only image is the brand's logo or an avatar the store names as text.
function assertInert(html, where) {
  for (const [, name, attributes] of html.matchAll(/<([a-zA-Z][\w-]*)([^>]*)>/g)) {
    assert.ok(ALLOWED_TAGS.has(name.toLowerCase()), `${where}: unexpected <${name}>`);
    const rest = attributes.replace(/\s([\w-]+)(="[^"]*")?/g, (all, attribute, value) => {
      assert.ok(!/^on/i.test(attribute), `${where}: handler attribute ${attribute}`);
      if (attribute === 'style') assert.match(value.slice(2, -1), STYLE, `${where}: style ${value}`);
      if (attribute === 'src') assert.ok(['="./assets/korvanel.svg"'].includes(value), `${where}: src ${value}`);
      return '';
    });
    assert.match(rest, /^\s*\/?$/, `${where}: stray attribute text ${rest} in <${name}>`);
  }
  assert.ok(!html.includes('<script'), where);
}

test('hostile categories render as text, with checked colours and icons, and the store stays as it was', () => {
  const before = JSON.stringify(HOSTILE);
  state.store = deepFreeze(structuredClone(HOSTILE));
  const views = {
    sidebar: () => sidebarHTML(),
    manager: () => {
      state.categoryEditorOpen = true;
      state.openIconPicker = 'evil';
      return renderCategoryEditorPanel();
    },
    editDialog: () => {
      state.categoryEditDialog = { mode: 'edit', spaceId: 'evil', parentId: '', name: MARKUP, accent: 'red;x:y', icon: '<b>' };
      return renderCategoryEditDialog();
    },
    categoryMenu: () => {
      state.categoryContextMenu = { spaceId: 'child"><b>x</b>', x: '1px;background:red', y: 20 };
      return renderCategoryContextMenu();
    },
    listRow: () => {
      state.filter = 'all';
      return renderNoteRow(state.store.notes[0]);
    },
    noteMenu: () => {
      state.noteContextMenu = { noteId: 'n1', x: 10, y: 10 };
      return renderNoteContextMenu();
    },
    moveDialog: () => {
      state.noteMoveDialogId = 'n1';
      state.noteMoveExpandedSpaces = { evil: true };
      return renderNoteMoveDialog();
    },
    confirm: () => {
      state.confirmDialog = deleteCategoryRequest({ id: 'evil', name: MARKUP, noteCount: 1, subcategoryCount: 1, targetSpaceId: 'child"><b>x</b>' });
      return renderConfirmDialog();
    },
  };
  for (const [where, view] of Object.entries(views)) {
    const html = view();
    assert.ok(html.length > 0, `${where} renders`);
    assertInert(html, where);
    assert.ok(!html.includes(MARKUP), `${where}: markup stays text`);
  }
  assert.equal(JSON.stringify(state.store), before);
  // Unknown icon names draw the set's fallback; an empty one the folder; a bad accent the default colour.
  const row = (id) => sidebarHTML().split('<button').find((part) => part.includes(`data-filter="${id}"`));
  assert.ok(row('evil').includes(globalThis.icon('spark')));
  assert.ok(row('evil').includes('style="--swatch: #9b9b92"'));
  assert.ok(row('self').includes(globalThis.icon('folder')));
});

test('cycles and chains of parents show every category once, at most two levels deep', () => {
  const spaces = HOSTILE.spaces;
  const shown = rootSpaces(spaces).flatMap((root) => [root.id, ...childSpaces(spaces, root.id).map((child) => child.id)]);
  assert.equal(shown.length, spaces.length);
  assert.equal(new Set(shown).size, spaces.length);
  assert.deepEqual(childSpaces(spaces, 'level-0').map((space) => space.id), ['level-1']);
  assert.deepEqual(childSpaces(spaces, 'level-1'), []);
  assert.deepEqual(childSpaces(spaces, 'cycle-a'), []);
  const html = sidebarHTML();
  assert.equal((html.match(/data-filter="level-/g) || []).length, 100);
});
