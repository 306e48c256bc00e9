// Redraw requests. A module that changed what the screen shows asks here for a redraw of a named kind; it never
// rebuilds another module's view itself. `render.js` alone decides what each kind rebuilds, and when (a change
// the user did not make waits while the user works), and it takes the requests once the workspace is wired at
// start-up. This module imports nothing of the workspace, so any module may ask without being tied to the
// views. A request before the wiring throws: nothing draws unseen, and a module that draws while it loads fails
// at once instead of in one import order only.

export const REDRAW = Object.freeze({
  // The whole screen: the most common request, made by every operation whose result shows beyond its own pane.
  FULL: 'full',
  // The sidebar alone: a category folded, the offline label.
  SIDEBAR: 'sidebar',
  // The editor pane alone: a clicked row's note, drawn before its selection is stored.
  EDITOR: 'editor',
  // The notes list and the sidebar: a save of the editor, which the list's rows and counts follow.
  LIST_SIDEBAR: 'list-sidebar',
  // The notes list and the editor: a filter chip, a selection the store confirmed.
  LIST_EDITOR: 'list-editor',
  // The notes list now and the editor once the typing pauses: a key in a field of the list header.
  LIST_THEN_EDITOR: 'list-then-editor',
  // The notes list and the editor rebuilt even from the same build: a change of the shown note's flags or tags.
  LIST_NEW_EDITOR: 'list-new-editor',
  // The three panes: another sidebar selection.
  PANES: 'panes',
  // A change the user did not make here (a sync): only the list and the sidebar while the user works.
  BACKGROUND: 'background',
  // A full redraw, postponed while the focus is in the editor or the list or the user is working: an update offer.
  WHEN_FREE: 'when-free',
});

const KINDS = new Set(Object.values(REDRAW));

let perform = null;

// Called once, by `render.js`'s wiring: from then on every request is carried out at once.
export function takeRedrawRequests(handler) {
  perform = handler;
}

export function requestRedraw(kind) {
  if (!KINDS.has(kind)) throw new Error(`no redraw kind ${kind}`);
  if (!perform) throw new Error(`redraw "${kind}" requested before the workspace was wired`);
  perform(kind);
}

// The full redraw, under the name every operation calls it by.
export const render = () => requestRedraw(REDRAW.FULL);
