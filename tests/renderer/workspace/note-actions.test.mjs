// A note's plain text for sharing and copying, the share sheet's fallback to the clipboard, and the permanent
// deletions with their failures.
import { FakeElement, fakeClock, page, installKorvanel } from './support/workspace.mjs';
import assert from 'node:assert/strict';
import { test, beforeEach } from 'node:test';

import { state } from '../../../src/renderer/workspace/state.js';
import { setupRoots } from '../../../src/renderer/workspace/dom.js';
import {
  notePlainTextFromParts, normalizeShareChunk, ownTitle, shareTextForNote, shareSelectedNote, copySelectedNoteText,
  confirmPermanentDelete, deleteNotePermanent, clearArchive,
} from '../../../src/renderer/workspace/notes/actions.js';
import { bindNoteContextMenuEvents } from '../../../src/renderer/workspace/dialogs/menus.js';
import { bodyFromBlocks } from '../../../src/renderer/body/index.js';

const text = (value) => ({ type: 'text', value });
const checklist = (...items) => ({ type: 'checklist', items: items.map((item) => ({ done: false, text: item })) });

test('a note\'s plain text: title, then its text and checklist blocks, repeats merged', () => {
  const cases = [
    // title, blocks, text
    ['Заголовок', [text('заголовок')], 'Заголовок'],
    ['Заголовок', [text('  ЗАГОЛОВОК  ')], 'Заголовок'],
    ['Покупки', [checklist('хлеб', '  ', 'молоко')], 'Покупки\n\n- хлеб\n- молоко'],
    ['', [text('Один  Два'), text('x'), text('один два')], 'один два\n\nx'],
    ['T', [text('[[kv:b]]жирный[[/kv:b]] и [[kv:c=red]]красный[[/kv:c]]')], 'T\n\nжирный и красный'],
    ['T', [{ type: 'image', id: 'a' }, { type: 'file', id: 'b', name: 'f.pdf' }, text('')], 'T'],
    ['  ', [text('  a  ')], 'a'],
    ['', [], ''],
  ];
  for (const [title, blocks, expected] of cases) assert.equal(notePlainTextFromParts(title, blocks), expected, JSON.stringify([title, blocks]));
  assert.equal(normalizeShareChunk('  Два\n\tслова  '), 'два слова');
});

test('a title the note only got from its text is not copied as text', () => {
  const cases = [
    // stored title, body, own title
    ['Без названия', '', ''],
    ['Изображение', '![](korvanel-image:0b8f6c36-3a57-4a39-9d47-4c5b8d0c1a11)', ''],
    ['Заголовок на подходе...', 'текст', ''],
    ['Первая строка', 'Первая строка\nвторая', ''],
    ['Без названия', 'есть текст', 'Без названия'],
    ['Свой', 'текст', 'Свой'],
  ];
  for (const [title, body, expected] of cases) assert.equal(ownTitle(title, body), expected, title);
  assert.equal(shareTextForNote({ body: 'Первая строка\nвторая' }, ownTitle('Первая строка', 'Первая строка\nвторая')), 'Первая строка\nвторая');
});

let clipboard;
let shareCalls;
let calls;
const toastText = () => page.elements.get('toast')?.textContent ?? '';
const note = (id, extra = {}) => ({ id, title: id, body: '', spaceId: 'uncategorized', archived: false, deletedAt: null, tasks: [], ...extra });

function setNavigator({ share, write = async (value) => { clipboard.push(value); } } = {}) {
  Object.defineProperty(globalThis, 'navigator', {
    configurable: true,
    writable: true,
    value: { clipboard: { writeText: write }, ...(share ? { share: async (data) => { shareCalls.push(data); return share(data); } } : {}) },
  });
}

beforeEach(() => {
  page.reset();
  setupRoots(document);
  clipboard = [];
  shareCalls = [];
  state.filter = 'all';
  state.store = {
    selectedNoteId: 'a',
    spaces: [{ id: 'uncategorized', name: 'Без категории' }],
    notes: [
      note('a', { title: 'Планы', body: bodyFromBlocks([text('Планы'), checklist('созвон', 'отчёт')]) }),
      note('empty', { title: 'Без названия', body: '' }),
      note('old', { title: 'Старое', archived: true, deletedAt: '2026-01-01T00:00:00.000Z' }),
    ],
  };
  calls = installKorvanel({
    deleteNotePermanent: async (id) => ({ ...state.store, notes: state.store.notes.filter((n) => n.id !== id) }),
    clearArchive: async () => ({ ...state.store, notes: state.store.notes.filter((n) => !n.archived) }),
    selectNote: async (id) => ({ ...state.store, selectedNoteId: id }),
  });
});

test('sharing without a share sheet copies the stored text with its message; a failed copy says nothing', async () => {
  setNavigator();
  await shareSelectedNote();
  assert.deepEqual(clipboard, ['Планы\n\n- созвон\n- отчёт']);
  assert.equal(toastText(), 'Текст заметки скопирован.');
  page.reset();
  setupRoots(document);
  setNavigator({ write: async () => { throw new Error('denied'); } });
  await shareSelectedNote();
  assert.equal(toastText(), '');
});

test('the share sheet gets the list title and the text; cancelling it does nothing more, another failure copies', async () => {
  setNavigator({ share: async () => undefined });
  await shareSelectedNote();
  assert.deepEqual(shareCalls, [{ title: 'Планы', text: 'Планы\n\n- созвон\n- отчёт' }]);
  assert.deepEqual([clipboard, toastText()], [[], '']);
  setNavigator({ share: async () => { throw Object.assign(new Error('cancelled'), { name: 'AbortError' }); } });
  await shareSelectedNote();
  assert.deepEqual([clipboard, toastText()], [[], '']);
  setNavigator({ share: async () => { throw Object.assign(new Error('no'), { name: 'NotAllowedError' }); } });
  await shareSelectedNote();
  assert.deepEqual([clipboard, toastText()], [['Планы\n\n- созвон\n- отчёт'], 'Текст заметки скопирован.']);
});

test('copying an empty note copies nothing: its fallback title is not its text', async () => {
  setNavigator({ share: async () => undefined });
  state.store.selectedNoteId = 'empty';
  await copySelectedNoteText();
  assert.deepEqual([clipboard, toastText()], [[], 'В заметке нет текста.']);
  await shareSelectedNote();
  assert.deepEqual([clipboard, shareCalls, toastText()], [[], [], 'В заметке нет текста.']);
  state.store.selectedNoteId = 'a';
  await copySelectedNoteText();
  assert.deepEqual([clipboard, toastText()], [['Планы\n\n- созвон\n- отчёт'], 'Скопировано']);
  setNavigator({ write: async () => { throw new Error('denied'); } });
  await copySelectedNoteText();
  assert.equal(toastText(), 'Не удалось скопировать');
});

// A click on one item of the note menu opened over `noteId`.
async function chooseInNoteMenu(noteId, item) {
  state.noteContextMenu = { noteId, x: 0, y: 0 };
  const menu = new FakeElement('note-context-menu');
  menu.getBoundingClientRect = () => ({ width: 0, height: 0 });
  page.elements.set('note-context-menu', menu);
  bindNoteContextMenuEvents({});
  const click = menu.listeners.find((listener) => listener.type === 'click').handler;
  const target = { closest: (selector) => (selector === '[data-note-context-action]' ? { dataset: { noteContextAction: item } } : null) };
  await click({ target });
}

test('the note menu\'s share, reminder and permanent deletion run these actions on the note it was opened over', async () => {
  setNavigator();
  await chooseInNoteMenu('a', 'share');
  assert.deepEqual([clipboard, toastText()], [['Планы\n\n- созвон\n- отчёт'], 'Текст заметки скопирован.']);
  await chooseInNoteMenu('a', 'reminder');
  assert.deepEqual([state.remindersOpen, state.reminderNoteId, state.reminderText], [true, 'a', 'Планы']);
  state.remindersOpen = false;
  await chooseInNoteMenu('old', 'delete-permanent');
  assert.deepEqual([state.confirmDialog?.type, state.confirmDialog?.id], ['delete-note-permanent', 'old']);
  assert.equal(state.noteContextMenu, null, 'the menu closes before its item runs');
});

test('"Удалить навсегда" in the note menu only asks: nothing is deleted before the confirmation', async () => {
  state.store = { ...state.store, selectedNoteId: 'old' };
  state.noteContextMenu = { noteId: 'old', x: 10, y: 10 };
  const menu = new FakeElement('note-context-menu');
  menu.getBoundingClientRect = () => ({ left: 10, top: 10, width: 200, height: 100, right: 210, bottom: 110 });
  menu.style.setProperty = () => undefined;
  page.elements.set('note-context-menu', menu);
  bindNoteContextMenuEvents({});
  const item = { dataset: { noteContextAction: 'delete-permanent' } };
  const click = menu.listeners.find(({ type }) => type === 'click').handler;
  await click({ target: { closest: (selector) => (selector === '[data-note-context-action]' ? item : null) } });
  await fakeClock.settle();
  assert.deepEqual(calls.filter(([name]) => name === 'deleteNotePermanent'), []);
  assert.equal(state.store.notes.some((n) => n.id === 'old'), true);
  assert.deepEqual([state.confirmDialog?.type, state.confirmDialog?.id], ['delete-note-permanent', 'old']);
  assert.equal(state.noteContextMenu, null, 'the menu closed');
});

test('permanent deletion asks first with the list title, then deletes; failures keep the note and say why', async () => {
  confirmPermanentDelete('old');
  assert.deepEqual([state.confirmDialog.type, state.confirmDialog.id, state.confirmDialog.message],
    ['delete-note-permanent', 'old', '«Старое» исчезнет из архива и облака без возможности восстановления.']);
  state.confirmDialog = null;
  confirmPermanentDelete('missing');
  assert.equal(state.confirmDialog, null);

  await deleteNotePermanent('old');
  assert.equal(state.store.notes.some((n) => n.id === 'old'), false);
  assert.equal(toastText(), 'Заметка удалена навсегда.');

  // The bridge's message and the host's bare text are shown as they are; a failure with no text gets the operation's words.
  const failures = [[new Error('Note delete failed.'), 'Note delete failed.'], ['failed to connect', 'Не удалось удалить заметку: failed to connect'], [new Error(''), 'Не удалось удалить заметку.'], [undefined, 'Не удалось удалить заметку.']];
  for (const [failure, shown] of failures) {
    installKorvanel({ deleteNotePermanent: async () => { throw failure; } });
    await deleteNotePermanent('a');
    assert.equal(toastText(), shown);
    assert.equal(state.store.notes.some((n) => n.id === 'a'), true);
  }
  const before = calls.length;
  await deleteNotePermanent('');
  assert.equal(calls.length, before);
});

test('clearing the archive shows every note again; a failure keeps the archive', async () => {
  state.filter = 'archive';
  await clearArchive();
  assert.deepEqual([state.filter, state.store.notes.map((n) => n.id), toastText()], ['all', ['a', 'empty'], 'Архив очищен.']);
  state.filter = 'archive';
  for (const [failure, shown] of [['network down', 'Не удалось очистить архив: network down'], [null, 'Не удалось очистить архив.']]) {
    installKorvanel({ clearArchive: async () => { throw failure; } });
    await clearArchive();
    assert.deepEqual([state.filter, toastText()], ['archive', shown]);
  }
});
