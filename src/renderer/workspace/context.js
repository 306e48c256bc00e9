// What the user is doing now, for the redraw rules of policy.js: where the focus lies, which overlays are open,
// whether the interaction window is open. Queries of the page only; nothing here draws.
import { state } from './state.js';
import { focused, focusInside } from './dom.js';
import { clock } from './clock.js';
import { onPinScreen } from './screens.js';
import { openOverlays } from './policy.js';

// The editor's own fields, whose text a rebuild would take from under the caret.
const EDITOR_CONTROLS = '#title-input, #space-select, [data-body-text], [data-task-text], [data-task-due]';
// The fields of the list header.
const LIST_CONTROLS = '#search-input, #date-from-input, #date-to-input, [data-smart-filter], [data-tag-filter]';

export function editorControlHasFocus() {
  const active = focused();
  return Boolean(active?.closest?.('.editor-panel') && active.matches(EDITOR_CONTROLS));
}

export const editorIsInteracting = () => focusInside('.editor-panel');

export function listControlHasFocus() {
  const active = focused();
  return Boolean(active?.closest?.('.list-panel') && active.matches(LIST_CONTROLS));
}

export const listIsInteracting = () => focusInside('.list-panel');

// A snapshot of the page for the plans of policy.js.
export function pageContext() {
  const overlays = openOverlays(state);
  const editor = document.getElementById('editor');
  return {
    ...overlays,
    booted: state.booted,
    pinScreen: onPinScreen(state),
    editorControlFocus: editorControlHasFocus(),
    editorPaneFocus: editorIsInteracting(),
    listControlFocus: listControlHasFocus(),
    listPaneFocus: listIsInteracting(),
    menuOpen: Boolean(document.querySelector('.editor-action-menu[open]')),
    interacting: clock.now() < state.interactingUntil,
    renderedIsSelected: Boolean(editor && editor.dataset.renderedNoteId === (state.store?.selectedNoteId || '')),
  };
}
