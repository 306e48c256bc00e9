// Document-wide and window listeners, installed once when the script loads.
import { state } from './state.js';
import { clock } from './clock.js';
import { FOCUS_PROBE_MS, FOCUS_SYNC_MS, FOCUS_UPDATE_MS, INTERACTION_PANES, INTERACTION_WINDOW_MS, OFFLINE_PROBE_MS, ONLINE_PROBE_MS } from './constants.js';
import { escapeTarget } from './policy.js';
import { render } from './redraw.js';
import { markSyncActiveWindow, scheduleBackgroundSync, scheduleNetworkProbe } from './sync-status.js';
import { handleShortcutCapture } from './panels/settings.js';
import { closeLightbox } from './media/lightbox.js';
import { closeConfirmDialog } from './dialogs/confirm.js';
import { closeLinkDialog } from './dialogs/small-dialogs.js';
import { closeFormatPreview } from './editor/formatting.js';
import { closeVersionsPanel } from './panels/versions.js';
import { clearRichTextSelectionState } from './text/selection.js';
import { requestUpdateCheckFromActivity, scheduleUpdateCheck } from './update/update.js';

const PANE_SELECTOR = INTERACTION_PANES.map((name) => `.${name}`).join(', ');

const inside = (event, selector) => event.target instanceof Element && Boolean(event.target.closest(selector));

export function markInterfaceInteraction(event) {
  if (inside(event, PANE_SELECTOR)) state.interactingUntil = clock.now() + INTERACTION_WINDOW_MS;
}

// How Escape closes each overlay; each ends with a redraw (some closers redraw themselves).
const ESCAPE_CLOSERS = {
  lightbox: () => {
    closeLightbox();
    render();
  },
  confirm: () => closeConfirmDialog(),
  formatPreview: () => closeFormatPreview(),
  linkDialog: () => closeLinkDialog(),
  reminders: () => {
    state.remindersOpen = false;
    render();
  },
  versions: () => closeVersionsPanel(),
  settings: () => {
    state.settingsOpen = false;
    render();
  },
};

export function handleKeydown(event) {
  if (state.captureShortcut) {
    event.preventDefault();
    handleShortcutCapture(event);
    return;
  }
  if (event.key === 'Escape') {
    const target = escapeTarget(state);
    if (target) ESCAPE_CLOSERS[target]();
    return;
  }
  // By the physical key, so Ctrl+K also works while a Russian layout gives "л".
  if ((event.ctrlKey || event.metaKey) && event.code === 'KeyK') {
    event.preventDefault();
    document.getElementById('search-input')?.focus();
  }
}

function closeMenusOnPress(event) {
  if (state.categoryContextMenu && !inside(event, '#category-context-menu')) {
    state.categoryContextMenu = null;
    render();
  }
  if (state.noteContextMenu && !inside(event, '#note-context-menu')) {
    state.noteContextMenu = null;
    render();
  }
  const menu = document.getElementById('editor-action-menu');
  if (menu?.open && !inside(event, '#editor-action-menu')) menu.open = false;
}

function clearSelectionOnPress(event) {
  if (!inside(event, '[data-body-text]') && !inside(event, '#text-format-popover')) clearRichTextSelectionState();
}

// The page's own menu only over fields and editable text.
function onContextMenu(event) {
  const editable = event.target instanceof Element && event.target.closest('input, textarea, [contenteditable="true"]');
  if (!editable) event.preventDefault();
}

export function installDocumentListeners(doc = document) {
  const capture = { capture: true };
  const passive = { capture: true, passive: true };
  for (const type of ['pointerdown', 'focusin', 'input', 'keydown']) doc.addEventListener(type, markInterfaceInteraction, capture);
  for (const type of ['wheel', 'touchmove']) doc.addEventListener(type, markInterfaceInteraction, passive);
  doc.addEventListener('pointerdown', closeMenusOnPress, capture);
  doc.addEventListener('pointerdown', clearSelectionOnPress, capture);
  for (const type of ['pointerdown', 'keydown', 'focusin']) doc.addEventListener(type, () => requestUpdateCheckFromActivity(), capture);
  doc.addEventListener('contextmenu', onContextMenu);
  doc.addEventListener('keydown', handleKeydown);
}

export function installWindowListeners(win = window) {
  win.addEventListener('focus', () => {
    markSyncActiveWindow();
    scheduleNetworkProbe(FOCUS_PROBE_MS);
    scheduleBackgroundSync(FOCUS_SYNC_MS);
    scheduleUpdateCheck(FOCUS_UPDATE_MS);
  });
  win.addEventListener('online', () => scheduleNetworkProbe(ONLINE_PROBE_MS));
  win.addEventListener('offline', () => scheduleNetworkProbe(OFFLINE_PROBE_MS));
}
