// The whole workspace, as app.js boots it, with a handle for the engine's own tests: window.panelsTest opens
// what other panes open in the app (the editor's actions menu, a note row's menu),
// so a WebDriver test can drive the panels and dialogs with real input.
import '../../../src/renderer/workspace/main.js';
import { openVersionsPanel } from '../../../src/renderer/workspace/panels/versions.js';
import { openNoteContextMenu } from '../../../src/renderer/workspace/dialogs/menus.js';

window.panelsTest = {
  openVersions: () => openVersionsPanel(),
  openNoteMenu: (noteId, x, y) => openNoteContextMenu(noteId, x, y),
  shareSheet: () => typeof navigator.share,
};
