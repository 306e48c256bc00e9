// The editor pane on a fake page: what it draws for a note, when it rebuilds, that typed text is saved into the note
// it was typed in, the changes its buttons make through the page interface, and a title stored since.
import { FakeElement, fakeClock, installKorvanel, page } from './support/workspace.mjs';
import assert from 'node:assert/strict';
import { beforeEach, test } from 'node:test';

import { createState, state } from '../../../src/renderer/workspace/state.js';
import { clearDrafts } from '../../../src/renderer/workspace/editor/drafts.js';
import {
  addEditorTag, followStoredTitle, installEditorSaveGuards, renderEditor, toggleImportant, togglePinned,
} from '../../../src/renderer/workspace/editor/view.js';

globalThis.CSS = globalThis.CSS || { escape: (text) => text };

const unescape = (text) => text.replace(/&quot;/g, '"').replace(/&#039;/g, "'").replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&amp;/g, '&');

function fakeBlock(attributes, dataset = {}) {
  const element = new FakeElement();
  element.hasAttribute = (name) => Object.hasOwn(attributes, name);
  Object.assign(element.dataset, dataset);
  return element;
}

// The blocks of drawn markup, as the editor reads them back: text blocks with their stored markup, images, files.
function drawnBlocks(html) {
  const blocks = [];
  for (const match of html.matchAll(/<[^>]*\bdata-editor-block\b[^>]*>/g)) {
    const tag = match[0];
    const attribute = (name) => tag.match(new RegExp(`${name}="([^"]*)"`))?.[1];
    if (attribute('data-body-image') !== undefined) {
      blocks.push(fakeBlock({ 'data-body-image': '' }, { bodyImage: unescape(attribute('data-body-image')) }));
    } else if (attribute('data-body-file') !== undefined) {
      blocks.push(fakeBlock({ 'data-body-file': '' }, { bodyFile: unescape(attribute('data-body-file')), bodyFileName: unescape(attribute('data-body-file-name')) }));
    } else {
      const text = new FakeElement();
      text.dataset.bodyRaw = unescape(html.slice(match.index).match(/data-body-raw="([^"]*)"/)[1]);
      const block = fakeBlock({});
      block.querySelector = (selector) => (selector === '[data-body-text]' ? text : null);
      blocks.push(block);
    }
  }
  return blocks;
}

// An element of the drawn pane, with what the editor does to its controls.
function paneElement(id) {
  const element = new FakeElement(id);
  element.attributes = {};
  element.setAttribute = (name, value) => { element.attributes[name] = String(value); };
  element.focus = () => {};
  element.setSelectionRange = () => {};
  return element;
}

// The editor's root: each drawing puts the elements its markup names (by id) on the page, the blocks among them.
class EditorRoot extends FakeElement {
  constructor() {
    super('editor');
    this.builds = 0;
    this.drawn = '';
    this.blocks = null;
  }
  set innerHTML(html) {
    this.drawn = html;
    this.builds = (this.builds ?? 0) + 1;
    this.blocks = null;
    for (const [id] of page.elements) if (!['app', 'toast', 'editor'].includes(id)) page.elements.delete(id);
    for (const [, id] of html.matchAll(/\bid="([^"]+)"/g)) page.elements.set(id, paneElement(id));
    const title = page.elements.get('title-input');
    if (title) title.value = unescape(html.match(/<textarea id="title-input"[^>]*>([^<]*)<\/textarea>/)[1]);
    const container = page.elements.get('body-blocks');
    if (container) {
      this.blocks = container;
      const blocks = drawnBlocks(html);
      container.querySelectorAll = (selector) => (selector === ':scope > [data-editor-block]' ? blocks : []);
    }
  }
  get innerHTML() {
    return this.drawn;
  }
  querySelector(selector) {
    return selector === '#body-blocks' ? this.blocks : null;
  }
}

const note = (id, extra = {}) => ({
  id, title: id, body: `text of ${id}`, spaceId: 'uncategorized', archived: false, deletedAt: null, tags: [], tasks: [],
  createdAt: '2026-03-01T10:00:00.000Z', updatedAt: '2026-03-01T10:00:00.000Z', ...extra,
});
const IMAGE = '0b8f6c36-3a57-4a39-9d47-4c5b8d0c1a11';

let root;
let calls;
let answers;

function showStore(notes, selectedNoteId = notes[0]?.id ?? null) {
  state.store = { spaces: [{ id: 'uncategorized', name: 'Без категории', parentId: '' }], notes, selectedNoteId };
}

beforeEach(() => {
  fakeClock.install();
  page.reset();
  root = new EditorRoot();
  page.elements.set('editor', root);
  Object.assign(state, createState(), { booted: true });
  clearDrafts();
  answers = [];
  // Each update answers the store with the patch laid over the note, unless a test queued a failure.
  calls = installKorvanel({
    updateNote: async (id, patch) => {
      const failure = answers.shift();
      if (failure) throw failure;
      return { ...state.store, notes: state.store.notes.map((item) => (item.id === id ? { ...item, ...patch } : item)) };
    },
  });
});

const updates = () => calls.filter(([name]) => name === 'updateNote').map(([, id, patch]) => [id, patch]);
const titleField = () => page.elements.get('title-input');
const fire = (element, type, event = {}) => {
  for (const listener of element.listeners.filter((item) => item.type === type)) listener.handler({ target: element, preventDefault() {}, ...event });
};

test('the pane draws the selected note: its title field, its blocks in order, an archived note read-only, no note an empty pane', () => {
  const cases = [
    // what the note is, the note, what the pane must hold, what it must not
    ['a live note', note('plan', { title: 'План', body: `первая строка\n\n![](korvanel-image:${IMAGE})` }),
      [/<textarea id="title-input"[^>]*>План<\/textarea>/, /data-body-raw="первая строка"[^>]*contenteditable="true"/, new RegExp(`data-body-image="${IMAGE}"`), /id="editor-save"/, /id="editor-action-menu"/, /id="text-format-popover"/],
      [/readonly/, /id="restore-note"/]],
    ['an untitled blank note', note('blank', { title: 'Без названия', body: '' }), [/<textarea id="title-input"[^>]*><\/textarea>/], []],
    ['a note titled by its image', note('pic', { title: `![](korvanel-image:${IMAGE})` }), [/<textarea id="title-input"[^>]*>Изображение<\/textarea>/], []],
    ['an image the body lacks', note('ids', { body: 'текст', imageIds: [IMAGE, 'not an id'] }),
      [new RegExp(`data-body-raw="текст".*data-body-image="${IMAGE}".*data-body-raw=""`, 's')], [/not an id/]],
    ['an archived note', note('old', { archived: true, deletedAt: '2026-03-02T10:00:00.000Z' }),
      [/<textarea id="title-input"[^>]*readonly/, /contenteditable="false"/, /id="restore-note"/, /id="delete-permanent-note"/, /Заметка в архиве/],
      [/id="editor-save"/, /id="editor-action-menu"/, /id="text-format-popover"/, /id="tag-add-form"/]],
  ];
  for (const [what, shown, present, absent] of cases) {
    showStore([shown]);
    state.filter = shown.archived ? 'archive' : 'all';
    renderEditor();
    assert.equal(root.dataset.renderedNoteId, shown.id, what);
    for (const pattern of present) assert.match(root.innerHTML, pattern, what);
    for (const pattern of absent) assert.doesNotMatch(root.innerHTML, pattern, what);
  }
  showStore([]);
  state.filter = 'all';
  renderEditor();
  assert.equal(root.dataset.renderedNoteId, '');
  assert.match(root.innerHTML, /class="editor-empty"/);
});

test('the note\'s own texts stay text in the pane', () => {
  const MARKUP = '<img src=x onerror="window.pwned=1">';
  showStore([note('evil', { title: MARKUP, body: MARKUP, tags: ['<b>x</b>'] })]);
  state.store.spaces.push({ id: 'bad', name: MARKUP, parentId: '' });
  renderEditor();
  assert.doesNotMatch(root.innerHTML, /<img src=x/);
  assert.doesNotMatch(root.innerHTML, /<b>x<\/b>/);
  assert.match(root.innerHTML, /&lt;img src=x onerror=&quot;window.pwned=1&quot;&gt;<\/textarea>/);
});

test('a redraw from the same data keeps the pane and its caret; a changed note, another note or force rebuilds it', () => {
  showStore([note('a'), note('b')]);
  renderEditor();
  const cases = [
    // what happens, what to do, builds added
    ['the same data', () => {}, 0],
    ['a fresh store around the same note', () => { state.store = { ...state.store, notes: [...state.store.notes] }; }, 0],
    ['the note changed', () => { state.store = { ...state.store, notes: [{ ...state.store.notes[0], body: 'новое' }, state.store.notes[1]] }; }, 1],
    ['another note selected', () => { state.store = { ...state.store, selectedNoteId: 'b' }; }, 1],
    ['the categories renamed', () => { state.store = { ...state.store, spaces: [{ id: 'uncategorized', name: 'Разное', parentId: '' }] }; }, 1],
  ];
  for (const [what, change, added] of cases) {
    const before = root.builds;
    change();
    renderEditor();
    assert.equal(root.builds - before, added, what);
  }
  const before = root.builds;
  renderEditor({ force: true });
  assert.equal(root.builds - before, 1, 'force');
});

test('a typed title is saved 360 ms after the last key into the note it was typed in, with its blocks as drawn', async () => {
  showStore([note('a', { body: `текст\n\n![](korvanel-image:${IMAGE})` }), note('b')]);
  renderEditor();
  titleField().value = 'Новое';
  fire(titleField(), 'input');
  await fakeClock.advance(300);
  titleField().value = 'Новое имя';
  fire(titleField(), 'input');
  // Another note is selected before the save is due: the typed title still goes to the note it was typed in.
  state.store = { ...state.store, selectedNoteId: 'b' };
  await fakeClock.advance(359);
  assert.deepEqual(updates(), []);
  await fakeClock.advance(1);
  assert.deepEqual(updates(), [['a', { body: `текст\n\n![](korvanel-image:${IMAGE})`, title: 'Новое имя' }]]);
});

test('a waiting save runs at once when the window closes or hides, and before the pane is rebuilt', async () => {
  const listeners = {};
  const target = (name) => ({ addEventListener: (type, handler) => { listeners[`${name}:${type}`] = handler; }, visibilityState: 'hidden' });
  installEditorSaveGuards(target('window'), target('document'));
  for (const leave of [() => listeners['window:beforeunload'](), () => listeners['window:pagehide'](), () => listeners['document:visibilitychange'](), () => renderEditor({ force: true })]) {
    showStore([note('a')]);
    renderEditor({ force: true });
    calls.length = 0;
    titleField().value = 'до закрытия';
    fire(titleField(), 'input');
    leave();
    await fakeClock.settle();
    assert.deepEqual(updates().map(([id, patch]) => [id, patch.title]), [['a', 'до закрытия']], String(leave));
    await fakeClock.advance(1000);
    assert.equal(updates().length, 1, 'nothing is saved twice');
  }
});

test('the flags and tags change through the page interface and rebuild the pane; a failing call leaves the pane as it was', async () => {
  const cases = [
    // what, the change, the patch sent
    ['important', () => toggleImportant(), { important: true }],
    ['pinned', () => togglePinned(), { pinned: true }],
    ['a tag', () => {
      page.elements.get('tag-input').value = '  #Идеи Проекта ';
      return addEditorTag({ preventDefault() {} });
    }, { tags: ['старый', 'идеи-проекта'] }],
  ];
  for (const [what, change, patch] of cases) {
    showStore([note('a', { tags: ['старый'] })]);
    renderEditor({ force: true });
    calls.length = 0;
    let before = root.builds;
    await change();
    assert.deepEqual(updates(), [['a', patch]], what);
    assert.equal(root.builds - before, 1, `${what}: the pane is rebuilt with the stored change`);
    showStore([note('a', { tags: ['старый'] })]);
    const stored = state.store;
    renderEditor({ force: true });
    calls.length = 0;
    before = root.builds;
    answers.push(new Error('offline'));
    await change();
    assert.equal(state.store, stored, `${what}: the store stays`);
    assert.equal(root.builds - before, 0, `${what}: nothing is redrawn`);
  }
});

test('a title stored since replaces an untouched title field in place; one the user typed in or is typing in stays', () => {
  const cases = [
    // what the user did to the field, whether the stored title reaches it
    ['nothing', () => {}, true],
    ['typed in it', () => { titleField().value = 'моё'; }, false],
    ['has the focus in it', () => { page.focusSelectors = ['#title-input']; }, false],
  ];
  for (const [what, touch, follows] of cases) {
    showStore([note('a', { title: 'Старый' })]);
    renderEditor({ force: true });
    const field = titleField();
    const focus = Object.getOwnPropertyDescriptor(document, 'activeElement');
    if (what === 'has the focus in it') Object.defineProperty(document, 'activeElement', { configurable: true, get: () => field });
    touch();
    const before = field.value;
    state.store = { ...state.store, notes: [{ ...state.store.notes[0], title: 'Пришёл с сервиса' }] };
    const builds = root.builds;
    followStoredTitle();
    Object.defineProperty(document, 'activeElement', focus);
    page.focusSelectors = [];
    assert.equal(field.value, follows ? 'Пришёл с сервиса' : before, what);
    assert.equal(root.builds, builds, `${what}: the pane is not rebuilt`);
  }
});
