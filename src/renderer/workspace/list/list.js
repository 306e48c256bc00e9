// The notes list pane, as the frame's render and policy see it.
export { renderNotesList, listControlHasFocus, listIsInteracting } from './view.js';
