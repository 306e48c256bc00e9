// A text block of the editor with the format popover and the link dialog's request, for the engine's own tests:
// window.bodyTest lets a WebDriver test mount markup, read the block back and map selections.
import { bodyFromBlocks, parseBodyBlocks } from '../../../src/renderer/body/body-format.js';
import {
  handleEditorKeydown, handleEditorPaste, richTextFromEditor, updateRichTextRawValue,
} from '../../../src/renderer/body/editor-dom.js';
import { applyTextFormat, bindTextFormatPopover, renderTextFormatPopover } from '../../../src/renderer/body/format-popover.js';
import {
  bindInlineLinkEvents, handleBodyLinkClick, handleBodyLinkHover, openDetectedLink,
} from '../../../src/renderer/body/inline-links.js';
import { bindRichTextSelectionEvents, installRichTextSelectionEvents } from '../../../src/renderer/body/remembered-selection.js';
import { escapeRichText, parseRichText, serializeRichText } from '../../../src/renderer/body/rich-text.js';
import { renderRichEditorHtml } from '../../../src/renderer/body/segments.js';
import {
  richEditorSelection, richOffsetForPoint, richPointForOffset, richSelectionClientRect, setRichEditorSelection,
} from '../../../src/renderer/body/selection.js';

const state = { lastRichTextSelection: null, richTextSelecting: false, richTextSelectionAnchor: null, linkDialog: null };
const editor = document.getElementById('editor');
const events = { saves: 0, inputs: 0, toasts: [] };
let controller = null;

installRichTextSelectionEvents(document, state);

function input() {
  return editor.querySelector('[data-body-text]');
}

function renderLinkDialog() {
  const dialog = document.getElementById('link-dialog');
  dialog.hidden = !state.linkDialog;
  if (!state.linkDialog) return;
  document.getElementById('link-label').textContent = state.linkDialog.label;
  document.getElementById('link-href').textContent = state.linkDialog.href;
  document.getElementById('link-kind').textContent = state.linkDialog.kind;
}

document.getElementById('link-open').addEventListener('click', () => {
  const link = state.linkDialog;
  state.linkDialog = null;
  renderLinkDialog();
  if (link) openDetectedLink(window.korvanel, link.href, (text) => events.toasts.push(text));
});

// Builds the block from markup, wired as the editor wires it.
function mount(markup) {
  if (controller) controller.abort();
  controller = new AbortController();
  const { signal } = controller;
  const model = parseRichText(markup);
  editor.innerHTML = '<div class="body-text-block" data-body-text-block>'
    + `<div class="body-input rich-text-input" data-body-text contenteditable="true" role="textbox" aria-multiline="true" aria-label="Текст заметки">${renderRichEditorHtml(model)}</div>`
    + `</div>${renderTextFormatPopover()}`;
  const block = input();
  block.setAttribute('data-body-raw', serializeRichText(model));
  block.addEventListener('input', () => {
    events.inputs += 1;
    updateRichTextRawValue(block);
  }, { signal });
  block.addEventListener('keydown', handleEditorKeydown, { signal });
  block.addEventListener('paste', handleEditorPaste, { signal });
  block.addEventListener('click', (event) => handleBodyLinkClick(event, state, renderLinkDialog), { signal });
  block.addEventListener('pointermove', handleBodyLinkHover, { signal });
  block.addEventListener('pointerleave', handleBodyLinkHover, { signal });
  bindRichTextSelectionEvents(block, state, signal);
  bindInlineLinkEvents(editor, state, renderLinkDialog, signal);
  bindTextFormatPopover(document.getElementById('text-format-popover'), (type, color) => {
    applyTextFormat(state, document, type, color, { scheduleSave: () => { events.saves += 1; } });
  }, signal);
  return read();
}

function read() {
  const block = input();
  const model = richTextFromEditor(block);
  return { raw: block.getAttribute('data-body-raw'), model, html: block.innerHTML };
}

// A DOM point described so that a test can compare it: the path of child indexes from the block, and the offset.
function describe(point) {
  const path = [];
  for (let node = point.node; node !== input(); node = node.parentNode) path.unshift(Array.prototype.indexOf.call(node.parentNode.childNodes, node));
  return { path, offset: point.offset };
}

function rectOf(start, end) {
  const rect = richSelectionClientRect(input(), start, end);
  return rect ? { left: rect.left, top: rect.top, right: rect.right, bottom: rect.bottom, width: rect.width, height: rect.height } : null;
}

function popover() {
  const element = document.getElementById('text-format-popover');
  const box = element.getBoundingClientRect();
  return { visible: element.classList.contains('visible'), left: box.left, top: box.top, width: box.width, height: box.height };
}

function buttonCentre(selector) {
  const box = document.querySelector(selector).getBoundingClientRect();
  return { x: Math.round(box.left + box.width / 2), y: Math.round(box.top + box.height / 2) };
}

// Every position of the block mapped to a DOM point and back, and every range selected and read back.
function roundTrips() {
  const block = input();
  const { plainText } = richTextFromEditor(block);
  const failures = [];
  for (let at = 0; at <= plainText.length; at += 1) {
    const point = richPointForOffset(block, at);
    const back = richOffsetForPoint(block, point.node, point.offset);
    if (back !== at) failures.push({ at, back, point: describe(point) });
  }
  for (let start = 0; start <= plainText.length; start += 1) {
    for (let end = start; end <= plainText.length; end += 1) {
      setRichEditorSelection(block, start, end);
      const live = richEditorSelection(block);
      if (!live || live.start !== start || live.end !== end) failures.push({ start, end, live });
    }
  }
  return { length: plainText.length, failures };
}

// Each model drawn as the editor draws it and read back; every position mapped to a point and back.
function readBack(models) {
  return models.map((model) => {
    input().innerHTML = renderRichEditorHtml(model);
    const block = input();
    const read = richTextFromEditor(block);
    const points = [];
    for (let at = 0; at <= read.plainText.length; at += 1) {
      const point = richPointForOffset(block, at);
      const back = richOffsetForPoint(block, point.node, point.offset);
      if (back !== at) points.push({ at, back });
    }
    return { read, points };
  });
}

const engineCommands = document.execCommand;

window.bodyTest = {
  readBack,
  // Without the engine's editing commands, text goes into the text nodes directly.
  useEngineCommands(use) {
    document.execCommand = use ? engineCommands : undefined;
  },
  mount,
  read,
  setHtml(html) {
    input().innerHTML = html;
    return read();
  },
  focus() {
    input().focus();
  },
  select(start, end) {
    input().focus();
    setRichEditorSelection(input(), start, end);
  },
  selection: () => richEditorSelection(input()),
  pointFor: (at) => describe(richPointForOffset(input(), at)),
  rectOf,
  roundTrips,
  popover,
  buttonCentre,
  linkDialog: () => state.linkDialog && { ...state.linkDialog },
  remembered: () => state.lastRichTextSelection && { start: state.lastRichTextSelection.start, end: state.lastRichTextSelection.end },
  events: () => ({ ...events, toasts: events.toasts.slice() }),
  escapeRichText,
  bodyRoundTrip: (raw) => parseRichText(parseBodyBlocks(bodyFromBlocks([{ type: 'text', value: raw }]))[0].value).plainText,
  // Stores the block as a new note through the page interface, as the editor's save does; answers its id.
  async saveNote() {
    const body = bodyFromBlocks([{ type: 'text', value: input().getAttribute('data-body-raw') }]);
    return (await window.korvanel.createNote({ body })).selectedNoteId;
  },
  // The text of a stored note's text blocks as the editor would show them, and its title.
  async storedNote(id) {
    const store = await window.korvanel.getStore();
    const note = store.notes.find((item) => item.id === id);
    if (!note) return null;
    const texts = parseBodyBlocks(note.body).filter((block) => block.type === 'text').map((block) => parseRichText(block.value).plainText);
    return { texts, title: note.title };
  },
  // Fills the copy source with formatted HTML and selects it, for a real copy and paste.
  prepareCopy(html) {
    const source = document.getElementById('copy-source');
    source.innerHTML = html;
    const range = document.createRange();
    range.selectNodeContents(source);
    const selection = document.getSelection();
    selection.removeAllRanges();
    selection.addRange(range);
  },
};
