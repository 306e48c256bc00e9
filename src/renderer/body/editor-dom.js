// The editable element of a text block read back into formatted text, and the typing it needs help with:
// Enter and pasting insert plain line feeds and plain text, so what the engine shows is what the reader reads.
import { configuredColorIds } from './colors.js';
import { normalizeRichText, serializeRichText } from './rich-text.js';
import { TEXT_PIECE_CLASS } from './segments.js';

const LINE_BLOCK_TAGS = new Set(['DIV', 'P']);
const TAG_FORMATS = { B: 'bold', STRONG: 'bold', I: 'italic', EM: 'italic', U: 'underline' };
const CLASS_FORMATS = { 'format-bold': 'bold', 'format-italic': 'italic', 'format-underline': 'underline' };
const TEXT_NODE = 3;
const ELEMENT_NODE = 1;

// The formats that the element itself marks: its classes or its tag (the class "format-color" alone marks none).
export function richFormatsFromElement(element, colors = configuredColorIds()) {
  if (!element || element.nodeType !== ELEMENT_NODE) return [];
  const formats = [];
  const add = (type, color = '') => {
    if (!formats.some((format) => format.type === type && format.color === color)) formats.push({ type, color });
  };
  const classes = element.classList;
  for (const [name, type] of Object.entries(CLASS_FORMATS)) if (classes.contains(name)) add(type);
  if (TAG_FORMATS[element.tagName]) add(TAG_FORMATS[element.tagName]);
  for (const color of colors) if (classes.contains(`format-${color}`)) add('color', color);
  return formats;
}

// The content of a text block in document order, as units of text:
//   { kind: 'text', node, length, formats }  a text node;
//   { kind: 'break', node, formats }         a BR, one line feed;
//   { kind: 'blockEnd', node, formats }      the line feed that ends a DIV or P (after text not ending in one);
//   { kind: 'boundary', parent, index }      the point before child `index` of `parent` (index = count at its end).
// Every reader of positions walks these, so the text and its positions always agree.
export function* editorUnits(root, colors = configuredColorIds()) {
  let length = 0;
  let endsWithBreak = false;
  const open = [];
  function* visit(element) {
    const children = element.childNodes;
    for (let index = 0; index < children.length; index += 1) {
      yield { kind: 'boundary', parent: element, index };
      const node = children[index];
      if (node.nodeType === TEXT_NODE) {
        const text = node.data;
        if (text.length > 0) {
          length += text.length;
          endsWithBreak = text.endsWith('\n');
        }
        yield { kind: 'text', node, length: text.length, formats: open.slice() };
        continue;
      }
      if (node.nodeType !== ELEMENT_NODE) continue;
      const own = richFormatsFromElement(node, colors);
      open.push(...own);
      if (node.tagName === 'BR') {
        length += 1;
        endsWithBreak = true;
        yield { kind: 'break', node, formats: open.slice() };
      } else {
        yield* visit(node);
        if (LINE_BLOCK_TAGS.has(node.tagName) && length > 0 && !endsWithBreak) {
          length += 1;
          endsWithBreak = true;
          yield { kind: 'blockEnd', node, formats: open.slice() };
        }
      }
      open.splice(open.length - own.length, own.length);
    }
    yield { kind: 'boundary', parent: element, index: children.length };
  }
  yield* visit(root);
}

export function richTextFromEditor(element) {
  const colors = configuredColorIds();
  const pieces = [];
  const spans = [];
  let length = 0;
  for (const unit of editorUnits(element, colors)) {
    if (unit.kind === 'boundary') continue;
    const piece = unit.kind === 'text' ? unit.node.data : '\n';
    if (piece === '') continue;
    for (const format of unit.formats) spans.push({ start: length, end: length + piece.length, ...format });
    pieces.push(piece);
    length += piece.length;
  }
  let plainText = pieces.join('');
  // The engine shows a line feed at the very end only with one more after it; that last one is not text.
  if (plainText.endsWith('\n')) plainText = plainText.slice(0, -1);
  return normalizeRichText({ plainText, spans }, colors);
}

// The length of the text `richTextFromEditor` reads, without putting the text together: the caret's place is asked
// at every key, and a long block read whole each time would cost every key a pass over the note.
export function richTextLength(element) {
  let length = 0;
  let endsWithBreak = false;
  for (const unit of editorUnits(element)) {
    if (unit.kind === 'boundary' || (unit.kind === 'text' && unit.length === 0)) continue;
    length += unit.kind === 'text' ? unit.length : 1;
    endsWithBreak = unit.kind !== 'text' || unit.node.data.endsWith('\n');
  }
  return endsWithBreak ? length - 1 : length;
}

export function isRichTextBlock(element) {
  return Boolean(element && element.nodeType === ELEMENT_NODE && element.hasAttribute('data-body-text'));
}

// --- Reading a long block again ---
//
// A long text is drawn in pieces (segments.js), and a keystroke changes one of them: a block read again reads only
// the pieces changed since its last read, as its mutations tell, and takes the others as they were read. Pieces
// joined by a line feed read as the whole block does (richTextFromEditor) while every child of the block is a
// piece that holds some text: a piece ends with a line feed or its block end stands for one, its formats end with
// it, and the line feed that ends the last one is the engine's. Anything else is read whole.
const pieceReads = new WeakMap();

function pieceOf(block, node) {
  let current = node;
  while (current && current.parentNode !== block) current = current.parentNode;
  return current;
}

function watchPieces(block) {
  const watch = { models: new WeakMap(), observer: null };
  const forget = (records) => {
    for (const record of records) {
      if (record.target === block) continue;
      const piece = pieceOf(block, record.target);
      if (piece) watch.models.delete(piece);
    }
  };
  watch.observer = new block.ownerDocument.defaultView.MutationObserver(forget);
  watch.observer.observe(block, { subtree: true, childList: true, characterData: true, attributes: true });
  watch.forget = forget;
  return watch;
}

const isTextPiece = (node) =>
  node.nodeType === ELEMENT_NODE && node.tagName === 'DIV' && node.classList.contains(TEXT_PIECE_CLASS) && node.textContent !== '';

export function richTextFromPieces(block) {
  const children = block.childNodes;
  if (children.length < 2 || !Array.prototype.every.call(children, isTextPiece)) return richTextFromEditor(block);
  let watch = pieceReads.get(block);
  if (!watch) {
    watch = watchPieces(block);
    pieceReads.set(block, watch);
  } else {
    watch.forget(watch.observer.takeRecords());
  }
  const texts = [];
  const spans = [];
  let length = 0;
  for (const piece of children) {
    let model = watch.models.get(piece);
    if (!model) {
      model = richTextFromEditor(piece);
      watch.models.set(piece, model);
    }
    if (texts.length > 0) length += 1;
    for (const span of model.spans) spans.push({ ...span, start: span.start + length, end: span.end + length });
    texts.push(model.plainText);
    length += model.plainText.length;
  }
  return normalizeRichText({ plainText: texts.join('\n'), spans });
}

export function updateRichTextRawValue(element) {
  if (!isRichTextBlock(element)) return;
  element.setAttribute('data-body-raw', serializeRichText(richTextFromPieces(element)));
}

// --- Typing ---

// The count of text positions the element's content makes, the last line feed included.
function contentLength(element) {
  let length = 0;
  for (const unit of editorUnits(element)) {
    if (unit.kind === 'text') length += unit.length;
    else if (unit.kind === 'break' || unit.kind === 'blockEnd') length += 1;
  }
  return length;
}

function caretCount(element, container, offset) {
  let count = 0;
  for (const unit of editorUnits(element)) {
    if (unit.kind === 'boundary') {
      if (unit.parent === container && unit.index === offset) return count;
    } else if (unit.kind === 'text') {
      if (unit.node === container) return count + Math.min(offset, unit.length);
      count += unit.length;
    } else {
      count += 1;
    }
  }
  return count;
}

function selectionInside(element) {
  const selection = element.ownerDocument.getSelection();
  if (!selection || selection.rangeCount === 0) return null;
  const range = selection.getRangeAt(0);
  return element.contains(range.startContainer) && element.contains(range.endContainer) ? selection : null;
}

// The engine's own editing commands keep its undo history whole. In a block that keeps white space, its line
// break is a line feed in the text (with one more at the very end, as below); a line feed given to its text
// command would become a DIV, so lines go in one by one.
function insertWithEngine(element, text) {
  const document = element.ownerDocument;
  if (typeof document.execCommand !== 'function') return false;
  const lines = text.split('\n');
  let started = false;
  for (let index = 0; index < lines.length; index += 1) {
    if (index > 0) {
      if (!document.execCommand('insertLineBreak') && !started) return false;
      started = true;
    }
    if (lines[index] === '') continue;
    if (!document.execCommand('insertText', false, lines[index]) && !started) return false;
    started = true;
  }
  return true;
}

// Puts plain text where the selection is, in place of what it covers, and leaves the caret after it: through the
// engine's editing commands when it has them ('engine', which reports its own input), else into the text node
// of the caret ('direct'), so the text takes the formats around it. A line feed that ends the content gets a
// second one, without which the engine would not show the new empty line (the reader drops that one).
export function insertEditorText(element, text) {
  const selection = selectionInside(element);
  if (!selection) return false;
  if (insertWithEngine(element, text)) return 'engine';
  const range = selection.getRangeAt(0);
  range.deleteContents();
  let node = range.startContainer;
  let offset = range.startOffset;
  if (node.nodeType !== TEXT_NODE) {
    const created = element.ownerDocument.createTextNode('');
    range.insertNode(created);
    node = created;
    offset = 0;
  }
  node.insertData(offset, text);
  const caret = offset + text.length;
  if (text.endsWith('\n') && caretCount(element, node, caret) === contentLength(element)) node.insertData(caret, '\n');
  const after = element.ownerDocument.createRange();
  after.setStart(node, caret);
  after.collapse(true);
  selection.removeAllRanges();
  selection.addRange(after);
  return 'direct';
}

function notifyInput(element, inputType) {
  const view = element.ownerDocument.defaultView;
  const InputEventType = view && view.InputEvent ? view.InputEvent : view.Event;
  element.dispatchEvent(new InputEventType('input', { bubbles: true, inputType }));
}

// Keydown of a text block: Enter, with or without Shift, is one line feed in the text.
export function handleEditorKeydown(event) {
  const element = event.currentTarget;
  if (event.key !== 'Enter' || event.isComposing || event.ctrlKey || event.metaKey || event.altKey) return false;
  if (!element.isContentEditable) return false;
  event.preventDefault();
  if (insertEditorText(element, '\n') === 'direct') notifyInput(element, 'insertLineBreak');
  return true;
}

function hasImageFiles(data) {
  return Array.from(data.items || []).some((item) => item.kind === 'file' && item.type.startsWith('image/'));
}

// A paste that is not text for a text block: image files, files a file manager copied (the engine hands their
// addresses, never the files), or nothing readable as text, which is what the engine hands for the system
// clipboard's image. The media code takes these.
export function pasteHoldsNoText(data, view) {
  return hasImageFiles(data) || copiesFiles(data) || pastedPlainText(data, view) === '';
}

// The text form of copied files is their addresses, which are no text to paste.
function copiesFiles(data) {
  return Array.from(data.types || []).includes('text/uri-list');
}

// The plain text of pasted content: its text form, else the text of its HTML (parsed inertly, never inserted).
export function pastedPlainText(data, view) {
  let text = data.getData('text/plain');
  if (text === '') {
    const html = data.getData('text/html');
    if (html !== '' && view && view.DOMParser) text = new view.DOMParser().parseFromString(html, 'text/html').body.textContent || '';
  }
  return text.replace(/\r\n?/g, '\n');
}

// Paste into a text block: text and HTML go in as plain text. Pasted image files and copied files are not
// handled here (returns false).
export function handleEditorPaste(event) {
  const data = event.clipboardData;
  const element = event.currentTarget;
  if (!data || hasImageFiles(data) || copiesFiles(data) || !element.isContentEditable) return false;
  const text = pastedPlainText(data, element.ownerDocument.defaultView);
  event.preventDefault();
  pastePlainText(element, text);
  return true;
}

// Puts pasted text in at the text block's selection, as a paste of text does.
export function pastePlainText(element, text) {
  if (text !== '' && insertEditorText(element, text) === 'direct') notifyInput(element, 'insertFromPaste');
}
