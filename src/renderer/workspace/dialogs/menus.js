// The category and note context menus, opened at the pointer and kept inside the window.
import { state } from '../state.js';
import { render } from '../redraw.js';
import { korvanel, adoptStore } from '../page.js';
import { escapeHtml } from '../helpers/escape.js';
import { icon } from '../helpers/icons.js';
import { closeSearchState } from '../list/search.js';
import { spaceById, spacePathName, parentIdOf, UNCATEGORIZED_SPACE_ID } from '../sidebar/spaces.js';
import { editCategory, addSubcategory, deleteCategory } from '../sidebar/category-actions.js';
import { menuPosition, CATEGORY_MENU_RESERVE, NOTE_MENU_RESERVE } from './menu-position.js';
import { noteListTitle } from '../list/notes.js';
import { isInArchive } from '../list/archive.js';
import { archiveSelected, restoreSelected, toggleImportant, togglePinned } from '../editor/view.js';
import { confirmPermanentDelete, shareSelectedNote } from '../notes/actions.js';
import { openSelectedNoteReminder } from '../panels/reminders.js';

const spaces = () => (Array.isArray(state.store?.spaces) ? state.store.spaces : []);
const notes = () => (Array.isArray(state.store?.notes) ? state.store.notes : []);
const findNote = (id) => notes().find((note) => note && note.id === id) || null;
const viewport = () => ({ width: window.innerWidth, height: window.innerHeight });
const pixels = (value) => `${Math.round(Number(value)) || 0}px`;
const placement = (menu) => `--menu-x: ${pixels(menu.x)}; --menu-y: ${pixels(menu.y)}`;

export function openCategoryContextMenu(spaceId, x, y) {
  state.categoryContextMenu = { spaceId: String(spaceId), ...menuPosition(x, y, viewport(), CATEGORY_MENU_RESERVE) };
  render();
}

// A right click on a note row: searches end, the category menu closes, the note becomes the selected one.
export async function openNoteContextMenu(noteId, x, y) {
  closeSearchState();
  state.categoryContextMenu = null;
  await selectNoteForAction(noteId);
  state.noteContextMenu = { noteId: String(noteId), ...menuPosition(x, y, viewport(), NOTE_MENU_RESERVE) };
  render();
}

export async function selectNoteForAction(noteId) {
  if (state.store?.selectedNoteId === noteId) return;
  adoptStore(state, await korvanel().selectNote(noteId));
}

// Once drawn, a menu taller or wider than its reserve is moved further in by its measured size.
function fitMenu(element, record) {
  const rect = element.getBoundingClientRect();
  const reserve = record === state.noteContextMenu ? NOTE_MENU_RESERVE : CATEGORY_MENU_RESERVE;
  const fitted = menuPosition(record.x, record.y, viewport(), reserve, rect);
  if (fitted.x === record.x && fitted.y === record.y) return;
  Object.assign(record, fitted);
  element.style.setProperty('--menu-x', pixels(fitted.x));
  element.style.setProperty('--menu-y', pixels(fitted.y));
}

const menuItem = (attribute, action, iconName, label, danger = false) =>
  `<button type="button" role="menuitem" class="${danger ? 'danger' : ''}" ${attribute}="${action}">${icon(iconName)}<span>${escapeHtml(label)}</span></button>`;

export function renderCategoryContextMenu() {
  const menu = state.categoryContextMenu;
  if (!menu || menu.spaceId === UNCATEGORIZED_SPACE_ID || !spaceById(spaces(), menu.spaceId)) return '';
  const item = (action, iconName, label, danger) => menuItem('data-context-action', action, iconName, label, danger);
  const root = parentIdOf(spaces(), menu.spaceId) === '';
  return `<div class="category-context-menu" id="category-context-menu" role="menu" aria-label="Действия категории" style="${placement(menu)}">` +
    `<div class="category-context-title">${escapeHtml(spacePathName(spaces(), menu.spaceId))}</div>` +
    item('edit-category', 'pen', 'Редактировать') +
    item('move-category', 'folder', 'Перенести в...') +
    (root ? item('add-subcategory', 'plus', 'Добавить подкатегорию') : '') +
    item('delete-category', 'trash', 'Удалить категорию', true) +
    `</div>`;
}

const CATEGORY_MENU_EFFECTS = {
  'edit-category': editCategory,
  'move-category': editCategory,
  'add-subcategory': addSubcategory,
  'delete-category': deleteCategory,
};

export function bindCategoryContextMenuEvents({ signal } = {}) {
  const element = document.getElementById('category-context-menu');
  if (!element || !state.categoryContextMenu) return;
  fitMenu(element, state.categoryContextMenu);
  element.addEventListener('click', (event) => {
    const item = event.target.closest('[data-context-action]');
    if (!item) return;
    const { spaceId } = state.categoryContextMenu || {};
    state.categoryContextMenu = null;
    const effect = CATEGORY_MENU_EFFECTS[item.dataset.contextAction];
    if (effect && spaceId) effect(spaceId);
    else render();
  }, { signal });
}

export function renderNoteContextMenu() {
  const menu = state.noteContextMenu;
  const note = menu ? findNote(menu.noteId) : null;
  if (!note) return '';
  const item = (action, iconName, label, danger) => menuItem('data-note-context-action', action, iconName, label, danger);
  const items = isInArchive(note)
    ? item('restore', 'arrow', 'Восстановить') + item('delete-permanent', 'trash', 'Удалить навсегда', true)
    : item('share', 'share', 'Поделиться') +
      item('reminder', 'clock', 'Напомнить') +
      item('category', 'folder', spacePathName(spaces(), note.spaceId) || 'Без категории') +
      item('pin', 'pin', note.pinned ? 'Открепить' : 'Закрепить') +
      item('important', 'star', note.important ? 'Снять важное' : 'Важное') +
      item('delete', 'trash', 'Удалить', true);
  return `<div class="context-scrim" aria-hidden="true"></div>` +
    `<div class="category-context-menu note-context-menu" id="note-context-menu" role="menu" aria-label="Действия заметки" style="${placement(menu)}">` +
    `<div class="category-context-title">${escapeHtml(noteListTitle(note))}</div>${items}</div>`;
}

export function openNoteMoveDialog(noteId) {
  state.noteMoveDialogId = String(noteId);
  state.noteMoveExpandedSpaces = {};
  render();
}

// The note menu's items, given the note (which the menu has made the selected one). "category" opens the move
// dialog.
const NOTE_MENU_EFFECTS = {
  restore: (noteId) => restoreSelected(noteId),
  'delete-permanent': (noteId) => confirmPermanentDelete(noteId),
  share: () => shareSelectedNote(),
  reminder: () => openSelectedNoteReminder(),
  pin: (noteId) => togglePinned(noteId),
  important: (noteId) => toggleImportant(noteId),
  delete: (noteId) => archiveSelected(noteId),
};

export function bindNoteContextMenuEvents({ signal } = {}) {
  const element = document.getElementById('note-context-menu');
  if (!element || !state.noteContextMenu) return;
  fitMenu(element, state.noteContextMenu);
  element.addEventListener('click', async (event) => {
    const item = event.target.closest('[data-note-context-action]');
    if (!item) return;
    const { noteId } = state.noteContextMenu || {};
    state.noteContextMenu = null;
    if (!noteId || !findNote(noteId)) {
      render();
      return;
    }
    await selectNoteForAction(noteId);
    const name = item.dataset.noteContextAction;
    if (name === 'category') {
      openNoteMoveDialog(noteId);
      return;
    }
    if (Object.hasOwn(NOTE_MENU_EFFECTS, name)) await NOTE_MENU_EFFECTS[name](noteId);
    else render();
  }, { signal });
}
