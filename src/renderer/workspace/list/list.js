// The notes list (placeholder until the list lands): one row per live note of the current filter.
// Renders from `state` into "notes-list" and wires its own listeners.
import { state } from '../state.js';
import { byId, focusInside, focused } from '../dom.js';
import { viewLifetime } from '../view.js';
import { escapeAttr, escapeHtml } from '../helpers/escape.js';
import { korvanel, adoptStore } from '../page.js';
import { render } from '../render.js';

const nextSignal = viewLifetime();

function visibleNotes() {
  const notes = Array.isArray(state.store?.notes) ? state.store.notes : [];
  const archive = state.filter === 'archive';
  return notes.filter((note) => Boolean(note.archived) === archive);
}

export function renderNotesList() {
  const signal = nextSignal();
  const root = byId('notes-list');
  if (!root) return;
  const notes = visibleNotes();
  const selected = state.store?.selectedNoteId;
  root.innerHTML = notes.length
    ? notes.map((note) => `<button type="button" class="note-row${note.id === selected ? ' active' : ''}" data-note-id="${escapeAttr(note.id)}"><strong class="note-row-title">${escapeHtml(note.title)}</strong></button>`).join('')
    : '<div class="empty-state">Заметок пока нет</div>';
  if (state.forceListTop) {
    state.forceListTop = false;
    state.listScrollTop = 0;
    root.scrollTop = 0;
  }
  root.addEventListener('click', async (event) => {
    const row = event.target.closest('[data-note-id]');
    if (!row) return;
    adoptStore(state, await korvanel().selectNote(row.dataset.noteId));
    render();
  }, { signal });
}

// A control of the list pane (search, dates, chips, a note row) has the focus.
export function listControlHasFocus() {
  const active = focused();
  return Boolean(active && active.closest?.('.list-panel') && active.matches('input, textarea, select, button, [contenteditable="true"]'));
}

export const listIsInteracting = () => focusInside('.list-panel');
