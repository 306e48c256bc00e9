// The remembered text selection (placeholder until text selection lands).
import { state } from '../state.js';

export function clearRichTextSelectionState() {
  state.lastRichTextSelection = null;
  state.richTextSelecting = false;
  state.richTextSelectionAnchor = null;
}

// Document listeners of the text selection, installed once when the script loads.
export function installSelectionListeners(doc = document) {}
