// The shared confirmation dialog and its dispatcher: every destructive or far-reaching action asks here first.
//
// What a confirmed request does is the action of its kind in the action table, so this module knows the kinds
// and their texts but none of the editors, panels or gates that act on them.
import { state } from '../state.js';
import { render } from '../redraw.js';
import { escapeHtml } from '../helpers/escape.js';
import { toast } from '../helpers/toast.js';
import { CONFIRM_KINDS, confirmTargetExists } from './confirm-requests.js';
import { actions } from '../actions.js';
import { categoryOptionsHTML, descendantSpaceIds, UNCATEGORIZED_SPACE_ID } from '../sidebar/spaces.js';
import { trapFocus } from './focus.js';

// At most one confirmation is open: a new one replaces the old.
export function openConfirmDialog(request) {
  state.confirmDialog = request;
  render();
}

export function closeConfirmDialog() {
  state.confirmDialog = null;
  render();
}

const spaces = () => (Array.isArray(state.store?.spaces) ? state.store.spaces : []);

export const CATEGORY_DELETED_ELSEWHERE = 'Категория уже удалена.';

// The request is cleared before its action runs, so an action that fails leaves no dialog behind. A request
// whose target has gone meanwhile (a sync, the other window) only redraws: nothing acts on what is not there.
export async function runConfirmedAction() {
  const request = state.confirmDialog;
  state.confirmDialog = null;
  if (!request || !CONFIRM_KINDS.has(request.type)) {
    render();
    return;
  }
  if (!confirmTargetExists(request, state.store)) {
    render();
    if (request.type === 'delete-category') toast(CATEGORY_DELETED_ELSEWHERE);
    return;
  }
  await actions.confirm[request.type](request);
}

export function categoryDeleteMode(request) {
  return request.mode === 'delete-notes' ? 'delete-notes' : 'move';
}

function deleteOptionHTML(mode, active, title, text, extraClass = '') {
  return `<button type="button" class="category-delete-option${extraClass}${active ? ' active' : ''}" data-category-delete-mode="${mode}" aria-pressed="${active}"><span class="option-dot" aria-hidden="true"></span><strong>${title}</strong><small>${text}</small></button>`;
}

export function renderCategoryDeleteControls(request) {
  const removed = descendantSpaceIds(spaces(), request.id);
  const mode = categoryDeleteMode(request);
  const target = request.targetSpaceId || UNCATEGORIZED_SPACE_ID;
  const moving = mode === 'move';
  return `<div class="category-delete-options" role="group" aria-label="Что сделать с заметками">` +
    deleteOptionHTML('move', moving, 'Перенести заметки', 'Категория удалится, заметки останутся в выбранной папке.') +
    `<label class="category-delete-select${moving ? '' : ' disabled'}"><span>Куда перенести</span>` +
    `<select id="category-delete-target"${moving ? '' : ' disabled'}>${categoryOptionsHTML(spaces(), target, removed)}</select></label>` +
    deleteOptionHTML('delete-notes', !moving, 'Удалить все заметки', 'Заметки попадут в архив и будут храниться 7 дней.', ' danger') +
    `</div>`;
}

export function renderConfirmDialog() {
  const request = state.confirmDialog;
  if (!request) return '';
  const category = request.type === 'delete-category';
  const confirmText = request.confirmText || (category ? 'Продолжить' : 'Удалить');
  return `<div class="confirm-backdrop" id="confirm-backdrop">` +
    `<section class="confirm-dialog${category ? ' category-delete-dialog' : ''}" role="dialog" aria-modal="true" aria-labelledby="confirm-title">` +
    `<div class="confirm-copy"><h2 id="confirm-title">${escapeHtml(request.title)}</h2><p>${escapeHtml(request.message)}</p></div>` +
    (category ? renderCategoryDeleteControls(request) : '') +
    `<div class="confirm-actions"><button type="button" class="ghost-button" id="confirm-cancel">Отмена</button>` +
    `<button type="button" class="danger-button" id="confirm-accept">${escapeHtml(confirmText)}</button></div>` +
    `</section></div>`;
}

export function bindConfirmDialogEvents({ signal } = {}) {
  const backdrop = document.getElementById('confirm-backdrop');
  if (!backdrop) return;
  trapFocus(backdrop, { signal });
  backdrop.addEventListener('click', (event) => {
    if (event.target === backdrop || event.target.closest('#confirm-cancel')) {
      closeConfirmDialog();
      return;
    }
    const option = event.target.closest('[data-category-delete-mode]');
    if (option && state.confirmDialog) {
      state.confirmDialog = { ...state.confirmDialog, mode: option.dataset.categoryDeleteMode };
      render();
      document.querySelector(`[data-category-delete-mode="${categoryDeleteMode(state.confirmDialog)}"]`)?.focus();
      return;
    }
    if (event.target.closest('#confirm-accept')) runConfirmedAction();
  }, { signal });
  backdrop.addEventListener('change', (event) => {
    if (event.target.id === 'category-delete-target' && state.confirmDialog) {
      state.confirmDialog = { ...state.confirmDialog, targetSpaceId: event.target.value };
    }
  }, { signal });
  // A modal dialog holds the focus; the safe choice takes it first.
  if (!backdrop.contains(document.activeElement)) document.getElementById('confirm-cancel')?.focus();
}
