// The dialog that moves a note to another category, the link dialog, the formatting preview's frame and the
// small dialog of the version label.
import { state } from '../state.js';
import { render } from '../redraw.js';
import { korvanel, adoptStore } from '../page.js';
import { escapeHtml, escapeAttr } from '../helpers/escape.js';
import { icon } from '../helpers/icons.js';
import { toast } from '../helpers/toast.js';
import { rootSpaces, childSpaces, spaceById, spacePathName } from '../sidebar/spaces.js';
import { safeAccent, spaceIconName, MOVE_DIALOG_DEFAULT_ACCENT } from '../sidebar/appearance.js';
import { noteListTitle } from '../list/notes.js';
import { openDetectedLink } from '../../body/inline-links.js';
import { applyFormatPreview, closeFormatPreview } from '../editor/formatting.js';
import { trapFocus } from './focus.js';

const spaces = () => (Array.isArray(state.store?.spaces) ? state.store.spaces : []);
const findNote = (id) =>
  (Array.isArray(state.store?.notes) ? state.store.notes : []).find((note) => note && note.id === id) || null;
const backdropClick = (element, event) => event.target === element;

// Moving a note: nothing but a redraw when the note or the category has gone meanwhile.
export async function moveNoteToSpace(noteId, spaceId) {
  if (!findNote(noteId) || !spaceById(spaces(), spaceId)) {
    render();
    return;
  }
  try {
    adoptStore(state, await korvanel().updateNote(noteId, { spaceId }));
  } catch (error) {
    // Nothing was stored: the note stays where it was, and the user learns why.
    render();
    toast(error && typeof error.message === 'string' && error.message ? error.message : 'Не удалось перенести заметку.');
    return;
  }
  render();
  toast('Заметка перенесена.');
}

export function renderNoteMoveOption(space, currentSpaceId, isChild, childCount, expanded) {
  const active = space.id === currentSpaceId;
  const accent = safeAccent(space.accent, MOVE_DIALOG_DEFAULT_ACCENT);
  const name = isChild ? space.name : spacePathName(spaces(), space.id);
  const label = expanded ? 'Свернуть' : 'Развернуть';
  const end = !isChild && childCount > 0
    ? `<span class="note-move-toggle${expanded ? ' open' : ''}" data-note-move-toggle="${escapeAttr(space.id)}" role="button" tabindex="0" title="${label}" aria-label="${label}" aria-expanded="${expanded}">${icon('chevron-down')}</span>`
    : active ? `<span class="note-move-check">${icon('check')}</span>` : '<span></span>';
  return `<button type="button" class="note-move-option${active ? ' active' : ''}${isChild ? ' child' : ''}" data-note-move-space="${escapeAttr(space.id)}" style="--space-accent: ${accent}">` +
    `<span class="note-move-icon">${icon(spaceIconName(space.icon))}</span><span>${escapeHtml(name)}</span>${end}</button>`;
}

export function renderNoteMoveDialog() {
  const note = state.noteMoveDialogId ? findNote(state.noteMoveDialogId) : null;
  if (!note) return '';
  const options = rootSpaces(spaces()).map((root) => {
    const children = childSpaces(spaces(), root.id);
    const expanded = state.noteMoveExpandedSpaces[root.id] === true;
    const own = renderNoteMoveOption(root, note.spaceId, false, children.length, expanded);
    return own + (expanded ? children.map((child) => renderNoteMoveOption(child, note.spaceId, true, 0, false)).join('') : '');
  }).join('');
  return `<div class="confirm-backdrop" id="note-move-backdrop"><section class="confirm-dialog note-move-dialog" role="dialog" aria-modal="true" aria-label="Перенести в">` +
    `<div class="confirm-copy"><h2>Перенести в</h2><p>${escapeHtml(noteListTitle(note))}</p></div>` +
    `<div class="note-move-list">${options}</div>` +
    `<div class="confirm-actions"><button type="button" class="ghost-button" id="note-move-cancel">Закрыть</button></div></section></div>`;
}

function closeNoteMoveDialog() {
  state.noteMoveDialogId = '';
  state.noteMoveExpandedSpaces = {};
  render();
}

function toggleMoveRoot(id) {
  state.noteMoveExpandedSpaces = { ...state.noteMoveExpandedSpaces, [id]: state.noteMoveExpandedSpaces[id] !== true };
  render();
  document.querySelector(`[data-note-move-toggle="${CSS.escape(id)}"]`)?.focus();
}

export function bindNoteMoveDialogEvents({ signal } = {}) {
  const backdrop = document.getElementById('note-move-backdrop');
  if (!backdrop) return;
  trapFocus(backdrop, { signal });
  if (!backdrop.contains(document.activeElement)) {
    (backdrop.querySelector('.note-move-option.active') || backdrop.querySelector('.note-move-option'))?.focus();
  }
  backdrop.addEventListener('click', (event) => {
    if (backdropClick(backdrop, event) || event.target.closest('#note-move-cancel')) {
      closeNoteMoveDialog();
      return;
    }
    const toggle = event.target.closest('[data-note-move-toggle]');
    if (toggle) {
      event.preventDefault();
      toggleMoveRoot(toggle.dataset.noteMoveToggle);
      return;
    }
    const option = event.target.closest('[data-note-move-space]');
    if (option) {
      const noteId = state.noteMoveDialogId;
      state.noteMoveDialogId = '';
      state.noteMoveExpandedSpaces = {};
      moveNoteToSpace(noteId, option.dataset.noteMoveSpace);
    }
  }, { signal });
  // Enter or Space on a toggle flips it; the key must not reach the option button around it.
  backdrop.addEventListener('keydown', (event) => {
    const toggle = event.target.closest?.('[data-note-move-toggle]');
    if (!toggle || (event.key !== 'Enter' && event.key !== ' ')) return;
    event.preventDefault();
    event.stopPropagation();
    toggleMoveRoot(toggle.dataset.noteMoveToggle);
  }, { signal });
}

// Link dialog: the kind is the request's, else told by the address.
const LINK_KINDS = {
  email: { title: 'Написать письмо?', open: 'Написать' },
  phone: { title: 'Позвонить?', open: 'Позвонить' },
  url: { title: 'Открыть ссылку?', open: 'Открыть' },
};

export function linkKind(dialog) {
  if (dialog && Object.hasOwn(LINK_KINDS, dialog.kind)) return dialog.kind;
  const href = String(dialog?.href ?? '').toLowerCase();
  if (href.startsWith('mailto:')) return 'email';
  if (href.startsWith('tel:')) return 'phone';
  return 'url';
}

export function linkCopyValue(dialog) {
  const href = String(dialog?.href ?? '');
  const label = String(dialog?.label ?? '');
  const lower = href.toLowerCase();
  const value = lower.startsWith('mailto:') ? href.slice('mailto:'.length) : lower.startsWith('tel:') ? label : href;
  return value || label;
}

export function renderLinkDialog() {
  const dialog = state.linkDialog;
  if (!dialog) return '';
  const kind = LINK_KINDS[linkKind(dialog)];
  const target = String(dialog.label ?? '') || String(dialog.href ?? '');
  return `<div class="confirm-backdrop" id="link-backdrop"><section class="confirm-dialog link-dialog" role="dialog" aria-modal="true" aria-labelledby="link-title">` +
    `<div class="confirm-copy"><h2 id="link-title">${kind.title}</h2><p class="link-dialog-target">${escapeHtml(target)}</p></div>` +
    `<div class="confirm-actions"><button type="button" class="ghost-button" id="link-cancel">Отмена</button>` +
    `<button type="button" class="ghost-button" id="link-copy">Копировать</button>` +
    `<button type="button" class="primary-button" id="link-open">${kind.open}</button></div></section></div>`;
}

export function closeLinkDialog() {
  state.linkDialog = null;
  render();
}

export async function copyLinkDialogValue() {
  const value = linkCopyValue(state.linkDialog);
  try {
    await navigator.clipboard.writeText(value);
  } catch {
    toast('Не удалось скопировать');
    return;
  }
  closeLinkDialog();
  toast('Скопировано');
}

// The page interface hands the address to the desktop; a refusal is shown with its own text.
export async function openLinkDialogTarget() {
  const href = String(state.linkDialog?.href ?? '');
  closeLinkDialog();
  await openDetectedLink(korvanel(), href, toast);
}

export function bindLinkDialogEvents({ signal } = {}) {
  const backdrop = document.getElementById('link-backdrop');
  if (!backdrop) return;
  trapFocus(backdrop, { signal });
  backdrop.addEventListener('click', (event) => {
    if (backdropClick(backdrop, event) || event.target.closest('#link-cancel')) closeLinkDialog();
    else if (event.target.closest('#link-copy')) copyLinkDialogValue();
    else if (event.target.closest('#link-open')) openLinkDialogTarget();
  }, { signal });
  if (!backdrop.contains(document.activeElement)) document.getElementById('link-open')?.focus();
}

// Formatting preview: its frame; its two actions are the editor's formatting.
export function renderFormatPreviewDialog() {
  const preview = state.formatPreview;
  if (!preview) return '';
  return `<div class="confirm-backdrop" id="format-preview-backdrop"><section class="confirm-dialog format-preview-dialog" role="dialog" aria-modal="true" aria-label="Предпросмотр форматирования">` +
    `<div class="confirm-copy"><h2>Что получится</h2><p>Проверь текст перед заменой заметки.</p></div>` +
    `<pre class="format-preview-text">${escapeHtml(preview.preview ?? '')}</pre>` +
    `<div class="confirm-actions"><button type="button" class="ghost-button" id="format-preview-cancel">Отмена</button>` +
    `<button type="button" class="primary-button" id="format-preview-apply">Применить</button></div></section></div>`;
}

export function bindFormatPreviewEvents({ signal } = {}) {
  const backdrop = document.getElementById('format-preview-backdrop');
  if (!backdrop) return;
  trapFocus(backdrop, { signal });
  if (!backdrop.contains(document.activeElement)) document.getElementById('format-preview-cancel')?.focus();
  backdrop.addEventListener('click', (event) => {
    if (backdropClick(backdrop, event) || event.target.closest('#format-preview-cancel')) closeFormatPreview();
    else if (event.target.closest('#format-preview-apply')) applyFormatPreview();
  }, { signal });
}

// The version label's seventh click.
export function renderVersionTapDialog() {
  if (!state.versionDialogOpen) return '';
  return `<div class="confirm-backdrop" id="version-tap-backdrop"><section class="confirm-dialog" role="dialog" aria-modal="true" aria-label="Поздравляем">` +
    `<div class="confirm-copy"><h2>Поздравляем</h2><p>Поздравляем, вы нажали на версию 7 раз</p></div>` +
    `<div class="confirm-actions single"><button type="button" class="primary-button" id="version-tap-close">Горжусь собой</button></div></section></div>`;
}

export function bindVersionTapDialogEvents({ signal } = {}) {
  const backdrop = document.getElementById('version-tap-backdrop');
  if (!backdrop) return;
  trapFocus(backdrop, { signal });
  if (!backdrop.contains(document.activeElement)) document.getElementById('version-tap-close')?.focus();
  backdrop.addEventListener('click', (event) => {
    if (backdropClick(backdrop, event) || event.target.closest('#version-tap-close')) {
      state.versionDialogOpen = false;
      render();
    }
  }, { signal });
}
