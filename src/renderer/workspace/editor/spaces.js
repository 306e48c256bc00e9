// The category choices of the editor's selector: roots in store order, each followed by its subcategories.
import { escapeAttr, escapeHtml } from '../helpers/escape.js';

export function spaceOptionsHTML(spaces, selectedId) {
  const list = Array.isArray(spaces) ? spaces : [];
  const option = (space, label) =>
    `<option value="${escapeAttr(space.id)}"${space.id === selectedId ? ' selected' : ''}>${escapeHtml(label)}</option>`;
  // The subcategories grouped in one pass: thousands of synced categories must not cost a pass per root.
  const children = new Map();
  for (const space of list) {
    if (!space.parentId) continue;
    if (children.has(space.parentId)) children.get(space.parentId).push(space);
    else children.set(space.parentId, [space]);
  }
  const html = [];
  for (const root of list.filter((space) => !space.parentId)) {
    html.push(option(root, root.name));
    for (const child of children.get(root.id) ?? []) html.push(option(child, `${root.name} / ${child.name}`));
  }
  return html.join('');
}
