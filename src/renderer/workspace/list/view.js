// The notes list: rows of the listed notes (only those near the viewport are in the document, so a list of
// 10,000 notes draws as fast as one of 20), the archive tools, the tag row, the chips and the search status.
import { state } from '../state.js';
import { byId, focused } from '../dom.js';
import { clock } from '../clock.js';
import { viewLifetime } from '../view.js';
import { escapeAttr, escapeHtml } from '../helpers/escape.js';
import { icon } from '../helpers/icons.js';
import { formatNoteDate, formatDate } from '../helpers/dates.js';
import { korvanel, adoptStore } from '../page.js';
import { REDRAW, render, requestRedraw } from '../redraw.js';
import { aiResultInForce, filteredNotes } from './listing.js';
import { archiveExpiryText, archiveRetentionDays, archivedNotes, isInArchive } from './archive.js';
import { allTags, normalizeTag } from './tags.js';
import { nextReminderForNote } from './tasks.js';
import { firstImageId, noteListTitle, noteRowPreview, noteTags } from './notes.js';
import { aiReasonForNote, closeSearchState as resetSearchState, searchStateSet } from './ai-search.js';
import { withDraft } from '../editor/drafts.js';
import { clearArchiveRequest } from '../dialogs/confirm-requests.js';
import { openNoteContextMenu } from '../dialogs/menus.js';
import { editorSaveSettled, flushEditorSave, hasSuggestions } from '../editor/view.js';

// Rows are of one height (their style fixes it), so a row's place follows from its position in the list.
const ROW_PITCH = 88;
const ARCHIVE_ROW_PITCH = 100;
const OVERSCAN_ROWS = 8;
const UNKNOWN_ACCENT = '#9b9b92';
const COLOR = /^#(?:[0-9a-f]{3,4}|[0-9a-f]{6}|[0-9a-f]{8})$/i;

const nextSignal = viewLifetime();

// The current drawing: the listed notes and the slice of them in the document.
const drawn = { notes: [], archive: false, first: 0, last: -1, frame: 0, tools: null };

const pitch = () => (drawn.archive ? ARCHIVE_ROW_PITCH : ROW_PITCH);
const safeColor = (value) => (typeof value === 'string' && COLOR.test(value.trim()) ? value.trim() : UNKNOWN_ACCENT);

function spaceOf(spaceId) {
  return (state.store?.spaces ?? []).find((space) => space.id === spaceId) ?? null;
}

function categoryPath(space) {
  if (!space?.parentId) return '';
  const parent = spaceOf(space.parentId);
  return parent ? `${parent.name} / ${space.name}` : '';
}

function rowMetaHTML(note, tags, aiShown) {
  const parts = [];
  const space = spaceOf(note.spaceId);
  if (space?.parentId && (state.filter === 'all' || aiShown)) {
    const path = categoryPath(space);
    if (path) parts.push(`<span class="note-row-tag muted">${escapeHtml(path)}</span>`);
  }
  for (const tag of tags.slice(0, 2)) parts.push(`<span class="note-row-tag">#${escapeHtml(tag)}</span>`);
  if (tags.length > 2) parts.push(`<span class="note-row-tag muted">+${tags.length - 2}</span>`);
  if (hasSuggestions(note)) parts.push('<span class="triage-dot" title="Есть подсказка"></span>');
  const reason = aiShown ? aiReasonForNote(state, note.id) : '';
  if (reason) parts.push(`<span class="note-row-ai">${icon('spark')}<span>${escapeHtml(reason)}</span></span>`);
  return parts.join('');
}

export function renderNoteRow(stored, now = clock.now()) {
  const note = withDraft(stored);
  const archive = state.filter === 'archive';
  const space = spaceOf(note.spaceId);
  const preview = noteRowPreview(stored);
  const aiShown = aiResultInForce(state);
  const classes = ['note-row'];
  if (archive) classes.push('archive-row');
  if (note.id === state.store?.selectedNoteId) classes.push('active');
  if (state.noteContextMenu?.noteId === note.id) classes.push('context-open');
  if (note.important) classes.push('important');
  const reminder = nextReminderForNote(note, now);
  const title =
    '<span class="note-row-title-line"><span class="note-row-category-mark"></span>' +
    (reminder ? `<span class="note-row-title-reminder" title="${escapeAttr(formatDate(reminder.dueAt))}">${icon('clock')}</span>` : '') +
    (note.pinned ? `<span class="note-row-title-pin" title="Закреплена">${icon('pin')}</span>` : '') +
    `<span class="note-row-title">${escapeHtml(noteListTitle(note, preview))}</span></span>`;
  const main =
    `<span class="note-row-main">${title}<span class="note-row-body">${escapeHtml(preview)}</span>` +
    `<span class="note-row-meta">${rowMetaHTML(note, noteTags(stored), aiShown)}</span></span>`;
  const badges =
    (note.important ? `<span class="note-row-badge important" title="Важная">${icon('star')}</span>` : '') +
    (firstImageId(note) ? `<span class="note-row-badge" title="Есть изображение">${icon('image')}</span>` : '');
  const side =
    `<span class="note-row-side"><span class="note-row-badges">${badges}</span><span class="note-row-side-bottom">` +
    `<span class="note-row-date">${escapeHtml(formatNoteDate(note.createdAt || note.updatedAt))}</span>` +
    (archive ? `<span class="note-row-expiry">${escapeHtml(archiveExpiryText(note, now))}</span>` : '') +
    '</span></span>';
  const attributes = `class="${classes.join(' ')}" data-note-id="${escapeAttr(note.id)}" style="--note-accent: ${safeColor(space?.accent)}"`;
  return archive
    ? `<div role="button" tabindex="0" ${attributes}>${main}${side}</div>`
    : `<button type="button" ${attributes}>${main}${side}</button>`;
}

export function groupedNotesHTML(notes, first = 0, last = notes.length - 1) {
  const now = clock.now();
  let html = '';
  for (let index = first; index <= last; index += 1) html += renderNoteRow(notes[index], now);
  return html;
}

export function renderArchiveTools(count) {
  if (state.filter !== 'archive') return '';
  const clear = count > 0 ? `<button type="button" id="archive-clear-all" class="archive-clear-button">${icon('trash')}<span>Удалить все</span></button>` : '';
  return `<div class="archive-tools"><span>Хранится ${archiveRetentionDays} дн.</span>${clear}</div>`;
}

export function bindArchiveTools(root, signal) {
  root.querySelector('#archive-clear-all')?.addEventListener(
    'click',
    () => {
      const count = archivedNotes(state.store?.notes ?? [], clock.now()).length;
      if (count === 0) return;
      flushEditorSave();
      state.confirmDialog = clearArchiveRequest(count);
      render();
    },
    { signal },
  );
}

export function smartFilterButton(key, label) {
  const on = Boolean(state.smartFilters?.[key]);
  return `<button type="button" class="smart-filter-chip${on ? ' active' : ''}" data-smart-filter="${escapeAttr(key)}" aria-pressed="${on}">${escapeHtml(label)}<span class="smart-filter-check">${icon('check')}</span></button>`;
}

export function renderTagFilterRow() {
  const tags = allTags(state.store?.notes ?? [], isInArchive);
  if (tags.length === 0) return '';
  const chosen = normalizeTag(state.selectedTag);
  const chips = tags
    .map((tag) => {
      const on = tag === chosen;
      return `<button type="button" class="tag-filter-chip${on ? ' active' : ''}" data-tag-filter="${escapeAttr(tag)}" aria-pressed="${on}">#${escapeHtml(tag)}</button>`;
    })
    .join('');
  return `<div class="tag-filter-row" data-preserve-scroll="tag-filters" role="group" aria-label="Фильтр по тегам"><span class="tag-filter-label">Теги</span>${chips}</div>`;
}

export function renderAISearchStatus() {
  if (state.aiSearchError) return `<div class="ai-search-status error">${escapeHtml(state.aiSearchError)}</div>`;
  if (state.aiSearchActive) return `<div class="ai-search-status">${icon('spark')}<span>Найдено по смыслу: ${state.aiSearchResults.length}</span></div>`;
  return '';
}

// The slice of rows around the viewport, with the focused row kept in it so keyboard focus survives scrolling.
function visibleRange(root, count) {
  const windowEl = root.querySelector('.notes-list-window');
  const offset = windowEl ? windowEl.offsetTop : 0;
  const top = Math.max(0, root.scrollTop - offset);
  const height = root.clientHeight || 800;
  let first = Math.max(0, Math.floor(top / pitch()) - OVERSCAN_ROWS);
  let last = Math.min(count - 1, Math.ceil((top + height) / pitch()) + OVERSCAN_ROWS);
  const focusedId = focused()?.closest?.('#notes-list [data-note-id]')?.dataset.noteId;
  if (focusedId) {
    const index = drawn.notes.findIndex((note) => note.id === focusedId);
    if (index >= 0 && index < first) first = index;
    if (index > last) last = index;
  }
  return [first, last];
}

function drawSlice(root, force) {
  const count = drawn.notes.length;
  const slice = root.querySelector('.notes-list-slice');
  if (!slice) return;
  const [first, last] = visibleRange(root, count);
  if (!force && first === drawn.first && last === drawn.last) return;
  const focusedId = focused()?.closest?.('#notes-list [data-note-id]')?.dataset.noteId;
  drawn.first = first;
  drawn.last = last;
  slice.style.transform = `translateY(${first * pitch()}px)`;
  slice.innerHTML = count ? groupedNotesHTML(drawn.notes, first, last) : '';
  if (focusedId) slice.querySelector(`[data-note-id="${CSS.escape(focusedId)}"]`)?.focus({ preventScroll: true });
}

function onScroll(root) {
  if (drawn.frame) return;
  drawn.frame = requestAnimationFrame(() => {
    drawn.frame = 0;
    drawSlice(root, false);
  });
}

// Focus moves from row to row by keys, so a note far down is reached without the pointer too.
function moveFocus(root, fromId, key) {
  const index = drawn.notes.findIndex((note) => note.id === fromId);
  if (index < 0) return false;
  const page = Math.max(1, Math.floor(root.clientHeight / pitch()) - 1);
  const targets = { ArrowDown: index + 1, ArrowUp: index - 1, PageDown: index + page, PageUp: index - page, Home: 0, End: drawn.notes.length - 1 };
  if (!(key in targets)) return false;
  const target = Math.max(0, Math.min(drawn.notes.length - 1, targets[key]));
  const windowEl = root.querySelector('.notes-list-window');
  const rowTop = (windowEl ? windowEl.offsetTop : 0) + target * pitch();
  if (rowTop < root.scrollTop) root.scrollTop = rowTop;
  else if (rowTop + pitch() > root.scrollTop + root.clientHeight) root.scrollTop = rowTop + pitch() - root.clientHeight;
  const targetId = drawn.notes[target].id;
  const range = visibleRange(root, drawn.notes.length);
  drawn.first = Math.min(range[0], target);
  drawn.last = Math.max(range[1], target);
  const slice = root.querySelector('.notes-list-slice');
  slice.style.transform = `translateY(${drawn.first * pitch()}px)`;
  slice.innerHTML = groupedNotesHTML(drawn.notes, drawn.first, drawn.last);
  slice.querySelector(`[data-note-id="${CSS.escape(targetId)}"]`)?.focus({ preventScroll: true });
  return true;
}

// The note whose selection this page is storing, while its answer is on its way.
let storingSelection = null;

// Whether a store change is this page's own selection of the note the list and the editor already show.
export function confirmsShownSelection(store) {
  return storingSelection !== null && store?.selectedNoteId === storingSelection && state.store?.selectedNoteId === storingSelection;
}

async function storeSelection(noteId) {
  storingSelection = noteId;
  try {
    return await korvanel().selectNote(noteId);
  } finally {
    if (storingSelection === noteId) storingSelection = null;
  }
}

const afterPaint = () => new Promise((resolve) => requestAnimationFrame(() => clock.setTimeout(resolve, 0)));

// The rows show which note is selected; nothing else in them depends on it.
function markActiveRow(noteId) {
  for (const row of byId('notes-list')?.querySelectorAll('.note-row') ?? []) {
    row.classList.toggle('active', row.dataset.noteId === noteId);
  }
}

// A click on a row. With no search state to reset and no note menu open, the note is drawn at once, in the
// frame of the click, and its selection stored after that frame (the store's answer redraws nothing more);
// otherwise the whole view follows the stored selection, the search header and the menu with it.
// Clicks so far: a click on another row while one is on its way stores its own note instead.
let openings = 0;

async function openNote(noteId) {
  const turn = (openings += 1);
  // What was typed is stored before the switch, so its answer cannot draw the note left behind over this one.
  if (flushEditorSave()) {
    await editorSaveSettled();
    if (turn !== openings) return;
  }
  const quiet = Boolean(state.store) && !searchStateSet(state) && !state.noteContextMenu;
  resetSearchState(state, render, false);
  state.noteContextMenu = null;
  const before = state.store;
  if (quiet && before.selectedNoteId !== noteId) {
    state.store = { ...before, selectedNoteId: noteId };
    markActiveRow(noteId);
    requestRedraw(REDRAW.EDITOR);
    await afterPaint();
    if (turn !== openings) return;
  }
  let stored;
  try {
    stored = await storeSelection(noteId);
  } catch {
    // The view shows what is stored: the selection that was.
    if (quiet && state.store?.selectedNoteId === noteId && before.selectedNoteId !== noteId) {
      state.store = { ...state.store, selectedNoteId: before.selectedNoteId };
      markActiveRow(before.selectedNoteId);
      requestRedraw(REDRAW.EDITOR);
    }
    return;
  }
  adoptStore(state, stored);
  if (quiet) {
    requestRedraw(REDRAW.LIST_EDITOR);
    return;
  }
  // The search left behind in the list header and the menu go with a full redraw; the row keeps the focus.
  render();
  byId('notes-list')?.querySelector(`[data-note-id="${CSS.escape(noteId)}"]`)?.focus({ preventScroll: true });
}

// The note menu opens through the shared menus, after the pane's typed text is saved.
function openNoteMenu(event, noteId) {
  event.preventDefault();
  flushEditorSave();
  openNoteContextMenu(noteId, event.clientX, event.clientY).catch(() => undefined);
}

function bindRows(root, signal) {
  root.addEventListener('scroll', () => onScroll(root), { signal, passive: true });
  root.addEventListener(
    'click',
    (event) => {
      const row = event.target.closest('[data-note-id]');
      if (row && root.contains(row)) openNote(row.dataset.noteId);
    },
    { signal },
  );
  root.addEventListener(
    'contextmenu',
    (event) => {
      const row = event.target.closest('[data-note-id]');
      if (row && root.contains(row)) openNoteMenu(event, row.dataset.noteId);
    },
    { signal },
  );
  root.addEventListener(
    'keydown',
    (event) => {
      const row = event.target.closest?.('[data-note-id]');
      if (!row || event.altKey || event.ctrlKey || event.metaKey) return;
      if ((event.key === 'Enter' || event.key === ' ') && row.getAttribute('role') === 'button') {
        event.preventDefault();
        openNote(row.dataset.noteId);
        return;
      }
      if (moveFocus(root, row.dataset.noteId, event.key)) event.preventDefault();
    },
    { signal },
  );
}

export function renderNotesList() {
  const root = byId('notes-list');
  if (!root) return;
  const scrollTop = root.scrollTop;
  const notes = filteredNotes(state, clock.now());
  const signal = nextSignal();
  drawn.notes = notes;
  drawn.archive = state.filter === 'archive';
  drawn.first = 0;
  drawn.last = -1;
  // The list's frame is kept while its tools read the same: only its height and its rows change, so a key typed
  // in the search field lays out the rows alone. The scroll position then stays as it is, at most the new height.
  const tools = renderArchiveTools(notes.length);
  const kept = notes.length > 0 && drawn.tools === tools ? root.querySelector(':scope > .notes-list-window') : null;
  if (kept) {
    kept.style.height = `${notes.length * pitch()}px`;
  } else if (notes.length === 0) {
    // An empty result of a search says so, rather than that there are no notes at all.
    const empty = searchStateSet(state) ? 'Ничего не найдено.' : 'Здесь пока нет заметок.';
    root.innerHTML = `${renderArchiveTools(0)}<div class="empty-state">${empty}</div>`;
  } else {
    root.innerHTML = `${tools}<div class="notes-list-window" style="height: ${notes.length * pitch()}px"><div class="notes-list-slice"></div></div>`;
  }
  drawn.tools = notes.length > 0 ? tools : null;
  bindArchiveTools(root, signal);
  if (state.forceListTop) {
    state.forceListTop = false;
    root.scrollTop = 0;
  } else if (!kept) {
    root.scrollTop = Math.min(scrollTop, root.scrollHeight);
  }
  drawSlice(root, true);
  bindRows(root, signal);
}
