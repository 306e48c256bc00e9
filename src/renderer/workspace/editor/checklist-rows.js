// The rows of a checklist block. A checklist keeps its items in a model of its own; only a window of rows around
// what is on screen is drawn, the list's padding standing for the rows before and after it, and the window moves as
// the editor scrolls. So a checklist of a hundred thousand items is drawn, read and saved in time that grows with
// the rows on screen (and, for the body text, with its items), never with the layout of every row.
//
// The drawn rows are the truth for their items (they hold what is typed); the model holds every other item. The
// i-th drawn row is item `start + i`: every change of the rows changes the model in the same step.
import { escapeAttr } from '../helpers/escape.js';

// A window this long is drawn around what is on screen; it moves once the view comes within the margin of its
// ends. Checklists up to the window's length are drawn whole.
export const CHECKLIST_WINDOW_ROWS = 240;
const WINDOW_MARGIN_ROWS = 30;
// The distance of two rows (the row height and the list's gap), until it is measured on drawn rows.
const DEFAULT_ROW_PITCH_PX = 40;

const models = new WeakMap();
// Items of the checklists of the build being drawn, by their number in the build; taken by the rows' section when
// it is first used, and dropped at the next build.
let pendingItems = new Map();
let pendingNumber = 0;

export function itemRowHTML(item, archived) {
  return (
    `<div class="checklist-item${item.done ? ' done' : ''}">` +
    `<input type="checkbox" data-checklist-toggle aria-label="Выполнено"${item.done ? ' checked' : ''}${archived ? ' disabled' : ''}>` +
    // The box's check and the delete button's bin are drawn by the style sheet: one image for every row.
    '<span class="checklist-box" aria-hidden="true"></span>' +
    `<input class="checklist-input" data-checklist-input value="${escapeAttr(item.text ?? '')}" placeholder="Пункт списка"${archived ? ' readonly' : ''}>` +
    (archived
      ? ''
      : '<button type="button" class="checklist-item-delete" data-delete-checklist-item title="Удалить пункт" aria-label="Удалить пункт"></button>') +
    '</div>'
  );
}

// The list of a checklist's rows as first drawn: the first window, and room for the items after it.
export function checklistItemsHTML(items, archived) {
  pendingNumber += 1;
  pendingItems.set(pendingNumber, { items: items.map((item) => ({ done: item.done === true, text: String(item.text ?? '') })), archived });
  const end = Math.min(items.length, CHECKLIST_WINDOW_ROWS);
  return (
    `<div class="checklist-items" data-checklist-model="${pendingNumber}"${room(items.length - end)}>` +
    `${items.slice(0, end).map((item) => itemRowHTML(item, archived)).join('')}</div>`
  );
}

// Called when the editor is built: the items of checklists drawn before it are no longer wanted.
export function forgetPendingChecklists() {
  pendingItems = new Map();
}

const rowField = (row) => row.querySelector('[data-checklist-input]');
const rowToggle = (row) => row.querySelector('[data-checklist-toggle]');
const readRow = (row) => ({ done: Boolean(rowToggle(row)?.checked), text: rowField(row)?.value ?? '' });

const drawnRows = (list) => [...list.children];

// The padding that stands for rows not drawn after the window (the list's gap stands for the gap beside them).
const roomFor = (rows, pitch) => (rows > 0 ? rows * pitch : 0);
const room = (rows) => (rows > 0 ? ` style="padding-bottom: ${roomFor(rows, DEFAULT_ROW_PITCH_PX)}px"` : '');

// The model of the list of a checklist's rows (`.checklist-items`), made on first use: from the items it was drawn
// with, else from its rows (a list drawn by other means).
export function checklistModel(list) {
  let model = models.get(list);
  if (model) return model;
  const pending = pendingItems.get(Number(list.dataset.checklistModel));
  pendingItems.delete(Number(list.dataset.checklistModel));
  const rows = drawnRows(list);
  const items = pending ? pending.items : rows.map(readRow);
  const archived = pending ? pending.archived : rows.some((row) => rowField(row)?.readOnly);
  model = { list, items, archived, start: 0, end: rows.length, pitch: DEFAULT_ROW_PITCH_PX };
  models.set(list, model);
  return model;
}

// What the drawn rows hold goes into the model.
function takeDrawnRows(model) {
  drawnRows(model.list).forEach((row, index) => {
    model.items[model.start + index] = readRow(row);
  });
}

export function checklistItemsOf(list) {
  const model = checklistModel(list);
  takeDrawnRows(model);
  return model.items.map((item) => ({ ...item }));
}

function updateRoom(model) {
  model.list.style.paddingTop = `${roomFor(model.start, model.pitch)}px`;
  model.list.style.paddingBottom = `${roomFor(model.items.length - model.end, model.pitch)}px`;
}

function rowsFromHTML(html) {
  const template = document.createElement('template');
  template.innerHTML = html;
  return [...template.content.children];
}

const rowsHTML = (model, from, to) => model.items.slice(from, to).map((item) => itemRowHTML(item, model.archived)).join('');

// Draws the rows from `start` to `end` (excluded): rows that stay keep their elements (and the focus).
function drawWindow(model, start, end) {
  takeDrawnRows(model);
  const rows = drawnRows(model.list);
  if (end <= model.start || start >= model.end) {
    model.list.replaceChildren(...rowsFromHTML(rowsHTML(model, start, end)));
  } else {
    rows.slice(0, Math.max(0, start - model.start)).forEach((row) => row.remove());
    rows.slice(Math.max(0, end - model.start)).forEach((row) => row.remove());
    if (start < model.start) model.list.prepend(...rowsFromHTML(rowsHTML(model, start, model.start)));
    if (end > model.end) model.list.append(...rowsFromHTML(rowsHTML(model, model.end, end)));
  }
  model.start = start;
  model.end = end;
  updateRoom(model);
}

function windowAround(model, from, to) {
  const count = model.items.length;
  const spare = Math.max(0, CHECKLIST_WINDOW_ROWS - (to - from));
  const start = Math.max(0, Math.min(from - Math.floor(spare / 2), count - CHECKLIST_WINDOW_ROWS));
  return [start, Math.min(count, start + Math.max(CHECKLIST_WINDOW_ROWS, to - from))];
}

// The row of item `index`, drawn first when it is not.
export function checklistRow(model, index) {
  if (index < 0 || index >= model.items.length) return null;
  if (index < model.start || index >= model.end) drawWindow(model, ...windowAround(model, index, index + 1));
  return drawnRows(model.list)[index - model.start] ?? null;
}

export function checklistRowIndex(model, row) {
  const index = drawnRows(model.list).indexOf(row);
  return index < 0 ? -1 : model.start + index;
}

// A new row for a new item at `index`, drawn in place when it falls in or next to the window (else the window
// moves to it); answers the row.
export function insertChecklistItem(model, index, item) {
  takeDrawnRows(model);
  model.items.splice(index, 0, { done: item.done === true, text: String(item.text ?? '') });
  if (index >= model.start && index <= model.end) {
    const [row] = rowsFromHTML(itemRowHTML(model.items[index], model.archived));
    const next = drawnRows(model.list)[index - model.start];
    if (next) next.before(row);
    else model.list.append(row);
    model.end += 1;
    updateRoom(model);
    return row;
  }
  if (index < model.start) {
    model.start += 1;
    model.end += 1;
  }
  return checklistRow(model, index);
}

export function removeChecklistItem(model, row) {
  const index = checklistRowIndex(model, row);
  if (index < 0) return;
  takeDrawnRows(model);
  model.items.splice(index, 1);
  row.remove();
  model.end -= 1;
  updateRoom(model);
}

// The window follows the editor's scroll: the rows on screen and a margin on both sides stay drawn.
export function followChecklistScroll(model, area) {
  const count = model.items.length;
  if (count <= CHECKLIST_WINDOW_ROWS && model.start === 0 && model.end === count) return;
  measurePitch(model);
  const view = area.getBoundingClientRect();
  const top = model.list.getBoundingClientRect().top;
  const from = Math.max(0, Math.min(count, Math.floor((view.top - top) / model.pitch)));
  const to = Math.max(from, Math.min(count, Math.ceil((view.bottom - top) / model.pitch)));
  const covered = (from >= model.start + WINDOW_MARGIN_ROWS || model.start === 0) && (to <= model.end - WINDOW_MARGIN_ROWS || model.end === count);
  if (covered) return;
  drawWindow(model, ...windowAround(model, from, to));
}

// Two drawn rows tell the distance of every two rows; it is measured once per checklist.
function measurePitch(model) {
  if (model.measured) return;
  const [first, second] = drawnRows(model.list);
  if (!first || !second) return;
  const pitch = second.offsetTop - first.offsetTop;
  if (pitch <= 0) return;
  model.measured = true;
  if (pitch === model.pitch) return;
  model.pitch = pitch;
  updateRoom(model);
}
