// The editor's saving: 360 ms after the last input, at once from the save button, and before anything
// rebuilds the editor or the page goes away. A save always writes what the editor shows into the note the
// editor shows (never the note selected since), and keeps what is typed while a save is on its way.
import { setDraft, settleDraft } from './drafts.js';

export const SAVE_DELAY_MS = 360;

// deps: page (the page interface), clock ({ setTimeout, clearTimeout }), state, readEditor() -> { noteId,
// title?, body } | null, isArchived(noteId), afterSave(store, edit), onArchivedSave(), updateButton().
export function createSaver(deps) {
  const { state, clock } = deps;
  let timer = null;
  let inFlight = Promise.resolve();
  let saves = 0;

  function cancelPending() {
    if (timer !== null) clock.clearTimeout(timer);
    timer = null;
    state.savingTimer = null;
  }

  function scheduleSave() {
    cancelPending();
    state.editorSaveConfirmed = false;
    deps.updateButton();
    timer = clock.setTimeout(() => {
      timer = null;
      state.savingTimer = null;
      saveEditor();
    }, SAVE_DELAY_MS);
    state.savingTimer = timer;
  }

  // Reads the editor now (synchronously, before any rebuild), then stores it. Resolves when stored.
  function saveEditor() {
    const edit = deps.readEditor();
    if (!edit || !edit.noteId) return inFlight;
    if (deps.isArchived(edit.noteId)) {
      deps.onArchivedSave();
      return inFlight;
    }
    const { noteId, ...patch } = edit;
    const version = setDraft(noteId, patch);
    saves += 1;
    const turn = saves;
    // Called now, not after earlier saves come back: the page interface stores calls in the order made,
    // and a page that is closing still gets its last edit in.
    let call;
    try {
      call = Promise.resolve(deps.page.updateNote(noteId, patch));
    } catch (error) {
      call = Promise.reject(error);
    }
    inFlight = call.then(
      (store) => {
        settleDraft(noteId, version);
        // An earlier save answering late must not put its older store back.
        if (turn === saves) deps.afterSave(store, edit);
      },
      // The draft stays: the next save or rebuild carries the text again.
      () => undefined,
    );
    return inFlight;
  }

  function saveEditorNow() {
    cancelPending();
    const saved = saveEditor();
    state.editorSaveConfirmed = true;
    deps.updateButton();
    return saved;
  }

  // A pending save runs at once; answers whether there was one.
  function flushPendingSave() {
    if (timer === null) return false;
    cancelPending();
    saveEditor();
    return true;
  }

  return {
    scheduleSave,
    saveEditor,
    saveEditorNow,
    flushPendingSave,
    hasPendingSave: () => timer !== null,
    settled: () => inFlight,
  };
}
