// The workspace's wiring, done once at start-up before anything draws: `render.js` takes the redraw requests of
// every module, and every action of the action table is provided here, in one place. The entry (main.js) calls
// it; so do the node tests, to run the modules as the program does.
import { wireRedraws } from './render.js';
import { provideActions } from './actions.js';
import { deleteCategoryNow } from './sidebar/category-actions.js';
import { archiveSelectedNow, removeEditorTagNow } from './editor/view.js';
import { checklistBlockHTML, deleteSelectedChecklistNow, insertChecklistBlock } from './editor/checklists.js';
import { actionMenuHTML } from './editor/actions-menu.js';
import { fileBlockHTML, imageBlockHTML } from './media/blocks.js';
import { deleteSelectedFileNow, deleteSelectedImageNow } from './media/files.js';
import { bindMedia, insertImageAtEnd } from './media/install.js';
import { clearArchive, deleteNotePermanent } from './notes/actions.js';
import { restoreNoteVersion } from './panels/versions.js';
import { renderSidebarStorage } from './panels/settings.js';
import { resetDesktopPin } from './gate/pin.js';
import { logout, openAuthChoice, openDeleteAccountPage, showDeleteAccountCloudFinalConfirm, signInWithGoogle } from './gate/auth.js';

export function wireWorkspace() {
  wireRedraws();
  provideActions({
    confirm: {
      'delete-category': (request) => deleteCategoryNow(request.id, request),
      'delete-note': (request) => archiveSelectedNow(request.noteId),
      'delete-image': (request) => deleteSelectedImageNow(request.id),
      'delete-file': (request) => deleteSelectedFileNow(request.id),
      'delete-checklist': (request) => deleteSelectedChecklistNow(request.id),
      'delete-tag': (request) => removeEditorTagNow(request.id, request.noteId),
      'delete-note-permanent': (request) => deleteNotePermanent(request.id),
      'clear-archive': () => clearArchive(),
      'restore-version': (request) => restoreNoteVersion(request.id, request.snapshot),
      'reset-pin': () => resetDesktopPin(),
      'logout-clear-local': () => logout(true),
      'delete-account-cloud-first': () => showDeleteAccountCloudFinalConfirm(),
      'delete-account-cloud-final': () => openDeleteAccountPage(),
    },
    editor: {
      imageBlockHTML,
      fileBlockHTML,
      checklistBlockHTML,
      actionMenuHTML,
      bindMedia,
      insertImage: insertImageAtEnd,
      insertChecklist: () => insertChecklistBlock(),
    },
    account: {
      openAuthChoice: () => openAuthChoice(),
      signInWithGoogle: () => signInWithGoogle(),
      storageHTML: renderSidebarStorage,
    },
  });
}
