// Where the editor's media, checklists, actions menu, selection popover and insert buttons plug in. Each
// entry has a plain default that keeps the block's data, so saving never drops what a view does not draw.
import { escapeAttr, escapeHtml } from '../helpers/escape.js';

const imageBlockHTML = (block, position, archived) =>
  `<figure class="image-block" data-editor-block data-body-image="${escapeAttr(block.id)}" data-block-index="${position}"${archived ? ' data-archived' : ''}></figure>`;

const fileBlockHTML = (block) =>
  `<div class="file-block" data-editor-block data-body-file="${escapeAttr(block.id)}" data-body-file-name="${escapeAttr(block.name || 'Файл')}">` +
  `<span class="file-block-name">${escapeHtml(block.name || 'Файл')}</span></div>`;

function checklistBlockHTML(block, position, archived) {
  const items = block.items?.length ? block.items : [{ done: false, text: '' }];
  const rows = items
    .map(
      (item) =>
        `<div class="checklist-item${item.done ? ' done' : ''}"><input type="checkbox" data-checklist-toggle aria-label="Выполнено"${item.done ? ' checked' : ''}${archived ? ' disabled' : ''}>` +
        '<span class="checklist-box" aria-hidden="true"></span>' +
        `<input class="checklist-input" data-checklist-input value="${escapeAttr(item.text)}" placeholder="Пункт списка"${archived ? ' readonly' : ''}></div>`,
    )
    .join('');
  return `<section class="checklist-block" data-editor-block data-checklist-block data-checklist-block-index="${position}"><div class="checklist-items">${rows}</div></section>`;
}

export const editorExtensions = {
  imageBlockHTML,
  fileBlockHTML,
  checklistBlockHTML,
  // The actions menu of a live note (its disclosure element and popover).
  actionMenuHTML: () => '',
  // The format popover over a text selection.
  formatPopoverHTML: () => '',
  // Wires what the extensions drew: (editorRoot, { signal, note, archived, scheduleSave }).
  bind: () => {},
  insertImage: () => {},
  insertChecklist: () => {},
  copyText: () => {},
  reminderDone: () => {},
  confirmPermanentDelete: () => {},
  formatReminderDate: null,
};
