// The text selection that the user makes with the mouse, remembered so the format popover can act on it after the
// press of its buttons, a drag that leaves the block, or a focus change. The state lives in the workspace's
// `state` (lastRichTextSelection, richTextSelecting, richTextSelectionAnchor); the editor wires the blocks and the
// workspace installs the document listeners once.
import { isRichTextBlock } from './editor-dom.js';
import { POPOVER_ID, hideTextFormatPopover, updateTextFormatPopover } from './format-popover.js';
import { richEditorRange, richOffsetFromClientPoint, setRichEditorSelection } from './selection.js';

export function clearRichTextSelectionState(state, document) {
  state.lastRichTextSelection = null;
  state.richTextSelectionAnchor = null;
  state.richTextSelecting = false;
  hideTextFormatPopover(document);
}

export function updateCachedRichTextSelectionFromPointer(state, event) {
  const anchor = state.richTextSelectionAnchor;
  if (!state.richTextSelecting || !anchor || !anchor.input.isConnected) return;
  const offset = richOffsetFromClientPoint(anchor.input, event.clientX, event.clientY);
  if (offset === null || offset === anchor.offset) return;
  state.lastRichTextSelection = { input: anchor.input, start: Math.min(offset, anchor.offset), end: Math.max(offset, anchor.offset) };
}

export function restoreCachedRichTextSelection(state, document) {
  const remembered = state.lastRichTextSelection;
  if (!remembered || !remembered.input.isConnected || remembered.end <= remembered.start) return;
  const live = richEditorRange(remembered.input);
  if (live && live.end > live.start) return;
  remembered.input.focus({ preventScroll: true });
  setRichEditorSelection(remembered.input, remembered.start, remembered.end);
  updateTextFormatPopover(state, document);
}

function later(document, task) {
  document.defaultView.setTimeout(task, 0);
}

// The listeners of one text block (the editor calls this for each block it builds).
export function bindRichTextSelectionEvents(input, state, signal) {
  const document = input.ownerDocument;
  input.addEventListener('mousedown', (event) => {
    state.richTextSelecting = true;
    const offset = richOffsetFromClientPoint(input, event.clientX, event.clientY);
    state.richTextSelectionAnchor = offset === null ? null : { input, offset };
    state.lastRichTextSelection = null;
  }, { signal });
  input.addEventListener('mouseup', (event) => {
    later(document, () => {
      updateCachedRichTextSelectionFromPointer(state, event);
      restoreCachedRichTextSelection(state, document);
      updateTextFormatPopover(state, document);
    });
  }, { signal });
  for (const name of ['keyup', 'select']) input.addEventListener(name, () => updateTextFormatPopover(state, document), { signal });
}

// The document-level listeners, installed once at start. A page that clears the selection on outside presses
// itself passes { clearOnOutsidePress: false }.
export function installRichTextSelectionEvents(document, state, signal, { clearOnOutsidePress = true } = {}) {
  const view = document.defaultView;
  const restoreSoon = () => later(document, () => restoreCachedRichTextSelection(state, document));
  document.addEventListener('selectionchange', () => {
    const active = document.activeElement;
    if (!isRichTextBlock(active)) {
      if (!state.richTextSelecting) clearRichTextSelectionState(state, document);
      return;
    }
    const live = richEditorRange(active);
    if (live && live.end > live.start) state.lastRichTextSelection = { input: active, start: live.start, end: live.end };
    else if (!state.richTextSelecting) state.lastRichTextSelection = null;
    updateTextFormatPopover(state, document);
  }, { signal });
  document.addEventListener('mousemove', (event) => updateCachedRichTextSelectionFromPointer(state, event), { capture: true, signal });
  document.addEventListener('mouseup', (event) => {
    if (!state.richTextSelecting) return;
    updateCachedRichTextSelectionFromPointer(state, event);
    state.richTextSelecting = false;
    state.richTextSelectionAnchor = null;
    restoreSoon();
  }, { capture: true, signal });
  view.addEventListener('blur', () => {
    if (!state.richTextSelecting) return;
    state.richTextSelecting = false;
    state.richTextSelectionAnchor = null;
    restoreSoon();
  }, { signal });
  if (!clearOnOutsidePress) return;
  document.addEventListener('pointerdown', (event) => {
    const target = event.target;
    const inside = target && target.closest && (target.closest('[data-body-text]') || target.closest(`#${POPOVER_ID}`));
    if (!inside) clearRichTextSelectionState(state, document);
  }, { capture: true, signal });
}
