// The shared confirmation: the texts of every kind, and the dispatcher that clears the request before its
// action and acts only while the target is still there.
import { page, installKorvanel } from './support/workspace.mjs';
import assert from 'node:assert/strict';
import { test, beforeEach } from 'node:test';

import { state } from '../../../src/renderer/workspace/state.js';
import { setupRoots } from '../../../src/renderer/workspace/dom.js';
import { runConfirmedAction, renderConfirmDialog } from '../../../src/renderer/workspace/dialogs/confirm.js';
import { provideActions } from '../../../src/renderer/workspace/actions.js';
import * as requests from '../../../src/renderer/workspace/dialogs/confirm-requests.js';

setupRoots(document);
installKorvanel();

const note = (id, extra = {}) => ({ id, title: id, spaceId: 'uncategorized', archived: false, deletedAt: null, ...extra });
const storeWith = (extra = {}) => ({
  spaces: [{ id: 'uncategorized', name: 'Без категории', parentId: '' }, { id: 'work', name: 'Работа', parentId: '' }],
  notes: [note('a'), note('b'), note('old', { archived: true, deletedAt: '2026-01-01T00:00:00.000Z' })],
  selectedNoteId: 'a',
  ...extra,
});

// kind, its request as its opener builds it, expected title, message and confirm text
const KINDS = [
  ['delete-category', requests.deleteCategoryRequest({ id: 'work', name: 'Работа', noteCount: 5, subcategoryCount: 2, targetSpaceId: 'uncategorized' }),
    'Удалить «Работа»?', '5 заметок будут перенесены в «Без категории» вместе с 2 подкатегориями.', 'Продолжить'],
  ['delete-note', requests.deleteNoteRequest('a'), 'Удалить заметку?', 'Она останется в архиве 7 дн., потом будет удалена окончательно.', 'Удалить'],
  ['delete-image', requests.deleteImageRequest('img-1', 'a'), 'Удалить изображение?', 'Оно исчезнет из этой заметки. Остальной текст останется на месте.', 'Удалить'],
  ['delete-file', requests.deleteFileRequest('file-1', 'a'), 'Удалить файл?', 'Файл будет убран из этой заметки. Остальной текст останется на месте.', 'Удалить'],
  ['delete-checklist', requests.deleteChecklistRequest(2, 'a'), 'Удалить список?', 'Список будет убран из заметки. Остальной текст останется на месте.', 'Удалить'],
  ['delete-tag', requests.deleteTagRequest('идеи', 'a'), 'Убрать тег?', '#идеи будет убран из этой заметки.', 'Убрать'],
  ['delete-note-permanent', requests.deleteNotePermanentRequest('old', 'Старое'), 'Удалить навсегда?', '«Старое» исчезнет из архива и облака без возможности восстановления.', 'Удалить'],
  ['clear-archive', requests.clearArchiveRequest(1), 'Удалить весь архив?', '1 заметок будут удалены окончательно. Восстановить их уже не получится.', 'Удалить все'],
  ['restore-version', requests.restoreVersionRequest('a', { title: 'v1' }, '3 янв., 10:00'), 'Восстановить версию?', 'Текущий текст заметки заменится версией от 3 янв., 10:00.', 'Восстановить'],
  ['reset-pin', requests.resetPinRequest(), 'Сбросить PIN?', 'Локальная сессия Google, заметки и кэш на этом компьютере будут удалены. После сброса нужен вход Google и новый PIN.', 'Сбросить'],
  ['logout-clear-local', requests.logoutRequest(), 'Выйти из аккаунта?', 'Облачные заметки останутся в аккаунте Google. Для безопасности локальная копия заметок, изображений и настроек аккаунта будет удалена с этого компьютера.', 'Выйти и удалить'],
  ['delete-account-cloud-first', requests.deleteAccountFirstRequest(), 'Удалить аккаунт?', 'Будут удалены облачные данные и вход через Google. Заметки, которые уже есть на этом компьютере, останутся в приложении, пока ты не удалишь приложение или его данные.', 'Продолжить'],
  ['delete-account-cloud-final', requests.deleteAccountFinalRequest(), 'Удалить облачные данные без восстановления?', 'После следующего шага откроется страница удаления аккаунта. Облачные заметки, изображения и файлы восстановить будет нельзя.', 'Открыть удаление'],
];

// How each kind's target disappears while its dialog is open; kinds without a target have none.
const TARGET_GONE = {
  'delete-category': { spaces: [{ id: 'uncategorized', name: 'Без категории', parentId: '' }] },
  'delete-note': { selectedNoteId: 'b' },
  'delete-image': { notes: [], selectedNoteId: null },
  'delete-file': { selectedNoteId: 'b' },
  'delete-checklist': { selectedNoteId: 'b' },
  'delete-tag': { selectedNoteId: 'b' },
  'delete-note-permanent': { notes: [note('a'), note('old')] },
  'clear-archive': { notes: [note('a')] },
  'restore-version': { notes: [note('b')] },
};

const calls = [];
provideActions({
  confirm: Object.fromEntries(requests.CONFIRM_TYPES.map((type) => [type, async (request) => {
    calls.push({ type, request, openWhileRunning: state.confirmDialog });
  }])),
});

beforeEach(() => {
  calls.length = 0;
  page.reset();
  setupRoots(document);
});

test('every kind of the table has its texts', () => {
  assert.deepEqual(KINDS.map(([type]) => type), requests.CONFIRM_TYPES);
  for (const [type, request, title, message, confirmText] of KINDS) {
    assert.equal(request.type, type);
    assert.deepEqual([request.title, request.message, request.confirmText], [title, message, confirmText], type);
  }
});

test('confirming clears the request first, then runs the action of its kind with the request', async () => {
  for (const [type, request] of KINDS) {
    state.store = storeWith();
    state.confirmDialog = request;
    await runConfirmedAction();
    assert.equal(state.confirmDialog, null, type);
    assert.equal(calls.length, 1, type);
    assert.equal(calls[0].type, type);
    assert.equal(calls[0].request, request);
    assert.equal(calls[0].openWhileRunning, null, `${type}: the dialog is gone before the action runs`);
    calls.length = 0;
  }
});

test('a request whose target has gone meanwhile only closes', async () => {
  for (const [type, request] of KINDS) {
    if (!TARGET_GONE[type]) continue;
    state.store = storeWith(TARGET_GONE[type]);
    state.confirmDialog = request;
    await runConfirmedAction();
    assert.equal(state.confirmDialog, null, type);
    assert.deepEqual(calls, [], `${type} must not act on a target that is gone`);
  }
});

test('no request, or a kind nobody knows, only redraws', async () => {
  state.store = storeWith();
  state.confirmDialog = null;
  await runConfirmedAction();
  state.confirmDialog = { type: 'format-disk', title: 'x', message: 'y' };
  await runConfirmedAction();
  assert.equal(state.confirmDialog, null);
  assert.deepEqual(calls, []);
});

test('a failing action leaves no dialog behind', async () => {
  provideActions({ confirm: { 'reset-pin': async () => {
    throw new Error('boom');
  } } });
  state.store = storeWith();
  state.confirmDialog = requests.resetPinRequest();
  await assert.rejects(runConfirmedAction(), /boom/);
  assert.equal(state.confirmDialog, null);
});

test('the dialog escapes its texts and offers the deletion choices without the removed categories', () => {
  state.store = {
    spaces: [
      { id: 'uncategorized', name: 'Без категории', parentId: '' },
      { id: 'work', name: '<img src=x onerror=alert(1)>', parentId: '' },
      { id: 'w-a', name: 'Отчёты', parentId: 'work' },
      { id: 'ideas', name: 'Идеи', parentId: '' },
    ],
    notes: [],
  };
  state.confirmDialog = requests.deleteCategoryRequest({ id: 'work', name: '<img src=x onerror=alert(1)>', noteCount: 0, subcategoryCount: 1, targetSpaceId: 'uncategorized' });
  const html = renderConfirmDialog();
  assert.ok(!html.includes('<img'), 'the name stays text');
  assert.match(html, /Удалить «&lt;img src=x onerror=alert\(1\)&gt;»\?/);
  assert.match(html, /category-delete-dialog/);
  const values = [...html.matchAll(/<option value="([^"]*)"/g)].map((m) => m[1]);
  assert.deepEqual(values, ['uncategorized', 'ideas']);
  assert.match(html, /data-category-delete-mode="move" aria-pressed="true"/);
  state.confirmDialog = { ...state.confirmDialog, mode: 'delete-notes' };
  assert.match(renderConfirmDialog(), /<select id="category-delete-target" disabled>/);
});
