// Points of a text block's editable element and positions in its plain text, both ways, and the live selection.
// Positions count as the reader reads the element (editor-dom.js): text nodes by length, a BR and the line feed
// that ends a DIV or P as one.
import { editorUnits, richTextLength } from './editor-dom.js';

const TEXT_NODE = 3;

export function richNodeTextLength(node) {
  if (!node) return 0;
  if (node.nodeType === TEXT_NODE) return node.data.length;
  if (node.nodeName === 'BR') return 1;
  let length = 0;
  for (const child of node.childNodes) length += richNodeTextLength(child);
  return length;
}

export function richOffsetForPoint(root, node, offset) {
  let count = 0;
  for (const unit of editorUnits(root)) {
    if (unit.kind === 'boundary') {
      if (unit.parent === node && unit.index === offset) return count;
    } else if (unit.kind === 'text') {
      if (unit.node === node) return count + Math.min(Math.max(offset, 0), unit.length);
      count += unit.length;
    } else {
      count += 1;
    }
  }
  return count;
}

function childIndex(node) {
  return Array.prototype.indexOf.call(node.parentNode.childNodes, node);
}

export function richPointForOffset(root, position) {
  let remaining = Math.max(0, Number(position) || 0);
  let fallback = { node: root, offset: root.childNodes.length };
  for (const unit of editorUnits(root)) {
    if (unit.kind === 'text') {
      if (unit.length >= remaining) return { node: unit.node, offset: remaining };
      remaining -= unit.length;
      fallback = { node: unit.node, offset: unit.length };
    } else if (unit.kind === 'break') {
      const parent = unit.node.parentNode;
      if (remaining === 0) return { node: parent, offset: childIndex(unit.node) };
      if (remaining === 1) return { node: parent, offset: childIndex(unit.node) + 1 };
      remaining -= 1;
    } else if (unit.kind === 'blockEnd') {
      // Before the line feed is the end of the block; after it, the start of whatever follows.
      if (remaining === 0) return { node: unit.node, offset: unit.node.childNodes.length };
      remaining -= 1;
      fallback = { node: unit.node.parentNode, offset: childIndex(unit.node) + 1 };
    }
  }
  return fallback;
}

const plainLength = richTextLength;

// The element's live selection as text positions (start before end), or null when it is not inside the element.
export function richEditorSelection(element) {
  const selection = element.ownerDocument.getSelection();
  if (!selection || selection.rangeCount === 0) return null;
  const range = selection.getRangeAt(0);
  if (!element.contains(range.startContainer) || !element.contains(range.endContainer)) return null;
  const length = plainLength(element);
  const a = Math.min(richOffsetForPoint(element, range.startContainer, range.startOffset), length);
  const b = Math.min(richOffsetForPoint(element, range.endContainer, range.endOffset), length);
  return { start: Math.min(a, b), end: Math.max(a, b) };
}

// The element's selected text as positions, or null when nothing is selected in it: a caret is told without a
// walk over the block, which a long note would pay at every key.
export function richEditorRange(element) {
  const selection = element.ownerDocument.getSelection();
  if (!selection || selection.rangeCount === 0 || selection.getRangeAt(0).collapsed) return null;
  return richEditorSelection(element);
}

function rangeFor(element, start, end) {
  const from = richPointForOffset(element, start);
  const to = richPointForOffset(element, end);
  const range = element.ownerDocument.createRange();
  range.setStart(from.node, from.offset);
  range.setEnd(to.node, to.offset);
  return range;
}

export function setRichEditorSelection(element, start, end) {
  const selection = element.ownerDocument.getSelection();
  if (!selection) return;
  const range = rangeFor(element, Math.min(start, end), Math.max(start, end));
  selection.removeAllRanges();
  selection.addRange(range);
}

// The rectangle of the last line of a range, or null when it shows nothing.
// The visible rectangles of a range, one or more a line, in order.
export function richSelectionClientRects(element, start, end) {
  return Array.from(rangeFor(element, start, end).getClientRects()).filter((rect) => rect.width > 0 || rect.height > 0);
}

export function richSelectionClientRect(element, start, end) {
  const rects = richSelectionClientRects(element, start, end);
  return rects.length > 0 ? rects[rects.length - 1] : null;
}

function caretPoint(document, x, y) {
  if (typeof document.caretRangeFromPoint === 'function') {
    const range = document.caretRangeFromPoint(x, y);
    if (range) return { node: range.startContainer, offset: range.startOffset };
  }
  if (typeof document.caretPositionFromPoint === 'function') {
    const position = document.caretPositionFromPoint(x, y);
    if (position) return { node: position.offsetNode, offset: position.offset };
  }
  return null;
}

// The text position under a window point. A point beyond the element is taken 1 pixel inside it, so a drag that
// leaves the block above ends on its first line and one that leaves it below on its last.
export function richOffsetFromClientPoint(element, x, y) {
  const box = element.getBoundingClientRect();
  if (box.width <= 0 || box.height <= 0) return null;
  const top = box.top + 1;
  const bottom = box.bottom - 1;
  const px = Math.min(Math.max(x, box.left + 1), box.right - 1);
  const py = Math.min(Math.max(y, top), bottom);
  const caret = caretPoint(element.ownerDocument, px, py);
  if (caret && element.contains(caret.node)) return Math.min(richOffsetForPoint(element, caret.node, caret.offset), plainLength(element));
  if (py === top) return 0;
  if (py === bottom) return plainLength(element);
  return null;
}
