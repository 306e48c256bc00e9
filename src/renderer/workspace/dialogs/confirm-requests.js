// Every kind of confirmation the workspace asks for, with its texts, and the check that its target is still
// there when the user confirms (a sync or the other window may have removed it while the dialog was open).

import { isInArchive, archiveRetentionDays } from '../list/archive.js';

export const ARCHIVE_RETENTION_DAYS = archiveRetentionDays;

const textOf = (value) => (value === null || value === undefined ? '' : String(value));

const findNote = (store, id) =>
  (store && Array.isArray(store.notes) ? store.notes : []).find((note) => note && note.id === id) || null;
const hasSpace = (store, id) =>
  (store && Array.isArray(store.spaces) ? store.spaces : []).some((space) => space && space.id === id);

// The selected note is the target of the editor's confirmations; the request remembers which note that was,
// so a confirmation never acts on a note that became selected while it was open.
function selectedNoteStill(store, request) {
  if (!store || !store.selectedNoteId) return false;
  if (request.noteId && request.noteId !== store.selectedNoteId) return false;
  return findNote(store, store.selectedNoteId) !== null;
}

// type -> fixed texts and the target check. Texts that depend on the target are made by the builders below.
export const CONFIRM_KINDS = new Map([
  ['delete-category', {
    confirmText: 'Продолжить',
    targetExists: (store, request) => textOf(request.id) !== 'uncategorized' && hasSpace(store, textOf(request.id)),
  }],
  ['delete-note', {
    title: 'Удалить заметку?',
    message: `Она останется в архиве ${ARCHIVE_RETENTION_DAYS} дн., потом будет удалена окончательно.`,
    confirmText: 'Удалить',
    targetExists: (store, request) => selectedNoteStill(store, request),
  }],
  ['delete-image', {
    title: 'Удалить изображение?',
    message: 'Оно исчезнет из этой заметки. Остальной текст останется на месте.',
    confirmText: 'Удалить',
    targetExists: (store, request) => selectedNoteStill(store, request),
  }],
  ['delete-file', {
    title: 'Удалить файл?',
    message: 'Файл будет убран из этой заметки. Остальной текст останется на месте.',
    confirmText: 'Удалить',
    targetExists: (store, request) => selectedNoteStill(store, request),
  }],
  ['delete-checklist', {
    title: 'Удалить список?',
    message: 'Список будет убран из заметки. Остальной текст останется на месте.',
    confirmText: 'Удалить',
    targetExists: (store, request) => selectedNoteStill(store, request),
  }],
  ['delete-tag', {
    title: 'Убрать тег?',
    confirmText: 'Убрать',
    targetExists: (store, request) => selectedNoteStill(store, request),
  }],
  ['delete-note-permanent', {
    title: 'Удалить навсегда?',
    confirmText: 'Удалить',
    // Only a note still in the archive is deleted for good: one restored meanwhile is kept.
    targetExists: (store, request) => isInArchive(findNote(store, textOf(request.id))),
  }],
  ['clear-archive', {
    title: 'Удалить весь архив?',
    confirmText: 'Удалить все',
    targetExists: (store) => (store && Array.isArray(store.notes) ? store.notes : []).some(isInArchive),
  }],
  ['restore-version', {
    title: 'Восстановить версию?',
    confirmText: 'Восстановить',
    targetExists: (store, request) => findNote(store, textOf(request.id)) !== null,
  }],
  ['reset-pin', {
    title: 'Сбросить PIN?',
    message: 'Локальная сессия Google, заметки и кэш на этом компьютере будут удалены. После сброса нужен вход Google и новый PIN.',
    confirmText: 'Сбросить',
  }],
  ['logout-clear-local', {
    title: 'Выйти из аккаунта?',
    message: 'Облачные заметки останутся в аккаунте Google. Для безопасности локальная копия заметок, изображений и настроек аккаунта будет удалена с этого компьютера.',
    confirmText: 'Выйти и удалить',
  }],
  ['delete-account-cloud-first', {
    title: 'Удалить аккаунт?',
    message: 'Будут удалены облачные данные и вход через Google. Заметки, которые уже есть на этом компьютере, останутся в приложении, пока ты не удалишь приложение или его данные.',
    confirmText: 'Продолжить',
  }],
  ['delete-account-cloud-final', {
    title: 'Удалить облачные данные без восстановления?',
    message: 'После следующего шага откроется страница удаления аккаунта. Облачные заметки, изображения и файлы восстановить будет нельзя.',
    confirmText: 'Открыть удаление',
  }],
]);

export const CONFIRM_TYPES = [...CONFIRM_KINDS.keys()];

// A request of a kind with its fixed texts; `fields` adds or overrides (an id, a dynamic title or message).
export function confirmRequest(type, fields = {}) {
  const kind = CONFIRM_KINDS.get(type);
  if (!kind) throw new Error(`unknown confirmation ${type}`);
  return {
    type,
    title: kind.title || '',
    message: kind.message || '',
    confirmText: kind.confirmText,
    ...fields,
  };
}

// Whether the thing a request acts on is still there in `store`; kinds without a target always are.
export function confirmTargetExists(request, store) {
  const kind = request && CONFIRM_KINDS.get(request.type);
  if (!kind) return false;
  return kind.targetExists ? kind.targetExists(store, request) : true;
}

export const deleteNoteRequest = (noteId) => confirmRequest('delete-note', { noteId: textOf(noteId) });
export const deleteImageRequest = (imageId, noteId) =>
  confirmRequest('delete-image', { id: textOf(imageId), noteId: textOf(noteId) });
export const deleteFileRequest = (fileId, noteId) =>
  confirmRequest('delete-file', { id: textOf(fileId), noteId: textOf(noteId) });
export const deleteChecklistRequest = (position, noteId) =>
  confirmRequest('delete-checklist', { id: position, noteId: textOf(noteId) });
export const deleteTagRequest = (tag, noteId) =>
  confirmRequest('delete-tag', { id: textOf(tag), noteId: textOf(noteId), message: `#${textOf(tag)} будет убран из этой заметки.` });
export const deleteNotePermanentRequest = (noteId, listTitle) =>
  confirmRequest('delete-note-permanent', {
    id: textOf(noteId),
    message: `«${textOf(listTitle)}» исчезнет из архива и облака без возможности восстановления.`,
  });
export const clearArchiveRequest = (count) =>
  confirmRequest('clear-archive', {
    message: `${count} заметок будут удалены окончательно. Восстановить их уже не получится.`,
  });
export const restoreVersionRequest = (noteId, snapshot, formattedTime) =>
  confirmRequest('restore-version', {
    id: textOf(noteId),
    snapshot,
    message: `Текущий текст заметки заменится версией от ${textOf(formattedTime)}.`,
  });
export const resetPinRequest = () => confirmRequest('reset-pin');
export const logoutRequest = () => confirmRequest('logout-clear-local');
export const deleteAccountFirstRequest = () => confirmRequest('delete-account-cloud-first');
export const deleteAccountFinalRequest = () => confirmRequest('delete-account-cloud-final');

// The category deletion's message, from the live notes and the subcategories that go with it.
export function categoryDeletionMessage(noteCount, subcategoryCount) {
  if (noteCount > 0) {
    const withChildren = subcategoryCount > 0 ? ` вместе с ${subcategoryCount} подкатегориями` : '';
    return `${noteCount} заметок будут перенесены в «Без категории»${withChildren}.`;
  }
  if (subcategoryCount > 0) return `${subcategoryCount} подкатегорий будут удалены. Заметки не будут затронуты.`;
  return 'Заметки не будут затронуты.';
}

export const deleteCategoryRequest = ({ id, name, noteCount, subcategoryCount, targetSpaceId }) =>
  confirmRequest('delete-category', {
    id: textOf(id),
    title: `Удалить «${textOf(name)}»?`,
    message: categoryDeletionMessage(noteCount, subcategoryCount),
    mode: 'move',
    targetSpaceId: textOf(targetSpaceId),
  });
