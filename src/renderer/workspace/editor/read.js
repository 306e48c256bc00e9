// Reading the editor back: its blocks as body blocks, and the body they write.
import { bodyFromBlocks, updateRichTextRawValue } from './body.js';
import { checklistItemsOf } from './checklist-rows.js';

// Typing only marks a text block as changed: reading a long block back into markup costs time proportional to
// its length, so it is done once when the block is read (a save, a flush), not at every keystroke. The mark is
// no attribute: changing one on the block would have the engine look at the style of its whole content.
const changedBlocks = new WeakSet();

export function markTextBlockChanged(element) {
  changedBlocks.add(element);
}

export function textBlockRawValue(element) {
  if (!element) return '';
  if (changedBlocks.has(element)) {
    updateRichTextRawValue(element);
    changedBlocks.delete(element);
  }
  if (element.dataset?.bodyRaw !== undefined) return element.dataset.bodyRaw;
  return typeof element.value === 'string' ? element.value : '';
}

// A checklist's items from its model, with what its drawn rows hold: a long checklist draws only some of them.
function checklistItems(section) {
  const list = section.querySelector('.checklist-items');
  return list ? checklistItemsOf(list) : [];
}

export function currentEditorBlocks(root = document) {
  const container = root.querySelector('#body-blocks');
  if (!container) return [];
  return [...container.querySelectorAll(':scope > [data-editor-block]')].map((element) => {
    if (element.hasAttribute('data-body-image')) return { type: 'image', id: element.dataset.bodyImage };
    if (element.hasAttribute('data-body-file')) return { type: 'file', id: element.dataset.bodyFile, name: element.dataset.bodyFileName || 'Файл' };
    if (element.hasAttribute('data-checklist-block')) return { type: 'checklist', items: checklistItems(element) };
    return { type: 'text', value: textBlockRawValue(element.querySelector('[data-body-text]')) };
  });
}

export const collectBodyBlocks = (root = document) => bodyFromBlocks(currentEditorBlocks(root));
