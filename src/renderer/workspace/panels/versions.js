// The versions panel: the latest versions of one note from the service, one version's preview, and its restore
// after a confirmation.
//
// The panel belongs to the note it was opened for, and so does each answer: a reply that comes back after the
// panel was opened again (for this note or another) is dropped, and a restore goes into the note whose
// versions were listed, whichever note is selected by then.
import { state } from '../state.js';
import { byId } from '../dom.js';
import { clock } from '../clock.js';
import { korvanel, adoptStore } from '../page.js';
import { render } from '../redraw.js';
import { escapeAttr, escapeHtml } from '../helpers/escape.js';
import { icon } from '../helpers/icons.js';
import { formatDate } from '../helpers/dates.js';
import { toast } from '../helpers/toast.js';
import { failureMessage } from '../helpers/failure.js';
import { noteListTitle } from '../list/notes.js';
import { selectedNote } from '../list/listing.js';
import { bodyPreview } from '../../body/index.js';
import { openConfirmDialog } from '../dialogs/confirm.js';
import { restoreVersionRequest } from '../dialogs/confirm-requests.js';

export const VERSIONS_LISTED = 5;
const LOAD_FAILED = 'Не удалось загрузить историю.';
const RESTORE_FAILED = 'Не удалось восстановить версию.';

// Which note the open panel is about, and which load is the current one.
const panel = { noteId: '', load: 0 };

export const versionsPanelNoteId = () => panel.noteId;

const storedNote = (id) => (Array.isArray(state.store?.notes) ? state.store.notes : []).find((note) => note && note.id === id) || null;

export function versionTime(version) {
  return version?.client_updated_at || version?.clientUpdatedAt || version?.created_at || version?.createdAt || '';
}

const allVersions = () => (Array.isArray(state.versionHistory?.versions) ? state.versionHistory.versions : [])
  .filter((version) => version && typeof version === 'object');
export const listedVersions = () => allVersions().slice(0, VERSIONS_LISTED);
const snapshotOf = (version) => (version?.snapshot && typeof version.snapshot === 'object' ? version.snapshot : null);
const textOf = (value) => (typeof value === 'string' ? value : '');

function versionTitle(note, version) {
  const title = textOf(snapshotOf(version)?.title).trim();
  if (title) return title;
  return note ? noteListTitle(note) : 'Без названия';
}

// Open and loading, or closed: either way with no error, no history and no version shown.
function setPanelState(open) {
  state.versionsOpen = open;
  state.versionsLoading = open;
  state.versionsError = '';
  state.versionHistory = null;
  state.versionPreviewId = '';
}

export async function openVersionsPanel() {
  const note = selectedNote(state, clock.now());
  if (!note) return;
  panel.noteId = note.id;
  panel.load += 1;
  const load = panel.load;
  setPanelState(true);
  render();
  let reply;
  try {
    reply = await korvanel().getNoteVersions(note.id);
  } catch (error) {
    if (load !== panel.load) return;
    state.versionsLoading = false;
    state.versionsError = failureMessage(error, LOAD_FAILED);
    render();
    return;
  }
  // The panel was opened again meanwhile: this answer is about what it no longer shows.
  if (load !== panel.load) return;
  state.versionHistory = reply && typeof reply === 'object' ? reply : null;
  state.versionsLoading = false;
  render();
}

export function closeVersionsPanel() {
  setPanelState(false);
  render();
}

export function renderVersionRow(note, version) {
  const preview = bodyPreview(textOf(snapshotOf(version)?.body));
  return `<article class="version-row"><div class="version-copy">` +
    `<strong>${escapeHtml(versionTitle(note, version))}</strong>` +
    `<span>${escapeHtml(formatDate(versionTime(version)))}</span>` +
    (preview ? `<span class="version-row-preview">${escapeHtml(preview)}</span>` : '') +
    `</div><button type="button" class="ghost-button tiny" data-preview-version="${escapeAttr(version.id)}">Смотреть</button></article>`;
}

export function renderVersionPreview(note, version) {
  const body = textOf(snapshotOf(version)?.body);
  return `<div class="version-preview">` +
    `<button type="button" class="text-button" id="back-to-versions">${icon('arrow')}<span>К списку версий</span></button>` +
    `<h3>${escapeHtml(versionTitle(note, version))}</h3>` +
    `<span class="version-preview-time">${escapeHtml(formatDate(versionTime(version)))}</span>` +
    `<pre>${body ? escapeHtml(body) : 'Пустая заметка'}</pre>` +
    `<button type="button" class="primary-button" data-restore-version="${escapeAttr(version.id)}">Восстановить эту версию</button>` +
    `</div>`;
}

function versionsBodyHTML() {
  const empty = (text, extra = '') => `<div class="versions-empty${extra}">${escapeHtml(text)}</div>`;
  if (state.versionsLoading) return empty('Загружаю историю...');
  if (state.versionsError) return empty(state.versionsError, ' danger-text');
  if (state.versionHistory && state.versionHistory.enabled === false) {
    return empty('История версий этой заметки сейчас недоступна.', ' versions-disabled');
  }
  const note = storedNote(panel.noteId);
  const versions = listedVersions();
  const shown = state.versionPreviewId ? versions.find((version) => String(version.id) === state.versionPreviewId) : null;
  if (shown) return renderVersionPreview(note, shown);
  if (versions.length) return `<div class="versions-list">${versions.map((version) => renderVersionRow(note, version)).join('')}</div>`;
  return empty('Пока нет предыдущих версий. Они появятся после следующих изменений заметки.');
}

export function renderVersionsPanel() {
  if (!state.versionsOpen) return '';
  return `<div class="settings-backdrop" id="versions-backdrop" data-close-versions>` +
    `<section class="versions-panel" role="dialog" aria-modal="true" aria-label="История версий">` +
    `<div class="settings-head"><div><p class="versions-eyebrow">История</p><h2>Версии заметки</h2></div>` +
    `<button type="button" class="icon-button" id="close-versions" title="Закрыть" aria-label="Закрыть">${icon('x')}</button></div>` +
    versionsBodyHTML() +
    `</section></div>`;
}

function askRestore(versionId) {
  const note = storedNote(panel.noteId);
  const version = allVersions().find((item) => String(item.id) === versionId);
  const snapshot = snapshotOf(version);
  if (!note || !snapshot) return;
  const time = version.client_updated_at || version.created_at || versionTime(version);
  const request = restoreVersionRequest(note.id, snapshot, formatDate(time));
  openConfirmDialog(time ? request : { ...request, message: 'Текущий текст заметки заменится этой версией.' });
}

export function bindVersionsEvents({ signal } = {}) {
  const backdrop = byId('versions-backdrop');
  if (!backdrop || !state.versionsOpen) return;
  backdrop.addEventListener('click', (event) => {
    if (event.target === backdrop || event.target.closest('#close-versions')) {
      closeVersionsPanel();
      return;
    }
    const preview = event.target.closest('[data-preview-version]');
    if (preview) {
      state.versionPreviewId = preview.dataset.previewVersion;
      render();
      return;
    }
    if (event.target.closest('#back-to-versions')) {
      state.versionPreviewId = '';
      render();
      return;
    }
    const restore = event.target.closest('[data-restore-version]');
    if (restore) askRestore(restore.dataset.restoreVersion);
  }, { signal });
}

export async function restoreNoteVersion(noteId, snapshot) {
  try {
    adoptStore(state, await korvanel().restoreNoteVersion(noteId, snapshot && typeof snapshot === 'object' ? snapshot : {}));
  } catch (error) {
    render();
    toast(failureMessage(error, RESTORE_FAILED));
    return;
  }
  closeVersionsPanel();
  toast('Версия восстановлена.');
}
