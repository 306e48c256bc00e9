// The category dialog (create and edit), the category manager panel and its colour and icon popover.
import { state, CATEGORY_ACCENTS, ICON_PACK } from '../state.js';
import { render } from '../redraw.js';
import { escapeHtml, escapeAttr } from '../helpers/escape.js';
import { icon } from '../helpers/icons.js';
import { rootSpaces, childSpaces, spaceById, categoryParentOptionsHTML, UNCATEGORIZED_SPACE_ID } from './spaces.js';
import { colourStyle, iconLabel, spaceIconName, safeAccent } from './appearance.js';
import { trapFocus } from '../dialogs/focus.js';
import {
  CATEGORY_NAME_MAX, addSidebarCategory, addSubcategory, closeCategoryEditDialog, closeCategoryEditorPanel,
  defaultAppearance, deleteCategory, renameCategory, submitCategoryEditDialog, updateCategory,
} from './category-actions.js';

const spaces = () => (Array.isArray(state.store?.spaces) ? state.store.spaces : []);

function dialogTitle(request) {
  if (request.mode === 'edit') return 'Редактировать категорию';
  return request.parentId ? 'Новая подкатегория' : 'Новая категория';
}

// The colour and icon the dialog shows: the request's, else the parent's, else a new root's defaults.
function shownAppearance(request) {
  const parent = spaceById(spaces(), request.parentId);
  const fallback = defaultAppearance(parent);
  return { accent: request.accent || fallback.accent, icon: request.icon || fallback.icon };
}

const colourButtons = (className, current, attribute) => CATEGORY_ACCENTS.map((colour) => {
  const safe = safeAccent(colour);
  const active = current === colour ? ' active' : '';
  return `<button type="button" class="${className}${active}" ${attribute}="${escapeAttr(safe)}" style="${colourStyle('--choice', safe)}" title="${escapeAttr(safe)}" aria-label="${escapeAttr(safe)}" aria-pressed="${Boolean(active)}"></button>`;
}).join('');

const iconButtons = (className, current, attribute) => ICON_PACK.map((name) => {
  const active = current === name ? ' active' : '';
  const label = iconLabel(name);
  return `<button type="button" class="${className}${active}" ${attribute}="${escapeAttr(name)}" title="${label}" aria-label="${label}" aria-pressed="${Boolean(active)}">${icon(name)}</button>`;
}).join('');

export function renderCategoryEditDialog() {
  const request = state.categoryEditDialog;
  if (!request) return '';
  const title = dialogTitle(request);
  const creating = request.mode !== 'edit';
  const shown = shownAppearance(request);
  const previewName = request.name || (creating ? 'Новая категория' : title);
  return `<div class="confirm-backdrop" id="category-edit-backdrop">` +
    `<form class="confirm-dialog category-edit-dialog" id="category-edit-form" role="dialog" aria-modal="true" aria-labelledby="category-edit-title" novalidate>` +
    `<div class="confirm-copy"><h2 id="category-edit-title">${title}</h2></div>` +
    `<div class="category-edit-preview"><span class="category-edit-preview-icon" style="${colourStyle('--swatch', shown.accent)}">${icon(spaceIconName(shown.icon))}</span>` +
    `<span id="category-edit-preview-name">${escapeHtml(previewName)}</span></div>` +
    `<label class="category-edit-field"><span>Название</span><input class="settings-input" id="category-edit-name" maxlength="${CATEGORY_NAME_MAX}" autocomplete="off" placeholder="${creating ? 'Название категории' : 'Название'}" value="${escapeAttr(request.name || '')}"></label>` +
    `<label class="category-edit-field"><span>Расположение</span><select class="settings-input" id="category-edit-parent">${categoryParentOptionsHTML(spaces(), request.parentId || '', request.spaceId || '')}</select></label>` +
    `<fieldset class="category-edit-field"><legend>Цвет</legend><div class="category-edit-colors">${colourButtons('category-edit-color', shown.accent, 'data-edit-color')}</div></fieldset>` +
    `<fieldset class="category-edit-field"><legend>Иконка</legend><div class="category-edit-icons">${iconButtons('category-edit-icon', shown.icon, 'data-edit-icon')}</div></fieldset>` +
    `<div class="confirm-actions"><button type="button" class="ghost-button" id="category-edit-cancel">Отмена</button>` +
    `<button type="submit" class="primary-button" id="category-edit-submit">${creating ? 'Создать' : 'Сохранить'}</button></div>` +
    `</form></div>`;
}

function focusName({ select }) {
  const field = document.getElementById('category-edit-name');
  if (!field) return;
  field.focus();
  if (select) field.select();
  else field.setSelectionRange(field.value.length, field.value.length);
}

export function bindCategoryEditDialogEvents({ signal } = {}) {
  const backdrop = document.getElementById('category-edit-backdrop');
  const form = document.getElementById('category-edit-form');
  if (!backdrop || !form) return;
  trapFocus(backdrop, { signal });
  form.addEventListener('submit', (event) => submitCategoryEditDialog(event), { signal });
  form.addEventListener('input', (event) => {
    if (event.target.id !== 'category-edit-name' || !state.categoryEditDialog) return;
    state.categoryEditDialog.name = event.target.value;
    const preview = document.getElementById('category-edit-preview-name');
    const request = state.categoryEditDialog;
    if (preview) preview.textContent = request.name || (request.mode === 'edit' ? dialogTitle(request) : 'Новая категория');
  }, { signal });
  form.addEventListener('change', (event) => {
    if (event.target.id === 'category-edit-parent' && state.categoryEditDialog) state.categoryEditDialog.parentId = event.target.value;
  }, { signal });
  backdrop.addEventListener('click', (event) => {
    if (event.target === backdrop || event.target.closest('#category-edit-cancel')) {
      closeCategoryEditDialog();
      return;
    }
    const colour = event.target.closest('[data-edit-color]');
    const choice = colour || event.target.closest('[data-edit-icon]');
    if (!choice || !state.categoryEditDialog) return;
    if (colour) state.categoryEditDialog.accent = colour.dataset.editColor;
    else state.categoryEditDialog.icon = choice.dataset.editIcon;
    render();
    focusName({ select: false });
  }, { signal });
  if (!backdrop.contains(document.activeElement)) focusName({ select: true });
}

export function categoryEditor(space, isChild) {
  const uncategorized = space.id === UNCATEGORIZED_SPACE_ID;
  const open = state.openIconPicker === space.id;
  const addButton = !isChild && !uncategorized
    ? `<button type="button" class="category-child-button" data-add-subcategory="${escapeAttr(space.id)}" title="Добавить подкатегорию" aria-label="Добавить подкатегорию">${icon('plus')}</button>`
    : '<span class="category-child-spacer"></span>';
  const deleteButton = !uncategorized
    ? `<button type="button" class="category-delete-button" data-delete-category="${escapeAttr(space.id)}" title="Удалить категорию" aria-label="Удалить категорию">${icon('trash')}</button>`
    : '<span class="category-delete-spacer"></span>';
  return `<div class="category-editor ${isChild ? 'child' : 'root'}" data-space-id="${escapeAttr(space.id)}">` +
    `<button type="button" class="swatch swatch-button${open ? ' active' : ''}" data-toggle-icon="${escapeAttr(space.id)}" style="${colourStyle('--swatch', space.accent)}" title="Выбрать иконку" aria-label="Выбрать иконку">${icon(spaceIconName(space.icon))}</button>` +
    `<input class="settings-input category-input" maxlength="${CATEGORY_NAME_MAX}" aria-label="Название категории" data-space-name="${escapeAttr(space.id)}" value="${escapeAttr(space.name)}">` +
    `${addButton}${deleteButton}</div>`;
}

export function renderCategoryEditors() {
  return rootSpaces(spaces()).map((root) =>
    `<div class="category-group">${categoryEditor(root, false)}${childSpaces(spaces(), root.id).map((child) => categoryEditor(child, true)).join('')}</div>`,
  ).join('');
}

export function renderIconPopover() {
  const space = state.openIconPicker ? spaceById(spaces(), state.openIconPicker) : null;
  if (!space) return '';
  return `<div class="icon-popover" data-popover-space="${escapeAttr(space.id)}" role="menu" aria-label="Выбор цвета и иконки">` +
    `<div class="icon-popover-head"><span>${escapeHtml(space.name)}</span><button type="button" class="icon-popover-close" id="icon-popover-close" aria-label="Закрыть">${icon('x')}</button></div>` +
    `<div class="icon-popover-section"><span>Цвет</span><div class="icon-popover-colors">${colourButtons('color-choice', space.accent, 'data-popover-color')}</div></div>` +
    `<div class="icon-popover-section"><span>Иконка</span><div class="icon-popover-grid">${iconButtons('icon-choice', spaceIconName(space.icon), 'data-popover-icon')}</div></div>` +
    `</div>`;
}

export function renderCategoryEditorPanel() {
  if (!state.categoryEditorOpen) return '';
  return `<div class="settings-backdrop" id="category-editor-backdrop">` +
    `<section class="settings-panel category-manager-panel" role="dialog" aria-modal="true" aria-label="Редактирование категорий">` +
    `<div class="settings-head"><div><h2>Категории</h2><p>Иконки, цвета, названия и подкатегории</p></div>` +
    `<button type="button" class="icon-button" id="category-editor-close" title="Закрыть" aria-label="Закрыть">${icon('x')}</button></div>` +
    `<div class="category-list">${renderCategoryEditors()}</div>` +
    `<button type="button" class="sidebar-add-category category-manager-add" id="category-manager-add">${icon('plus')}<span>Категория</span></button>` +
    `</section>${renderIconPopover()}</div>`;
}

export const renderCategoryManager = renderCategoryEditorPanel;

export function bindCategoryManagerEvents({ signal } = {}) {
  const backdrop = document.getElementById('category-editor-backdrop');
  if (!backdrop) return;
  backdrop.addEventListener('click', (event) => {
    const target = event.target;
    if (target === backdrop || target.closest('#category-editor-close')) {
      closeCategoryEditorPanel();
      return;
    }
    if (target.closest('#category-manager-add')) addSidebarCategory();
    else if (target.closest('#icon-popover-close')) {
      state.openIconPicker = null;
      render();
    } else if (target.closest('[data-toggle-icon]')) {
      const id = target.closest('[data-toggle-icon]').dataset.toggleIcon;
      state.openIconPicker = state.openIconPicker === id ? null : id;
      render();
    } else if (target.closest('[data-add-subcategory]')) addSubcategory(target.closest('[data-add-subcategory]').dataset.addSubcategory);
    else if (target.closest('[data-delete-category]')) deleteCategory(target.closest('[data-delete-category]').dataset.deleteCategory);
    else if (target.closest('[data-popover-color]') && state.openIconPicker) {
      updateCategory(state.openIconPicker, { accent: target.closest('[data-popover-color]').dataset.popoverColor });
    } else if (target.closest('[data-popover-icon]') && state.openIconPicker) {
      const id = state.openIconPicker;
      state.openIconPicker = null;
      updateCategory(id, { icon: target.closest('[data-popover-icon]').dataset.popoverIcon });
    }
  }, { signal });
  // A name is taken when the field loses the focus or Enter is pressed (both fire "change").
  backdrop.addEventListener('change', (event) => {
    const field = event.target.closest('[data-space-name]');
    if (field) renameCategory(field.dataset.spaceName, field.value);
  }, { signal });
  backdrop.addEventListener('keydown', (event) => {
    if (event.key === 'Enter' && event.target.closest('[data-space-name]')) event.target.blur();
  }, { signal });
}
