// The whole workspace, as app.js boots it, with a handle for the engine's own tests: window.panelsTest opens
// a note row's menu at a given place and tells whether the engine has a share sheet, so a WebDriver test can
// drive the panels and dialogs with real input.
import '../../../src/renderer/workspace/main.js';
import { openNoteContextMenu } from '../../../src/renderer/workspace/dialogs/menus.js';

window.panelsTest = {
  openNoteMenu: (noteId, x, y) => openNoteContextMenu(noteId, x, y),
  shareSheet: () => typeof navigator.share,
};
