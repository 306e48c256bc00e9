// The category choices of the editor's selector: roots in store order, each followed by its subcategories.
import { escapeAttr, escapeHtml } from '../helpers/escape.js';

export function spaceOptionsHTML(spaces, selectedId) {
  const list = Array.isArray(spaces) ? spaces : [];
  const option = (space, label) =>
    `<option value="${escapeAttr(space.id)}"${space.id === selectedId ? ' selected' : ''}>${escapeHtml(label)}</option>`;
  const html = [];
  for (const root of list.filter((space) => !space.parentId)) {
    html.push(option(root, root.name));
    for (const child of list.filter((space) => space.parentId === root.id)) html.push(option(child, `${root.name} / ${child.name}`));
  }
  return html.join('');
}
