// Checklist blocks of the editor: their items are edited in place and saved like typed text; a whole checklist
// is inserted or, after the shared confirmation, deleted.
import { state } from '../state.js';
import { byId } from '../dom.js';
import { clock } from '../clock.js';
import { korvanel, adoptStore } from '../page.js';
import { render } from '../redraw.js';
import { toast } from '../helpers/toast.js';
import { failureMessage } from '../helpers/failure.js';
import { icon } from '../helpers/icons.js';
import { selectedNote } from '../list/listing.js';
import { openConfirmDialog } from '../dialogs/confirm.js';
import { deleteChecklistRequest } from '../dialogs/confirm-requests.js';
import { flushEditorSave, scheduleSave, withShownNoteSelected } from './view.js';
import { blocksOfNote, editorShows, removeBlockAndStore, storeBlocks } from '../media/note-blocks.js';
import { blocksWithInserted, checklistInsertPosition } from '../media/positions.js';
import {
  checklistItemsHTML, checklistModel, checklistRow, checklistRowIndex, followChecklistScroll, forgetPendingChecklists,
  insertChecklistItem, removeChecklistItem,
} from './checklist-rows.js';

const SAVE_FAILED = 'Не удалось сохранить заметку';

export function checklistBlockHTML(block, position, archived) {
  const items = block.items?.length ? block.items : [{ done: false, text: '' }];
  const controls = archived
    ? ''
    : `<button type="button" class="checklist-add" data-add-checklist-item>${icon('plus')}<span>Добавить пункт</span></button>` +
      `<button type="button" class="checklist-delete" data-delete-checklist title="Удалить список" aria-label="Удалить список">${icon('trash')}</button>`;
  return (
    `<section class="checklist-block" data-editor-block data-checklist-block data-checklist-block-index="${position}">` +
    `${checklistItemsHTML(items, archived)}${controls}</section>`
  );
}

// Takes the checklists of a new build into their models and keeps the long ones' windows on what is on screen.
export function bindChecklists(root, signal) {
  const lists = [...root.querySelectorAll('#body-blocks .checklist-items')].map(checklistModel);
  forgetPendingChecklists();
  const area = root.querySelector('.editor-content');
  const windowed = lists.filter((model) => model.items.length > model.end - model.start);
  if (!area || windowed.length === 0) return;
  let frame = 0;
  const follow = () => {
    frame = 0;
    for (const model of windowed) if (model.list.isConnected) followChecklistScroll(model, area);
  };
  area.addEventListener('scroll', () => {
    if (frame === 0) frame = globalThis.requestAnimationFrame(follow);
  }, { signal, passive: true });
}

function focusAtEnd(field) {
  if (!field) return;
  field.focus();
  const end = field.value.length;
  field.setSelectionRange?.(end, end);
}

const fieldOf = (row) => row?.querySelector('[data-checklist-input]') ?? null;

// The model and the item of the row an event came from.
function itemOfEvent(event) {
  const row = event.target.closest?.('.checklist-item');
  const list = row?.closest('.checklist-items');
  if (!row || !list) return null;
  const model = checklistModel(list);
  return { row, model, index: checklistRowIndex(model, row) };
}

export function addChecklistItem(event) {
  event.preventDefault();
  const list = event.target.closest('.checklist-block')?.querySelector('.checklist-items');
  if (!list) return;
  const model = checklistModel(list);
  const row = insertChecklistItem(model, model.items.length, { done: false, text: '' });
  scheduleSave();
  globalThis.requestAnimationFrame(() => focusAtEnd(fieldOf(row)));
}

// Enter opens a new item after this one, taking the text after the caret with it; Backspace in an empty item
// removes it and goes on at the end of the one before.
export function handleChecklistKeydown(event) {
  const field = event.target;
  const found = itemOfEvent(event);
  if (!found || found.index < 0 || field.readOnly || event.isComposing || event.ctrlKey || event.altKey || event.metaKey) return;
  const { row, model, index } = found;
  if (event.key === 'Enter' && !event.shiftKey) {
    event.preventDefault();
    const rest = field.value.slice(field.selectionEnd);
    field.value = field.value.slice(0, field.selectionStart);
    const nextField = fieldOf(insertChecklistItem(model, index + 1, { done: false, text: rest }));
    nextField.focus();
    nextField.setSelectionRange(0, 0);
    scheduleSave();
    return;
  }
  if (event.key === 'Backspace' && field.value === '' && index > 0) {
    event.preventDefault();
    removeChecklistItem(model, row);
    focusAtEnd(fieldOf(checklistRow(model, index - 1)));
    scheduleSave();
  }
}

export function handleChecklistToggle(event) {
  const box = event.target;
  box.closest('.checklist-item')?.classList.toggle('done', box.checked);
  scheduleSave();
}

export function handleChecklistBoxClick(event) {
  event.preventDefault();
  const box = event.target.closest('.checklist-item')?.querySelector('[data-checklist-toggle]');
  if (!box || box.disabled) return;
  box.checked = !box.checked;
  box.dispatchEvent(new Event('change', { bubbles: true }));
}

export function deleteChecklistItem(event) {
  event.preventDefault();
  const found = itemOfEvent(event);
  if (!found || found.index < 0) return;
  const { row, model, index } = found;
  removeChecklistItem(model, row);
  if (model.items.length === 0) focusAtEnd(fieldOf(insertChecklistItem(model, 0, { done: false, text: '' })));
  else focusAtEnd(fieldOf(checklistRow(model, Math.min(index, model.items.length - 1))));
  scheduleSave();
}

export function deleteChecklistBlock(event) {
  event.preventDefault();
  event.stopPropagation();
  const position = event.target.closest('[data-checklist-block]')?.dataset.checklistBlockIndex;
  withShownNoteSelected(() => {
    const note = selectedNote(state, clock.now());
    if (!note || position === undefined) return;
    flushEditorSave();
    openConfirmDialog(deleteChecklistRequest(position, note.id));
  });
}

export async function deleteSelectedChecklistNow(position) {
  const note = selectedNote(state, clock.now());
  const element = [...document.querySelectorAll('#body-blocks > [data-checklist-block]')].find(
    (section) => section.dataset.checklistBlockIndex === String(position),
  );
  if (!note || !element || !editorShows(note.id)) {
    render();
    return;
  }
  try {
    await removeBlockAndStore(note.id, element);
    try {
      adoptStore(state, await korvanel().syncNow({ forceFullPull: false }));
    } catch {
      // Offline or signed out: the page keeps the store it has.
    }
  } catch (error) {
    toast(failureMessage(error, SAVE_FAILED));
  }
  render();
}

export async function insertChecklistBlock() {
  const note = selectedNote(state, clock.now());
  if (!note) return;
  flushEditorSave();
  const blocks = blocksOfNote(note.id);
  if (!blocks) return;
  const checklist = { type: 'checklist', items: [{ done: false, text: '' }] };
  try {
    await storeBlocks(note.id, blocksWithInserted(blocks, checklistInsertPosition(blocks), [checklist]));
  } catch (error) {
    toast(failureMessage(error, SAVE_FAILED));
    return;
  }
  render();
  globalThis.requestAnimationFrame(() => {
    const fields = byId('body-blocks')?.querySelectorAll('[data-checklist-input]');
    focusAtEnd(fields?.[fields.length - 1]);
  });
}
