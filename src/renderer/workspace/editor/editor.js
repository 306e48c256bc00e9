// The note editor pane, as the frame's render and policy see it.
export { renderEditor, editorControlHasFocus, editorIsInteracting, flushEditorSave, installEditorSaveGuards } from './view.js';
