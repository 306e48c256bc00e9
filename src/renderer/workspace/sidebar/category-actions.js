// What the user does to categories: open the category dialog, create, rename, recolour, move and delete.
// Every change goes through the page interface's `updateSettings` with the whole new list, which records
// removed ids as deleted and syncs the list.
import { state, CATEGORY_ACCENTS, ICON_PACK } from '../state.js';
import { render } from '../redraw.js';
import { korvanel, adoptStore } from '../page.js';
import { toast } from '../helpers/toast.js';
import {
  spaceById, parentIdOf, childSpaces, descendantSpaceIds, firstMoveTargetForDelete, UNCATEGORIZED_SPACE_ID,
} from './spaces.js';
import { choiceByCount, DEFAULT_SPACE_ICON } from './appearance.js';
import { deleteCategoryRequest } from '../dialogs/confirm-requests.js';
import { openConfirmDialog, categoryDeleteMode } from '../dialogs/confirm.js';

export const CATEGORY_NAME_MAX = 28;
export const CATEGORY_GONE_MESSAGE = 'Категория удалена на другом устройстве.';

const spaces = () => (Array.isArray(state.store?.spaces) ? state.store.spaces : []);
const notes = () => (Array.isArray(state.store?.notes) ? state.store.notes : []);
const isRoot = (id) => spaceById(spaces(), id) !== null && parentIdOf(spaces(), id) === '';

export function newSpaceId() {
  const random = globalThis.crypto?.randomUUID?.();
  return `space-${random || Date.now().toString(36)}`;
}

// A new root takes the entry of the colour list and of the icon pack that the number of categories names.
export function defaultAppearance(parent) {
  if (parent) return { accent: parent.accent, icon: parent.icon };
  const count = spaces().length;
  return { accent: choiceByCount(CATEGORY_ACCENTS, count), icon: choiceByCount(ICON_PACK, count) || DEFAULT_SPACE_ICON };
}

function openDialog(request) {
  state.categoryContextMenu = null;
  state.categoryEditDialog = request;
  render();
}

export function addSidebarCategory() {
  openDialog({ mode: 'create', parentId: '', name: '', ...defaultAppearance(null) });
}

export function addSubcategory(parentId) {
  const parent = spaceById(spaces(), parentId);
  if (!parent || parent.id === UNCATEGORIZED_SPACE_ID || !isRoot(parent.id)) return;
  openDialog({ mode: 'create', parentId: parent.id, name: '', accent: parent.accent, icon: parent.icon });
}

export function editCategory(id) {
  const space = spaceById(spaces(), id);
  if (!space || space.id === UNCATEGORIZED_SPACE_ID) return;
  openDialog({
    mode: 'edit', spaceId: space.id, parentId: parentIdOf(spaces(), space.id),
    name: space.name, accent: space.accent, icon: space.icon,
  });
}

export function closeCategoryEditDialog() {
  state.categoryEditDialog = null;
  render();
}

export function closeCategoryEditorPanel() {
  state.categoryEditorOpen = false;
  state.openIconPicker = null;
  render();
}

async function saveSpaces(list) {
  adoptStore(state, await korvanel().updateSettings({ spaces: list }));
}

export async function createCategory(name, parentId, overrides = {}) {
  const parent = spaceById(spaces(), parentId);
  const defaults = defaultAppearance(parent);
  const space = {
    id: newSpaceId(),
    name,
    accent: overrides.accent || defaults.accent,
    icon: overrides.icon || defaults.icon,
    parentId: parent ? parent.id : '',
  };
  await saveSpaces([...spaces(), space]);
  return space;
}

// The patch is laid over the category as the store holds it after the wait, so nothing saved meanwhile is
// undone, and a category that has gone meanwhile is not brought back.
export async function updateCategory(id, patch) {
  if (spaceById(spaces(), id)) {
    await saveSpaces(spaces().map((space) => (space.id === id ? { ...space, ...patch } : space)));
  }
  render();
}

export async function renameCategory(id, name) {
  const trimmed = String(name ?? '').trim().slice(0, CATEGORY_NAME_MAX);
  if (trimmed === '') {
    render();
    return;
  }
  await updateCategory(id, { name: trimmed });
}

export async function submitCategoryEditDialog(event) {
  event?.preventDefault();
  const request = state.categoryEditDialog;
  if (!request) return;
  const nameField = document.getElementById('category-edit-name');
  const parentField = document.getElementById('category-edit-parent');
  const name = String(nameField?.value ?? request.name ?? '').trim().slice(0, CATEGORY_NAME_MAX);
  const parentId = parentField ? parentField.value : request.parentId || '';
  const accent = request.accent || CATEGORY_ACCENTS[0] || '';
  const icon = request.icon || DEFAULT_SPACE_ICON;
  if (name === '') {
    nameField?.focus();
    return;
  }
  state.categoryEditDialog = null;
  if (request.mode === 'create') {
    const space = await createCategory(name, parentId, { accent, icon });
    state.filter = space.id;
    if (space.parentId) state.collapsedSpaces = { ...state.collapsedSpaces, [space.parentId]: false };
    render();
    toast('Категория добавлена.');
    return;
  }
  if (!spaceById(spaces(), request.spaceId) || request.spaceId === UNCATEGORIZED_SPACE_ID) {
    render();
    toast(CATEGORY_GONE_MESSAGE);
    return;
  }
  // A parent deleted meanwhile, or one that gained a parent itself, leaves the category a root.
  const parent = parentId !== '' && isRoot(parentId) && parentId !== request.spaceId ? parentId : '';
  await updateCategory(request.spaceId, { name, parentId: parent, accent, icon });
  toast('Категория обновлена.');
}

export function deleteCategory(id) {
  const space = spaceById(spaces(), id);
  if (!space || space.id === UNCATEGORIZED_SPACE_ID) return;
  const removed = descendantSpaceIds(spaces(), space.id);
  const noteCount = notes().filter((note) => note && !note.deletedAt && removed.has(note.spaceId)).length;
  openConfirmDialog(deleteCategoryRequest({
    id: space.id,
    name: space.name,
    noteCount,
    subcategoryCount: childSpaces(spaces(), space.id).length,
    targetSpaceId: firstMoveTargetForDelete(spaces(), removed),
  }));
}

// After the confirmation. The notes are dealt with first, as the user chose (moved to the chosen category,
// or to the first remaining one when that has gone too; or put in the archive), and only then are the
// categories removed: a failure in between leaves the categories with their notes.
export async function deleteCategoryNow(id, request) {
  const removed = descendantSpaceIds(spaces(), id);
  if (removed.has(state.openIconPicker)) state.openIconPicker = null;
  if (removed.has(state.filter)) state.filter = 'all';
  if (categoryDeleteMode(request) === 'delete-notes') {
    adoptStore(state, await korvanel().archiveNotesFromSpaces([...removed]));
  } else {
    const chosen = request.targetSpaceId || '';
    const target = chosen !== '' && !removed.has(chosen) && spaceById(spaces(), chosen)
      ? chosen
      : firstMoveTargetForDelete(spaces(), removed);
    adoptStore(state, await korvanel().moveNotesFromSpaces([...removed], target || UNCATEGORIZED_SPACE_ID));
  }
  const current = descendantSpaceIds(spaces(), id);
  await saveSpaces(spaces().filter((space) => !removed.has(space.id) && !current.has(space.id)));
  render();
  toast('Категория удалена.');
}

// A store change can remove a category that an open dialog, menu or popover is about (deleted on another
// device, or in the other window). Such an overlay closes with a message instead of acting on it later.
export function closeOverlaysOfRemovedCategories() {
  const exists = (id) => spaceById(spaces(), id) !== null;
  let closed = false;
  const edit = state.categoryEditDialog;
  if (edit && edit.mode === 'edit' && !exists(edit.spaceId)) {
    state.categoryEditDialog = null;
    closed = true;
  } else if (edit && edit.parentId && !isRoot(edit.parentId)) {
    state.categoryEditDialog = { ...edit, parentId: '' };
  }
  const confirm = state.confirmDialog;
  if (confirm && confirm.type === 'delete-category' && !exists(confirm.id)) {
    state.confirmDialog = null;
    closed = true;
  }
  if (state.categoryContextMenu && !exists(state.categoryContextMenu.spaceId)) state.categoryContextMenu = null;
  if (state.openIconPicker && !exists(state.openIconPicker)) state.openIconPicker = null;
  if (!['all', 'archive'].includes(state.filter) && state.filter !== UNCATEGORIZED_SPACE_ID && !exists(state.filter)) {
    state.filter = 'all';
  }
  return closed;
}
