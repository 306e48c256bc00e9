// Full and partial redraws. Only this module decides what is redrawn: the other modules ask for a redraw of a
// kind (redraw.js), views fill their own roots, and a full redraw rebuilds the screen, wires every view's
// listeners and puts the scroll positions back.
import { state } from './state.js';
import { roots } from './dom.js';
import { clock } from './clock.js';
import { DEFERRED_RENDER_MS, EDITOR_FOLLOW_MS } from './constants.js';
import { SCREEN, chooseScreen } from './screens.js';
import { backgroundPlan, deferredPlan } from './policy.js';
import { pageContext } from './context.js';
import { REDRAW, takeRedrawRequests } from './redraw.js';
import { toastHTML } from './helpers/toast.js';
import { mainViewHTML, bindStaticEvents } from './main-view.js';
import { renderSidebar } from './sidebar/sidebar.js';
import { renderNotesList as drawNotesList } from './list/view.js';
import { renderEditor, flushEditorSave, followStoredTitle } from './editor/view.js';
import { renderSetupPinScreen, renderLockScreen, bindSetupPinEvents, bindLockEvents } from './gate/pin.js';
import { renderAuthChoiceScreen, bindAuthChoiceEvents } from './gate/auth.js';
import { renderSettingsPanel, bindSettingsEvents } from './panels/settings.js';
import { renderRemindersPanel, bindRemindersEvents } from './panels/reminders.js';
import { renderVersionsPanel, bindVersionsEvents } from './panels/versions.js';
import {
  renderCategoryManager, bindCategoryManagerEvents, renderCategoryEditDialog, bindCategoryEditDialogEvents,
} from './sidebar/categories.js';
import { renderLightbox, bindLightboxEvents } from './media/lightbox.js';
import {
  renderFormatPreviewDialog, bindFormatPreviewEvents, renderLinkDialog, bindLinkDialogEvents, renderNoteMoveDialog,
  bindNoteMoveDialogEvents, renderVersionTapDialog, bindVersionTapDialogEvents,
} from './dialogs/small-dialogs.js';
import { renderConfirmDialog, bindConfirmDialogEvents } from './dialogs/confirm.js';
import {
  renderCategoryContextMenu, bindCategoryContextMenuEvents, renderNoteContextMenu, bindNoteContextMenuEvents,
} from './dialogs/menus.js';
import { renderUpdateOverlay } from './update/update.js';

// The notes list; a title stored since for the note the editor shows reaches its untouched title field with it.
function renderNotesList() {
  drawNotesList();
  followStoredTitle();
}

export const setTheme = (store) => {
  document.body.dataset.theme = store?.theme === 'light' ? 'light' : 'dark';
};

// Listeners of the whole screen live until the next full redraw.
let screenController = null;

const GATES = {
  [SCREEN.PIN_SETUP]: [renderSetupPinScreen, bindSetupPinEvents],
  [SCREEN.LOCK]: [renderLockScreen, bindLockEvents],
  [SCREEN.AUTH_CHOICE]: [renderAuthChoiceScreen, bindAuthChoiceEvents],
};

// Main-view panels in document order, and the dialogs that follow the screen on every screen.
const mainPanelsHTML = () =>
  renderSettingsPanel() + renderCategoryManager() + renderRemindersPanel() + renderVersionsPanel() + renderLightbox();
const dialogsHTML = () =>
  renderConfirmDialog() + renderFormatPreviewDialog() + renderCategoryContextMenu() + renderCategoryEditDialog() +
  renderNoteContextMenu() + renderNoteMoveDialog() + renderLinkDialog() + renderVersionTapDialog();
const MAIN_BINDERS = [
  bindSettingsEvents, bindCategoryManagerEvents, bindCategoryEditDialogEvents, bindRemindersEvents, bindVersionsEvents,
  bindLightboxEvents, bindConfirmDialogEvents, bindFormatPreviewEvents, bindCategoryContextMenuEvents,
  bindNoteContextMenuEvents, bindNoteMoveDialogEvents, bindLinkDialogEvents, bindVersionTapDialogEvents,
];

export function render() {
  // What the user typed is saved before its field is replaced.
  flushEditorSave();
  // A full redraw now supersedes one that was waiting.
  cancelDeferredRender();
  captureScrollState();
  const settings = document.querySelector('.settings-panel');
  if (settings) state.settingsScrollTop = settings.scrollTop;
  setTheme(state.store);
  const screen = chooseScreen(state);
  const gate = GATES[screen];
  roots.app.classList.toggle('lock-shell', Boolean(gate));
  screenController?.abort();
  screenController = new AbortController();
  const binding = { signal: screenController.signal };
  roots.app.innerHTML = (gate ? gate[0]() : mainViewHTML() + mainPanelsHTML()) + dialogsHTML() + toastHTML();
  renderUpdateOverlay();
  if (gate) {
    gate[1](binding);
    bindConfirmDialogEvents(binding);
    return;
  }
  bindStaticEvents(binding);
  renderSidebar();
  renderNotesList();
  renderEditor();
  for (const bind of MAIN_BINDERS) bind(binding);
  restoreSettingsScroll();
  restoreScrollState();
}

function redrawListAndSidebar() {
  if (chooseScreen(state) !== SCREEN.MAIN) return;
  renderNotesList();
  renderSidebar();
}

// The partial redraw of the policy's plans. The editor is looked at again too while the user works elsewhere (in the
// list, in a panel): a note that a sync or the other window changed is then shown as it now is, so typing into it
// later cannot write its old text back over the change. It is rebuilt only when what it shows changed.
function redrawBesideTheUser() {
  redrawListAndSidebar();
  const context = pageContext();
  if (chooseScreen(state) === SCREEN.MAIN && !context.editorPaneFocus && !context.editorControlFocus) renderEditor();
}

function redrawListAndEditor() {
  renderNotesList();
  renderEditor();
}

// Typing in a list field: the list it narrows is drawn in the frame of the keystroke, the editor (which may now
// show another note, long to build) once the typing pauses, so a run of keys rebuilds it once.
let editorFollow = null;
function redrawListThenEditor() {
  renderNotesList();
  clock.clearTimeout(editorFollow);
  editorFollow = clock.setTimeout(() => {
    editorFollow = null;
    renderEditor();
  }, EDITOR_FOLLOW_MS);
}

const editorContent = () => document.querySelector('.editor-content');

export function captureScrollState() {
  const list = document.getElementById('notes-list');
  if (list) state.listScrollTop = list.scrollTop;
  const content = editorContent();
  if (content) state.editorScrollTop = content.scrollTop;
  for (const element of document.querySelectorAll('[data-preserve-scroll]')) {
    state.scrollPositions[element.dataset.preserveScroll] = { left: element.scrollLeft, top: element.scrollTop };
  }
}

export function restoreScrollState() {
  const list = document.getElementById('notes-list');
  if (list) list.scrollTop = Math.min(state.listScrollTop, list.scrollHeight);
  const content = editorContent();
  if (content) content.scrollTop = Math.min(state.editorScrollTop, content.scrollHeight);
  for (const element of document.querySelectorAll('[data-preserve-scroll]')) {
    const stored = Object.hasOwn(state.scrollPositions, element.dataset.preserveScroll)
      ? state.scrollPositions[element.dataset.preserveScroll]
      : null;
    if (!stored) continue;
    element.scrollLeft = Math.min(stored.left, element.scrollWidth);
    element.scrollTop = Math.min(stored.top, element.scrollHeight);
  }
}

export function restoreSettingsScroll() {
  const settings = document.querySelector('.settings-panel');
  if (settings) settings.scrollTop = state.settingsScrollTop;
}

export function cancelDeferredRender() {
  clock.clearTimeout(state.deferredRenderTimer);
  state.deferredRenderTimer = null;
}

// A full redraw once the user has let go: looked at again every 920 ms; while the user works in a pane or
// an overlay is open, the list and the sidebar follow at the first look and the full redraw keeps waiting.
export function scheduleDeferredRender({ partialDone = false } = {}) {
  cancelDeferredRender();
  state.deferredRenderTimer = clock.setTimeout(() => {
    state.deferredRenderTimer = null;
    const plan = deferredPlan(pageContext());
    if (plan === 'render') {
      render();
      return;
    }
    if (plan === 'partial-wait' && !partialDone) redrawBesideTheUser();
    scheduleDeferredRender({ partialDone: partialDone || plan === 'partial-wait' });
  }, DEFERRED_RENDER_MS);
}

// Carries out a plan of policy.js.
export function applyPlan(plan) {
  if (plan === 'render') render();
  else if (plan === 'partial') redrawBesideTheUser();
  else if (plan === 'partial-defer') {
    redrawBesideTheUser();
    scheduleDeferredRender({ partialDone: true });
  } else if (plan === 'defer') scheduleDeferredRender();
}

export function renderAfterBackgroundUpdate() {
  captureScrollState();
  applyPlan(backgroundPlan(pageContext()));
}


// A full redraw unless the user works in a pane: then once the user lets go.
function renderWhenFree() {
  const context = pageContext();
  if (context.editorPaneFocus || context.listPaneFocus || context.interacting) scheduleDeferredRender();
  else render();
}

// What each kind of request rebuilds.
const REDRAWS = {
  [REDRAW.FULL]: render,
  [REDRAW.SIDEBAR]: renderSidebar,
  [REDRAW.EDITOR]: () => renderEditor(),
  [REDRAW.LIST_SIDEBAR]: redrawListAndSidebar,
  [REDRAW.LIST_EDITOR]: redrawListAndEditor,
  [REDRAW.LIST_THEN_EDITOR]: redrawListThenEditor,
  [REDRAW.LIST_NEW_EDITOR]: () => {
    renderNotesList();
    renderEditor({ force: true });
  },
  [REDRAW.PANES]: () => {
    renderSidebar();
    renderNotesList();
    renderEditor();
  },
  [REDRAW.BACKGROUND]: renderAfterBackgroundUpdate,
  [REDRAW.WHEN_FREE]: renderWhenFree,
};

// From now on the requests of every module are carried out here.
export function wireRedraws() {
  takeRedrawRequests((kind) => REDRAWS[kind]());
}
