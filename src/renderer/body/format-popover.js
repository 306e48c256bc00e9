// The floating popover with the format buttons next to a text selection, and applying a format to the selection.
// A view module: the editor mounts it and hands it its root, the workspace state and its callbacks.
import { textFormatColors } from './colors.js';
import { isRichTextBlock, richTextFromEditor } from './editor-dom.js';
import { applyRichTextFormat, clearRichTextFormat, serializeRichText } from './rich-text.js';
import { escapeAttr, renderRichEditorHtml } from './segments.js';
import { richEditorRange, richSelectionClientRects, setRichEditorSelection } from './selection.js';

export const POPOVER_ID = 'text-format-popover';
const VISIBLE = 'visible';
const EDGE = 12;
const GAP = 8;
const FALLBACK_WIDTH = 260;
const FALLBACK_HEIGHT = 36;
const HEX_COLOR = /^#[0-9a-fA-F]{3,8}$/;

const FORMAT_BUTTONS = [
  { format: 'bold', label: 'B', title: 'Жирный' },
  { format: 'italic', label: '<i>I</i>', title: 'Курсив' },
  { format: 'underline', label: 'U', title: 'Подчёркнутый' },
];

function button(attributes, title, content, className = '') {
  const classAttribute = className ? ` class="${className}"` : '';
  return `<button type="button"${classAttribute} ${attributes} title="${escapeAttr(title)}" aria-label="${escapeAttr(title)}">${content}</button>`;
}

// The popover's HTML. `icon(name)` draws the clear button's "x" (the workspace's icon set).
export function renderTextFormatPopover({ colors = textFormatColors(), icon = globalThis.icon } = {}) {
  const formats = FORMAT_BUTTONS.map((item) => button(`data-text-format="${item.format}"`, item.title, item.label));
  const swatches = colors.map((color) => {
    // Only a colour value reaches the style attribute.
    const style = HEX_COLOR.test(color.value) ? ` style="--format-color: ${color.value}"` : '';
    return button(`data-text-color="${escapeAttr(color.id)}"${style}`, color.label, '<span></span>', 'text-format-color');
  });
  const clear = button('data-text-format="clear"', 'Убрать формат', typeof icon === 'function' ? icon('x') : '×');
  const divider = '<span class="text-format-divider" aria-hidden="true"></span>';
  return `<div id="${POPOVER_ID}" class="text-format-popover" role="toolbar" aria-label="Форматирование текста">`
    + `${formats.join('')}${divider}${swatches.join('')}${divider}${clear}</div>`;
}

// Every button keeps the text selection (its press does nothing by default) and applies its format on click.
export function bindTextFormatPopover(popover, onFormat, signal) {
  for (const element of popover.querySelectorAll('button')) {
    element.addEventListener('mousedown', (event) => event.preventDefault(), { signal });
    element.addEventListener('click', (event) => {
      event.preventDefault();
      const color = element.getAttribute('data-text-color');
      if (color !== null) onFormat('color', color);
      else onFormat(element.getAttribute('data-text-format'));
    }, { signal });
  }
}

// Where the popover goes for a selection: `rect` spans its first line's top to its last line's bottom, centred on
// the last line (where a drag ends). The popover opens above the selection, where it hides neither the selected
// text nor the line the user reads next, and below it when the box has no room above; it stays 12 pixels inside
// `bounds` (the editor panel within the window; `left` and `top` default to 0).
export function popoverPosition(rect, size, bounds) {
  const width = size.width || FALLBACK_WIDTH;
  const height = size.height || FALLBACK_HEIGHT;
  const { left: boxLeft = 0, top: boxTop = 0 } = bounds;
  const centre = rect.left + rect.width / 2;
  const left = Math.max(boxLeft + EDGE, Math.min(centre - width / 2, boxLeft + bounds.width - EDGE - width));
  let top = rect.top - GAP - height;
  if (top < boxTop + EDGE) top = Math.min(rect.bottom + GAP, boxTop + bounds.height - EDGE - height);
  return { left: Math.round(left), top: Math.round(Math.max(boxTop + EDGE, top)) };
}

// The part of the window that the popover's panel covers, or the window.
function popoverBounds(popover, view) {
  const panel = popover.closest('.editor-panel');
  const box = panel ? panel.getBoundingClientRect() : { left: 0, top: 0, right: view.innerWidth, bottom: view.innerHeight };
  const left = Math.max(0, box.left);
  const top = Math.max(0, box.top);
  return { left, top, width: Math.min(view.innerWidth, box.right) - left, height: Math.min(view.innerHeight, box.bottom) - top };
}

// The text block that format commands act on: the focused block with a selection, or the remembered one.
export function selectedBodyInput(state, document) {
  const active = document.activeElement;
  const remembered = state.lastRichTextSelection;
  if (!isRichTextBlock(active)) return remembered && remembered.input.isConnected ? remembered.input : null;
  const live = richEditorRange(active);
  if (live && live.end > live.start) return active;
  return remembered && remembered.input === active ? active : null;
}

export function selectionOfInput(state, input) {
  const live = richEditorRange(input);
  if (live && live.end > live.start) return live;
  const remembered = state.lastRichTextSelection;
  if (remembered && remembered.input === input) return { start: remembered.start, end: remembered.end };
  return live;
}

export function hideTextFormatPopover(document) {
  const popover = document.getElementById(POPOVER_ID);
  if (popover) popover.classList.remove(VISIBLE);
}

export function updateTextFormatPopover(state, document) {
  const popover = document.getElementById(POPOVER_ID);
  const input = popover ? selectedBodyInput(state, document) : null;
  const range = input ? selectionOfInput(state, input) : null;
  const lines = range && range.end > range.start ? richSelectionClientRects(input, range.start, range.end) : [];
  if (lines.length === 0) {
    hideTextFormatPopover(document);
    return;
  }
  // Measured while shown but not seen, in the corner where it cannot widen the page.
  popover.style.visibility = 'hidden';
  popover.style.left = '0px';
  popover.style.top = '0px';
  popover.classList.add(VISIBLE);
  const view = document.defaultView;
  const box = popover.getBoundingClientRect();
  const last = lines[lines.length - 1];
  const rect = { left: last.left, width: last.width, top: lines[0].top, bottom: last.bottom };
  const place = popoverPosition(rect, box, popoverBounds(popover, view));
  popover.style.left = `${place.left}px`;
  popover.style.top = `${place.top}px`;
  popover.style.visibility = '';
}

// Applies "bold", "italic", "underline", "color" (with a colour id) or "clear" to the selection of the block that
// commands act on, redraws the block, selects the same text again and asks for a save.
export function applyTextFormat(state, document, type, color, { scheduleSave } = {}) {
  const input = selectedBodyInput(state, document);
  const range = input ? selectionOfInput(state, input) : null;
  if (!range || range.end <= range.start) return false;
  const model = richTextFromEditor(input);
  const next = type === 'clear'
    ? clearRichTextFormat(model, range.start, range.end)
    : applyRichTextFormat(model, range.start, range.end, type, color);
  input.innerHTML = renderRichEditorHtml(next);
  input.setAttribute('data-body-raw', serializeRichText(next));
  input.focus({ preventScroll: true });
  setRichEditorSelection(input, range.start, range.end);
  state.lastRichTextSelection = { input, start: range.start, end: range.end };
  updateTextFormatPopover(state, document);
  if (typeof scheduleSave === 'function') scheduleSave();
  return true;
}

