// Category queries over a category list: the two-level tree, note counts, paths and the option lists.
//
// The list normally arrives normalised (one nesting level, unique ids), but synced settings can carry
// anything until then, so every query here judges parents itself: a category counts as a subcategory only
// when its parent exists, is not itself, is not "uncategorized" and is a root of the list as given. Any
// other category (a missing parent, a cycle, a chain of parents) is shown as a root, so each category
// appears exactly once and no walk can loop.
import { escapeHtml, escapeAttr } from '../helpers/escape.js';

export const UNCATEGORIZED_SPACE_ID = 'uncategorized';
export const PATH_SEPARATOR = ' / ';

function textOf(value) {
  return typeof value === 'string' ? value : value === null || value === undefined ? '' : String(value);
}

function listOf(spaces) {
  return Array.isArray(spaces) ? spaces.filter((space) => space && typeof space === 'object') : [];
}

// id -> the parent a query honours ("" for a root), and the tree it gives. The first record of an id wins, as
// normalisation keeps it. Built once per list and kept while the list lives: a redraw asks many questions of the
// same list (a sidebar one or two per category), and each store answer brings a list of its own, so a change of
// the categories is always a new list. The lists handed out are copies, so no caller can change the index.
const indexes = new WeakMap();

function buildIndex(spaces) {
  const first = new Map();
  for (const space of listOf(spaces)) {
    const id = textOf(space.id);
    if (id !== '' && !first.has(id)) first.set(id, space);
  }
  const parents = new Map();
  const roots = [];
  const children = new Map();
  for (const [id, space] of first) {
    const parentId = textOf(space.parentId);
    const parent = first.get(parentId);
    const nested = id !== UNCATEGORIZED_SPACE_ID && parentId !== '' && parentId !== id &&
      parentId !== UNCATEGORIZED_SPACE_ID && parent !== undefined && textOf(parent.parentId) === '';
    parents.set(id, nested ? parentId : '');
    if (!nested) roots.push(space);
    else if (children.has(parentId)) children.get(parentId).push(space);
    else children.set(parentId, [space]);
  }
  return { first, parents, roots, children };
}

function parentIndex(spaces) {
  if (spaces === null || typeof spaces !== 'object') return buildIndex(spaces);
  let index = indexes.get(spaces);
  if (index === undefined) {
    index = buildIndex(spaces);
    indexes.set(spaces, index);
  }
  return index;
}

function uniqueSpaces(spaces) {
  return [...parentIndex(spaces).first.values()];
}

export function spaceById(spaces, id) {
  return parentIndex(spaces).first.get(textOf(id)) || null;
}

// The parent a category is shown under, "" for a root (see the file's head).
export function parentIdOf(spaces, id) {
  return parentIndex(spaces).parents.get(textOf(id)) || '';
}

export function rootSpaces(spaces) {
  return parentIndex(spaces).roots.slice();
}

export function childSpaces(spaces, parentId) {
  const id = textOf(parentId);
  if (id === '') return [];
  return (parentIndex(spaces).children.get(id) ?? []).slice();
}

// The category and its subcategories: what a deletion removes.
export function descendantSpaceIds(spaces, id) {
  const own = textOf(id);
  return new Set([own, ...childSpaces(spaces, own).map((space) => textOf(space.id))]);
}

// The ids whose notes a sidebar selection shows; an unknown id gives itself.
export function visibleSpaceIds(spaces, id) {
  const own = textOf(id);
  if (!spaceById(spaces, own) || parentIdOf(spaces, own) !== '') return new Set([own]);
  return descendantSpaceIds(spaces, own);
}

export function isLiveNote(note) {
  return Boolean(note) && note.archived !== true && !note.deletedAt;
}

export function countBySpace(notes) {
  const counts = new Map();
  for (const note of Array.isArray(notes) ? notes : []) {
    if (!isLiveNote(note)) continue;
    const id = textOf(note.spaceId);
    counts.set(id, (counts.get(id) || 0) + 1);
  }
  return counts;
}

export function countForSpace(spaces, id, counts) {
  let total = 0;
  for (const visible of visibleSpaceIds(spaces, id)) total += counts.get(visible) || 0;
  return total;
}

export function spacePathName(spaces, id) {
  const { first, parents } = parentIndex(spaces);
  const space = first.get(textOf(id));
  if (!space) return '';
  const parent = first.get(parents.get(textOf(space.id)));
  return parent ? `${textOf(parent.name)}${PATH_SEPARATOR}${textOf(space.name)}` : textOf(space.name);
}

function optionHTML(value, label, selectedId) {
  const selected = value === selectedId ? ' selected' : '';
  return `<option value="${escapeAttr(value)}"${selected}>${escapeHtml(label)}</option>`;
}

// OPTION elements per root in store order, each root followed by its subcategories, less the excluded ids.
export function categoryOptionsHTML(spaces, selectedId, excludedIds = []) {
  const excluded = new Set([...(excludedIds || [])].map(textOf));
  const selected = textOf(selectedId);
  const parts = [];
  for (const root of rootSpaces(spaces)) {
    const rootId = textOf(root.id);
    if (excluded.has(rootId)) continue;
    parts.push(optionHTML(rootId, textOf(root.name), selected));
    for (const child of childSpaces(spaces, rootId)) {
      const childId = textOf(child.id);
      if (excluded.has(childId)) continue;
      parts.push(optionHTML(childId, `${textOf(root.name)}${PATH_SEPARATOR}${textOf(child.name)}`, selected));
    }
  }
  return parts.join('');
}

// The choices of a category's location: a category with subcategories can only stay a root; otherwise any
// root but "uncategorized", the category itself and its own subcategories may become its parent.
export function categoryParentOptionsHTML(spaces, selectedParentId, editedId) {
  const edited = textOf(editedId);
  const selected = textOf(selectedParentId);
  const none = optionHTML('', 'Без родителя', selected);
  if (edited !== '' && childSpaces(spaces, edited).length > 0) return none;
  const blocked = descendantSpaceIds(spaces, edited);
  const roots = rootSpaces(spaces).filter((space) => {
    const id = textOf(space.id);
    return id !== UNCATEGORIZED_SPACE_ID && !blocked.has(id);
  });
  return none + roots.map((space) => optionHTML(textOf(space.id), textOf(space.name), selected)).join('');
}

// Where the notes of removed categories go by default: the first remaining category in option order.
export function firstMoveTargetForDelete(spaces, removedIds) {
  const removed = new Set([...(removedIds || [])].map(textOf));
  for (const root of rootSpaces(spaces)) {
    const rootId = textOf(root.id);
    if (!removed.has(rootId)) return rootId;
    const child = childSpaces(spaces, rootId).find((space) => !removed.has(textOf(space.id)));
    if (child) return textOf(child.id);
  }
  return UNCATEGORIZED_SPACE_ID;
}

export { uniqueSpaces };
