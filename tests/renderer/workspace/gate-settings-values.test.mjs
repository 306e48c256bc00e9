// What the PIN, code and shortcut fields accept, storage figures, and the unsynced-notes warning.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { codeDigits, pendingNoteCount, pinDigits, unsyncedWarning, withUnsyncedWarning } from '../../../src/renderer/workspace/gate/gate-values.js';
import {
  SHORTCUT_MODIFIER_ONLY, SHORTCUT_NEEDS_MODIFIER, SHORTCUT_UNUSABLE_KEY, acceleratorFromEvent, formatBytes, normalizeStorageUsage,
  shortcutRefusalText,
} from '../../../src/renderer/workspace/panels/settings-values.js';

test('PIN and code fields keep digits only, cut to their length', () => {
  for (const [typed, pin, code] of [
    ['12a3', '123', '123'],
    ['12345', '1234', '12345'],
    ['1234567', '1234', '123456'],
    [' 9 8-7.6 ', '9876', '9876'],
    ['١٢٣٤', '', ''], // other scripts' digits are not 0 to 9
    ['абв', '', ''],
    [null, '', ''],
  ]) {
    assert.equal(pinDigits(typed), pin, `pin of ${typed}`);
    assert.equal(codeDigits(typed), code, `code of ${typed}`);
  }
});

test('formatBytes at the kilobyte, megabyte and gigabyte boundaries', () => {
  for (const [bytes, shown] of [
    [0, '0 КБ'], [-5, '0 КБ'], ['12', '0 КБ'], [NaN, '0 КБ'], [511, '0 КБ'], [512, '1 КБ'], [1536, '2 КБ'],
    [1048575, '1024 КБ'], [1048576, '1.0 МБ'], [1572864, '1.5 МБ'], [10485759, '10.0 МБ'], [10485760, '10 МБ'],
    [629145600, '600 МБ'], [1073741823, '1024 МБ'], [1073741824, '1.0 ГБ'], [1610612736, '1.5 ГБ'],
    [10 * 1073741824 - 1, '10.0 ГБ'], [15 * 1073741824, '15 ГБ'],
  ]) assert.equal(formatBytes(bytes), shown, String(bytes));
});

test('storage usage reads either key spelling; absent or null falls through; a non-number is 0', () => {
  for (const [usage, expected] of [
    [undefined, { limitBytes: 0, usedBytes: 0, percent: 0 }],
    [{ usedBytes: 629145600, limitBytes: 1073741824 }, { limitBytes: 1073741824, usedBytes: 629145600, percent: 59 }],
    [{ used_bytes: 5, limit_bytes: 10 }, { limitBytes: 10, usedBytes: 5, percent: 50 }],
    [{ usedBytes: null, used_bytes: 3, limitBytes: 4 }, { limitBytes: 4, usedBytes: 3, percent: 75 }],
    [{ usedBytes: '3', used_bytes: 3, limitBytes: 4 }, { limitBytes: 4, usedBytes: 0, percent: 0 }],
    [{ usedBytes: -7, limitBytes: 4 }, { limitBytes: 4, usedBytes: 0, percent: 0 }],
    [{ usedBytes: 9, limitBytes: 4 }, { limitBytes: 4, usedBytes: 9, percent: 100 }],
    [{ usedBytes: 9, limitBytes: 0 }, { limitBytes: 0, usedBytes: 9, percent: 0 }],
  ]) assert.deepEqual(normalizeStorageUsage(usage), expected, JSON.stringify(usage));
});

test('a key press while capturing: accelerator texts and refusals', () => {
  const press = (key, code, mods = {}) => acceleratorFromEvent({ key, code, ctrlKey: false, altKey: false, shiftKey: false, metaKey: false, ...mods });
  const cases = [
    [press('Control', 'ControlLeft', { ctrlKey: true }), { error: SHORTCUT_MODIFIER_ONLY }],
    [press('Shift', 'ShiftLeft', { ctrlKey: true, shiftKey: true }), { error: SHORTCUT_MODIFIER_ONLY }],
    [press('K', 'KeyK', { ctrlKey: true, shiftKey: true }), { accelerator: 'Control+Shift+K' }],
    [press('т', 'KeyN', { ctrlKey: true, altKey: true }), { accelerator: 'Control+Alt+N' }], // Russian layout
    [press('k', 'KeyK', { metaKey: true }), { accelerator: 'Control+K' }],
    [press('F9', 'F9'), { accelerator: 'F9' }],
    [press('F24', 'F24', { shiftKey: true, altKey: true }), { accelerator: 'Alt+Shift+F24' }],
    [press('F25', 'F25'), { error: SHORTCUT_UNUSABLE_KEY }],
    [press('k', 'KeyK'), { error: SHORTCUT_NEEDS_MODIFIER }],
    [press(' ', 'Space'), { error: SHORTCUT_NEEDS_MODIFIER }],
    [press(' ', 'Space', { ctrlKey: true }), { accelerator: 'Control+Space' }],
    [press('7', 'Digit7', { altKey: true, ctrlKey: true }), { accelerator: 'Control+Alt+7' }],
    [press('1', 'Numpad1', { ctrlKey: true }), { error: SHORTCUT_UNUSABLE_KEY }],
    [press('ArrowUp', 'ArrowUp', { ctrlKey: true }), { error: SHORTCUT_UNUSABLE_KEY }],
  ];
  for (const [actual, expected] of cases) assert.deepEqual(actual, expected);
});

test('sign-out and reset warn a signed-in account with the count of notes still waiting for the push', () => {
  const store = {
    auth: { accessToken: 'token' },
    notes: [{ id: 'a' }, { id: 'b' }, { id: 'c' }],
    notePendingSync: { a: true, b: true, gone: true, c: false },
  };
  assert.equal(pendingNoteCount(store), 2);
  assert.equal(pendingNoteCount({ notes: [] }), 0);
  assert.equal(pendingNoteCount({ notes: [{ id: '__proto__' }], notePendingSync: {} }), 0);
  assert.equal(withUnsyncedWarning('Выйти?', { notes: [{ id: 'a' }], notePendingSync: {} }), 'Выйти?');
  assert.match(withUnsyncedWarning('Выйти?', store), /^Выйти\? Ещё не отправлены в облако: 2 заметки\./);
  // Without an account there is no cloud to wait for: every note of a local store is pending, and none is "unsent".
  for (const auth of [undefined, null, {}, { accessToken: '' }]) {
    assert.equal(withUnsyncedWarning('Сбросить PIN?', { ...store, auth }), 'Сбросить PIN?', JSON.stringify(auth));
  }
  for (const [count, word] of [[1, 'заметка'], [2, 'заметки'], [5, 'заметок'], [11, 'заметок'], [21, 'заметка'], [104, 'заметки'], [112, 'заметок']]) {
    assert.match(unsyncedWarning(count), new RegExp(`: ${count} ${word}\\.`));
  }
  assert.equal(unsyncedWarning(0), '');
});

test('a refused shortcut is explained in Russian; the host\'s English text goes to the log only', (t) => {
  const logged = [];
  t.mock.method(console, 'warn', (line) => logged.push(line));
  const cases = [
    [new Error('shortcut Control+Alt+N is already taken by another program'), 'Это сочетание занято другой программой. Выбери другое.'],
    ['shortcut Control+Alt+N is already taken by another program', 'Это сочетание занято другой программой. Выбери другое.'],
    [new Error('the desktop refused shortcut Control+Alt+N'), 'Не удалось назначить клавишу.'],
    [new Error(''), 'Не удалось назначить клавишу.'],
    [undefined, 'Не удалось назначить клавишу.'],
  ];
  for (const [error, shown] of cases) assert.equal(shortcutRefusalText(error), shown, String(error));
  assert.deepEqual(logged, [
    'quick shortcut refused: shortcut Control+Alt+N is already taken by another program',
    'quick shortcut refused: shortcut Control+Alt+N is already taken by another program',
    'quick shortcut refused: the desktop refused shortcut Control+Alt+N',
  ]);
});
