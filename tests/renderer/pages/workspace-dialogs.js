// The whole workspace, as app.js boots it, with a handle for the engine's own tests: window.dialogsTest opens
// the overlays whose openers belong to other panes (a note row's menu, the link dialog, the formatting
// preview, the version dialog), so a WebDriver test can drive them with real input.
import '../../../src/renderer/workspace/main.js';
import { state } from '../../../src/renderer/workspace/state.js';
import { render } from '../../../src/renderer/workspace/render.js';
import { openNoteContextMenu } from '../../../src/renderer/workspace/dialogs/menus.js';

window.dialogsTest = {
  openNoteMenu: (noteId, x, y) => openNoteContextMenu(noteId, x, y),
  open(field, value) {
    if (!['linkDialog', 'formatPreview', 'versionDialogOpen'].includes(field)) throw new Error(`no overlay ${field}`);
    state[field] = value;
    render();
  },
  overlays: () => ({
    noteContextMenu: state.noteContextMenu, noteMoveDialogId: state.noteMoveDialogId, linkDialog: state.linkDialog,
    formatPreview: state.formatPreview, versionDialogOpen: state.versionDialogOpen, confirmDialog: state.confirmDialog,
  }),
};
