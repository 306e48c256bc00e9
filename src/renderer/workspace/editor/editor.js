// The note editor (placeholder until the editor lands): the selected note's title and text.
// Renders from `state` into "editor" and wires its own listeners; remembers which note it shows.
import { state } from '../state.js';
import { byId, focusInside, focused } from '../dom.js';
import { viewLifetime } from '../view.js';
import { escapeAttr, escapeHtml } from '../helpers/escape.js';

const nextSignal = viewLifetime();

export function selectedNote() {
  const notes = Array.isArray(state.store?.notes) ? state.store.notes : [];
  return notes.find((note) => note.id === state.store?.selectedNoteId) || null;
}

export function renderEditor() {
  nextSignal();
  const root = byId('editor');
  if (!root) return;
  const note = selectedNote();
  root.dataset.renderedNoteId = note?.id || '';
  root.innerHTML = note
    ? `<div class="editor-toolbar"></div><div class="editor-content"><input id="title-input" class="title-input" value="${escapeAttr(note.title)}" aria-label="Заголовок"><div class="editor-body-preview">${escapeHtml(note.body)}</div></div>`
    : '<div class="editor-toolbar"></div><div class="editor-content"><div class="empty-state">Выберите заметку</div></div>';
}

// Starts the save of what the editor holds and has not saved yet; called before anything rebuilds the editor.
export function flushEditorSave() {}

// An input of the editor pane (title, text blocks, tags) has the focus.
export function editorControlHasFocus() {
  const active = focused();
  return Boolean(active && active.closest?.('.editor-panel') && active.matches('input, textarea, select, [contenteditable="true"]'));
}

export const editorIsInteracting = () => focusInside('.editor-panel');
