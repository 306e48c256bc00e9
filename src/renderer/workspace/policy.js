// What a store change, a deferred redraw or a background sync may redraw, decided from a snapshot of the
// page (`context`), so the rules read as tables and are tested as such.
//
// Plans: 'none' (draw nothing), 'partial' (the notes list and the sidebar), 'partial-defer' (those, and a full
// redraw once the user lets go), 'defer' (a full redraw later), 'render' (a full redraw now), 'wait' (look again later).

// Open overlays that a full redraw would rebuild under the user's hands.
export function openOverlays(state) {
  return {
    settings: Boolean(state.settingsOpen),
    reminders: Boolean(state.remindersOpen),
    versions: Boolean(state.versionsOpen),
    confirm: Boolean(state.confirmDialog),
    other: Boolean(
      state.categoryEditorOpen || state.categoryEditDialog || state.categoryContextMenu || state.noteContextMenu ||
      state.noteMoveDialogId || state.linkDialog || state.formatPreview || state.lightboxImageId || state.versionDialogOpen,
    ),
  };
}

const panelOrConfirm = (c) => c.settings || c.reminders || c.versions || c.confirm;

// The store-change handler. `sameSelection`: the new store keeps the selected note.
export function storeChangePlan(c) {
  if (!c.booted || c.pinScreen) return 'none';
  if ((c.editorControlFocus && c.sameSelection) || (c.sameSelection && c.editorPaneFocus)) return 'partial';
  if (c.listControlFocus || (c.sameSelection && c.listPaneFocus)) return 'partial';
  if (c.settings) return 'partial';
  // Another note was selected while the user types in the editor, or a panel, dialog or menu is open:
  // the list follows now, the rest once the user lets go.
  if (c.editorControlFocus || c.reminders || c.versions || c.confirm || c.other || c.menuOpen) return 'partial-defer';
  if (c.interacting) return 'defer';
  return 'render';
}

// The deferred redraw when its time comes. While the user works it keeps waiting instead of dropping the
// redraw. The focus in the editor holds it only while the editor shows the selected note: a note that another
// page selected meanwhile is drawn once the user has not touched anything for the interaction window, even
// with the caret still in the editor, so the editor's actions never stay on a note the list no longer selects.
export function deferredPlan(c) {
  const editorHolds = (c.editorPaneFocus || c.editorControlFocus) && c.renderedIsSelected;
  if (editorHolds || c.listPaneFocus || panelOrConfirm(c) || c.other || c.menuOpen) return 'partial-wait';
  if (c.interacting) return 'wait';
  return 'render';
}

// The redraw after a background sync.
export function backgroundPlan(c) {
  if (c.pinScreen) return 'render';
  if (c.editorControlFocus || (c.renderedIsSelected && c.editorPaneFocus)) {
    return c.renderedIsSelected ? 'partial' : 'partial-defer';
  }
  if (c.listControlFocus || c.listPaneFocus || panelOrConfirm(c) || c.other || c.menuOpen) return 'partial-defer';
  if (c.interacting) return 'defer';
  return 'render';
}

// Whether a due background sync waits for the user.
export const userBusy = (c) => Boolean(c.editorPaneFocus || c.listPaneFocus || panelOrConfirm(c) || c.interacting);

// Escape closes the first open overlay of this order; the category manager, category dialog, context
// menus, move dialog and version tap dialog stay open.
export const ESCAPE_ORDER = [
  ['lightbox', (s) => Boolean(s.lightboxImageId)],
  ['confirm', (s) => Boolean(s.confirmDialog)],
  ['formatPreview', (s) => Boolean(s.formatPreview)],
  ['linkDialog', (s) => Boolean(s.linkDialog)],
  ['reminders', (s) => Boolean(s.remindersOpen)],
  ['versions', (s) => Boolean(s.versionsOpen)],
  ['settings', (s) => Boolean(s.settingsOpen)],
];

export const escapeTarget = (state) => ESCAPE_ORDER.find(([, open]) => open(state))?.[0] ?? null;
