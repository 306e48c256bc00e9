// The whole workspace, as app.js boots it, with a handle for the engine's own tests: window.panelsTest opens
// what other panes open in the app (the editor's actions menu, the list's archive tools, a note row's menu),
// so a WebDriver test can drive the panels and dialogs with real input.
import '../../../src/renderer/workspace/main.js';
import { state } from '../../../src/renderer/workspace/state.js';
import { openVersionsPanel } from '../../../src/renderer/workspace/panels/versions.js';
import { openNoteContextMenu } from '../../../src/renderer/workspace/dialogs/menus.js';
import { openConfirmDialog } from '../../../src/renderer/workspace/dialogs/confirm.js';
import { clearArchiveRequest } from '../../../src/renderer/workspace/dialogs/confirm-requests.js';
import { isInArchive } from '../../../src/renderer/workspace/list/archive.js';
import { copySelectedNoteText } from '../../../src/renderer/workspace/notes/actions.js';

window.panelsTest = {
  openVersions: () => openVersionsPanel(),
  openNoteMenu: (noteId, x, y) => openNoteContextMenu(noteId, x, y),
  askClearArchive: () => openConfirmDialog(clearArchiveRequest(state.store.notes.filter(isInArchive).length)),
  copy: () => copySelectedNoteText(),
  selected: () => state.store?.selectedNoteId || '',
  shareSheet: () => typeof navigator.share,
};
