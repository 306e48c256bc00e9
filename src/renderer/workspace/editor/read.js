// Reading the editor back: its blocks as body blocks, and the body they write.
import { bodyFromBlocks } from './body.js';

export function textBlockRawValue(element) {
  if (!element) return '';
  if (element.dataset?.bodyRaw !== undefined) return element.dataset.bodyRaw;
  return typeof element.value === 'string' ? element.value : '';
}

function checklistItems(section) {
  return [...section.querySelectorAll('.checklist-item')].map((row) => ({
    done: Boolean(row.querySelector('[data-checklist-toggle]')?.checked),
    text: row.querySelector('[data-checklist-input]')?.value ?? '',
  }));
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
