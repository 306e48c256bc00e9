// Checklist blocks of the editor: their items are edited in place and saved like typed text; a whole checklist
// is inserted or, after the shared confirmation, deleted.
import { state } from '../state.js';
import { byId } from '../dom.js';
import { clock } from '../clock.js';
import { korvanel, adoptStore } from '../page.js';
import { render } from '../redraw.js';
import { toast } from '../helpers/toast.js';
import { failureMessage } from '../helpers/failure.js';
import { escapeAttr } from '../helpers/escape.js';
import { icon } from '../helpers/icons.js';
import { selectedNote } from '../list/listing.js';
import { openConfirmDialog } from '../dialogs/confirm.js';
import { deleteChecklistRequest } from '../dialogs/confirm-requests.js';
import { flushEditorSave, scheduleSave, withShownNoteSelected } from './view.js';
import { blocksOfNote, editorShows, removeBlockAndStore, storeBlocks } from '../media/note-blocks.js';
import { blocksWithInserted, checklistInsertPosition } from '../media/positions.js';

const SAVE_FAILED = 'Не удалось сохранить заметку';

function itemHTML(item, archived) {
  return (
    `<div class="checklist-item${item.done ? ' done' : ''}">` +
    `<input type="checkbox" data-checklist-toggle aria-label="Выполнено"${item.done ? ' checked' : ''}${archived ? ' disabled' : ''}>` +
    `<span class="checklist-box" aria-hidden="true">${icon('check')}</span>` +
    `<input class="checklist-input" data-checklist-input value="${escapeAttr(item.text ?? '')}" placeholder="Пункт списка"${archived ? ' readonly' : ''}>` +
    (archived
      ? ''
      : `<button type="button" class="checklist-item-delete" data-delete-checklist-item title="Удалить пункт" aria-label="Удалить пункт">${icon('trash')}</button>`) +
    '</div>'
  );
}

export function checklistBlockHTML(block, position, archived) {
  const items = block.items?.length ? block.items : [{ done: false, text: '' }];
  const controls = archived
    ? ''
    : `<button type="button" class="checklist-add" data-add-checklist-item>${icon('plus')}<span>Добавить пункт</span></button>` +
      `<button type="button" class="checklist-delete" data-delete-checklist title="Удалить список" aria-label="Удалить список">${icon('trash')}</button>`;
  return (
    `<section class="checklist-block" data-editor-block data-checklist-block data-checklist-block-index="${position}">` +
    `<div class="checklist-items">${items.map((item) => itemHTML(item, archived)).join('')}</div>${controls}</section>`
  );
}

function focusAtEnd(field) {
  if (!field) return;
  field.focus();
  const end = field.value.length;
  field.setSelectionRange?.(end, end);
}

function newItemRow(text) {
  const template = document.createElement('template');
  template.innerHTML = itemHTML({ done: false, text }, false);
  return template.content.firstElementChild;
}

function appendEmptyItem(list) {
  const row = newItemRow('');
  list.append(row);
  return row;
}

export function addChecklistItem(event) {
  event.preventDefault();
  const list = event.target.closest('.checklist-block')?.querySelector('.checklist-items');
  if (!list) return;
  const row = appendEmptyItem(list);
  scheduleSave();
  globalThis.requestAnimationFrame(() => focusAtEnd(row.querySelector('[data-checklist-input]')));
}

// Enter opens a new item after this one, taking the text after the caret with it; Backspace in an empty item
// removes it and goes on at the end of the one before.
export function handleChecklistKeydown(event) {
  const field = event.target;
  const row = field.closest?.('.checklist-item');
  if (!row || field.readOnly || event.isComposing || event.ctrlKey || event.altKey || event.metaKey) return;
  if (event.key === 'Enter' && !event.shiftKey) {
    event.preventDefault();
    const rest = field.value.slice(field.selectionEnd);
    field.value = field.value.slice(0, field.selectionStart);
    const next = newItemRow(rest);
    row.after(next);
    const nextField = next.querySelector('[data-checklist-input]');
    nextField.focus();
    nextField.setSelectionRange(0, 0);
    scheduleSave();
    return;
  }
  const previous = row.previousElementSibling?.querySelector('[data-checklist-input]');
  if (event.key === 'Backspace' && field.value === '' && previous) {
    event.preventDefault();
    row.remove();
    focusAtEnd(previous);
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
  const row = event.target.closest('.checklist-item');
  const list = row?.closest('.checklist-items');
  if (!row || !list) return;
  const next = row.nextElementSibling?.querySelector('[data-checklist-input]') || row.previousElementSibling?.querySelector('[data-checklist-input]');
  row.remove();
  if (!list.querySelector('.checklist-item')) focusAtEnd(appendEmptyItem(list).querySelector('[data-checklist-input]'));
  else focusAtEnd(next);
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
