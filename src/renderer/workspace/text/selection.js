// Text blocks of the editor: the remembered selection, the format popover, Enter and paste as plain text, and
// the links in text. The editor wires its blocks here at each build; the document listeners are installed once.
import {
  bindRichTextSelectionEvents, clearRichTextSelectionState as clearSelection, installRichTextSelectionEvents,
} from '../../body/remembered-selection.js';
import { applyTextFormat, bindTextFormatPopover, renderTextFormatPopover, POPOVER_ID } from '../../body/format-popover.js';
import { handleEditorKeydown, handleEditorPaste } from '../../body/editor-dom.js';
import { bindInlineLinkEvents, handleBodyLinkClick, handleBodyLinkHover } from '../../body/inline-links.js';
import { render } from '../redraw.js';
import { state } from '../state.js';

export function clearRichTextSelectionState() {
  clearSelection(state, document);
}

// The press outside every text block and the popover is handled by the workspace's own document listener.
export function installSelectionListeners(doc = document) {
  installRichTextSelectionEvents(doc, state, undefined, { clearOnOutsidePress: false });
}

export const textFormatPopoverHTML = () => renderTextFormatPopover();

// The engine's own bold, italic and underline (Ctrl+B, Ctrl+I, Ctrl+U) would mark the text in a way the
// reader does not read, so the text would look changed while the note keeps its format: they go through the
// editor's own format code instead. Keys by their physical place, as on any layout.
const FORMAT_KEYS = { KeyB: 'bold', KeyI: 'italic', KeyU: 'underline' };
const FORMAT_INPUTS = { formatBold: 'bold', formatItalic: 'italic', formatUnderline: 'underline' };

function formatThroughEditor(event, type, scheduleSave) {
  event.preventDefault();
  applyTextFormat(state, document, type, undefined, { scheduleSave });
}

function bindFormatKeys(input, on, scheduleSave) {
  on(input, 'keydown', (event) => {
    const type = FORMAT_KEYS[event.code];
    if (type && (event.ctrlKey || event.metaKey) && !event.altKey && !event.shiftKey) formatThroughEditor(event, type, scheduleSave);
  });
  on(input, 'beforeinput', (event) => {
    const type = FORMAT_INPUTS[event.inputType];
    if (type) formatThroughEditor(event, type, scheduleSave);
  });
}

export function bindTextBlocks(root, { signal, archived, scheduleSave }) {
  const on = (element, type, handler) => element.addEventListener(type, handler, { signal });
  for (const input of root.querySelectorAll('[data-body-text]')) {
    on(input, 'click', (event) => handleBodyLinkClick(event, state, render));
    on(input, 'pointermove', handleBodyLinkHover);
    on(input, 'pointerleave', handleBodyLinkHover);
    if (archived) continue;
    on(input, 'keydown', handleEditorKeydown);
    bindFormatKeys(input, on, scheduleSave);
    // Image pastes are the media's: this one leaves them alone.
    on(input, 'paste', handleEditorPaste);
    bindRichTextSelectionEvents(input, state, signal);
  }
  bindInlineLinkEvents(root, state, render, signal);
  const popover = root.querySelector(`#${POPOVER_ID}`);
  if (popover && !archived) {
    bindTextFormatPopover(popover, (type, color) => applyTextFormat(state, document, type, color, { scheduleSave }), signal);
  }
}
