// The sidebar: brand, the two streams, the category tree with note counts, and the account footer.
// Renders from `state` into "sidebar" and wires its own listeners; redraws go through render.js.
import { state } from '../state.js';
import { byId } from '../dom.js';
import { viewLifetime } from '../view.js';
import { escapeHtml, escapeAttr } from '../helpers/escape.js';
import { accountAvatar } from '../helpers/avatar.js';
import { icon, googleIcon } from '../helpers/icons.js';
import { REDRAW, render, requestRedraw } from '../redraw.js';
import { closeSearchState } from '../list/search.js';
import { archivedNotes } from '../list/archive.js';
import { actions } from '../actions.js';
import { rootSpaces, childSpaces, countBySpace, countForSpace, UNCATEGORIZED_SPACE_ID } from './spaces.js';
import { colourStyle, spaceIconMarkup } from './appearance.js';
import { addSidebarCategory, addSubcategory } from './category-actions.js';
import { openCategoryContextMenu } from '../dialogs/menus.js';
import { sameItems } from '../helpers/same.js';

const nextSignal = viewLifetime();

const ALL_COLOUR = '#d8d0be';
const ARCHIVE_COLOUR = '#9b9b92';

export const brandHTML = (extra = '') =>
  `<div class="brand${extra}"><span class="brand-mark"><img src="./assets/korvanel.svg" alt=""></span><span class="brand-text"><strong>KORVANEL</strong></span></div>`;

const notes = () => (Array.isArray(state.store?.notes) ? state.store.notes : []);
const spaces = () => (Array.isArray(state.store?.spaces) ? state.store.spaces : []);
const isLive = (note) => note && note.archived !== true && !note.deletedAt;

// One navigation row. `space` is given for category rows; the streams pass their own colour and icon.
export function navButton({ id, name, count, accent, iconHTML, space = null, child = false, toggle = null, add = false }) {
  const classes = ['nav-item'];
  if (state.filter === id) classes.push('active');
  if (child) classes.push('child');
  if (toggle) classes.push('has-toggle');
  if (add) classes.push('has-add');
  const spaceAttribute = space && id !== UNCATEGORIZED_SPACE_ID ? ` data-space-id="${escapeAttr(id)}"` : '';
  const toggleHTML = toggle
    ? `<span class="nav-toggle" role="button" data-toggle-space="${escapeAttr(id)}" title="${toggle.label}" aria-label="${toggle.label}">${icon(toggle.icon)}</span>`
    : '';
  const addHTML = add
    ? `<span class="nav-add-subcategory" role="button" data-sidebar-add-subcategory="${escapeAttr(id)}" title="Добавить подкатегорию" aria-label="Добавить подкатегорию">${icon('plus')}</span>`
    : '';
  return `<button type="button" class="${classes.join(' ')}" data-filter="${escapeAttr(id)}"${spaceAttribute}>` +
    `<span class="swatch" style="${colourStyle('--swatch', accent)}">${iconHTML}</span>` +
    `<span class="nav-text">${escapeHtml(name)}</span>${toggleHTML}${addHTML}<span class="count">${count}</span></button>`;
}

function rootRowHTML(root, children, counts) {
  const collapsed = state.collapsedSpaces[root.id] === true;
  const toggle = children.length === 0 ? null
    : collapsed ? { icon: 'chevron-right', label: 'Развернуть' } : { icon: 'chevron-down', label: 'Свернуть' };
  return navButton({
    id: root.id, name: root.name, count: countForSpace(spaces(), root.id, counts), accent: root.accent,
    iconHTML: spaceIconMarkup(root), space: root, toggle, add: root.id !== UNCATEGORIZED_SPACE_ID,
  });
}

const childRowHTML = (child, counts) => navButton({
  id: child.id, name: child.name, count: counts.get(child.id) || 0, accent: child.accent,
  iconHTML: spaceIconMarkup(child), space: child, child: true,
});

export function renderSpaceTree(root, counts) {
  const children = childSpaces(spaces(), root.id);
  const own = rootRowHTML(root, children, counts);
  if (children.length === 0 || state.collapsedSpaces[root.id] === true) return own;
  return `${own}<div class="nav-children">${children.map((child) => childRowHTML(child, counts)).join('')}</div>`;
}

// A tree of thousands of categories (synced from elsewhere) is drawn a window at a time, as the notes list is:
// the rows in and near the sidebar's view, between two spacers as high as the rows they stand for. Rows have
// fixed heights and one gap between any two (the tree's and the subcategory groups' alike).
const TREE_WINDOW_FROM_ROWS = 300;
const ROOT_ROW_PX = 36;
const CHILD_ROW_PX = 32;
const ROW_GAP_PX = 3;
const WINDOW_MARGIN_PX = 600;
// Where the tree starts in the sidebar's content and how much of it the sidebar shows, as last seen.
const view = { treeTop: 260, top: 0, height: 1000 };
let drawnTree = null;

function treeRows() {
  const rows = [];
  for (const root of rootSpaces(spaces())) {
    const children = childSpaces(spaces(), root.id);
    rows.push({ root, children });
    if (children.length > 0 && state.collapsedSpaces[root.id] !== true) for (const child of children) rows.push({ child });
  }
  return rows;
}

const rowPitch = (row) => (row.root ? ROOT_ROW_PX : CHILD_ROW_PX) + ROW_GAP_PX;
const spacer = (pixels) => (pixels > 0 ? `<div class="nav-tree-spacer" aria-hidden="true" style="height: ${pixels - ROW_GAP_PX}px"></div>` : '');

// The rows of the window around the view; consecutive subcategories share one group, as in the whole tree.
function treeWindowHTML(rows, counts) {
  const from = view.top - view.treeTop - WINDOW_MARGIN_PX;
  const to = view.top - view.treeTop + view.height + WINDOW_MARGIN_PX;
  let offset = 0;
  let before = 0;
  let after = 0;
  const parts = [];
  let group = [];
  const closeGroup = () => {
    if (group.length) parts.push(`<div class="nav-children">${group.join('')}</div>`);
    group = [];
  };
  for (const row of rows) {
    const pitch = rowPitch(row);
    if (offset + pitch < from) before += pitch;
    else if (offset > to) after += pitch;
    else if (row.root) {
      closeGroup();
      parts.push(rootRowHTML(row.root, row.children, counts));
    } else group.push(childRowHTML(row.child, counts));
    offset += pitch;
  }
  closeGroup();
  drawnTree = { from, to };
  return spacer(before) + parts.join('') + spacer(after);
}

function treeHTML(counts) {
  const rows = treeRows();
  if (rows.length < TREE_WINDOW_FROM_ROWS) {
    drawnTree = null;
    return rootSpaces(spaces()).map((root) => renderSpaceTree(root, counts)).join('');
  }
  return treeWindowHTML(rows, counts);
}

function noteView(root) {
  const tree = root.querySelector('.nav-tree');
  if (tree) view.treeTop = tree.getBoundingClientRect().top - root.getBoundingClientRect().top + root.scrollTop;
  view.top = root.scrollTop;
  view.height = root.clientHeight || view.height;
}

// Scrolling a windowed tree draws the rows that come into view once the view nears the window's edge.
function followScroll(root) {
  if (!drawnTree) return;
  noteView(root);
  const near = WINDOW_MARGIN_PX / 2;
  const top = view.top - view.treeTop;
  if (top - near >= drawnTree.from && top + view.height + near <= drawnTree.to) return;
  const tree = root.querySelector('.nav-tree');
  if (tree) tree.innerHTML = treeHTML(noteCounts().bySpace);
}

function footerHTML() {
  const store = state.store || {};
  const user = store.auth?.user && typeof store.auth.user === 'object' ? store.auth.user : {};
  const settings = `<button type="button" class="icon-button" id="settings-open" title="Настройки" aria-label="Настройки">${icon('settings')}</button>`;
  if (String(user.email ?? '') !== '') {
    const expired = store.auth.expired === true;
    const offline = state.offline ? ' <span class="offline-label">Нет сети</span>' : '';
    const reconnect = expired ? '<button type="button" class="small-button" id="google-reconnect">Переподключить</button>' : '';
    return `<div class="sidebar-footer compact"><div class="account-mini">${accountAvatar(user)}<div class="account-meta">` +
      `<strong>${escapeHtml(user.name || 'Google')}${offline}</strong>` +
      `<span>${expired ? 'Нужно переподключить Google' : escapeHtml(user.email)}</span></div></div>${reconnect}` +
      `<div class="footer-actions">${actions.account.storageHTML(store.storageUsage)}${settings}</div></div>`;
  }
  const error = state.authError ? `<div class="setting-help error">${escapeHtml(state.authError)}</div>` : '';
  return `<div class="sidebar-footer compact"><button type="button" class="google-button" id="google-login">${googleIcon()}` +
    `<span>${state.authBusy ? 'Открываю Google...' : 'Войти через Google'}</span></button>${error}` +
    `<div class="footer-actions">${settings}</div></div>`;
}

// The counts of the streams and categories, once per change of the notes (and per minute, as archived notes
// expire with time).
const COUNTS_HOLD_MS = 60000;
let counted = null;

function noteCounts() {
  const list = notes();
  const minute = Math.floor(Date.now() / COUNTS_HOLD_MS);
  if (counted && counted.minute === minute && sameItems(counted.notes, list)) {
    counted.notes = list;
    return counted;
  }
  counted = { notes: list, minute, bySpace: countBySpace(list), live: list.filter(isLive).length, archived: archivedNotes(list).length };
  return counted;
}

export function sidebarHTML() {
  const { bySpace: counts, live, archived } = noteCounts();
  const streams = navButton({ id: 'all', name: 'Все заметки', count: live, accent: ALL_COLOUR, iconHTML: icon('stack') }) +
    navButton({ id: 'archive', name: 'Архив', count: archived, accent: ARCHIVE_COLOUR, iconHTML: icon('archive') });
  const tree = treeHTML(counts);
  return `${brandHTML()}` +
    `<nav class="nav-section" aria-label="Поток"><div class="nav-label">Поток</div>${streams}</nav>` +
    `<nav class="nav-section" aria-label="Категории"><div class="nav-label-row"><span class="nav-label">Категории</span>` +
    `<button type="button" class="nav-edit-categories" id="sidebar-edit-categories" title="Редактировать категории" aria-label="Редактировать категории">${icon('pen')}</button></div>` +
    `<div class="nav-tree">${tree}</div>` +
    `<button type="button" class="sidebar-add-category" id="sidebar-add-category" title="Добавить категорию" aria-label="Добавить категорию">${icon('plus')}<span>Категория</span></button></nav>` +
    footerHTML();
}

function selectFilter(id) {
  const searched = closeSearchState();
  const menuOpen = Boolean(state.categoryContextMenu);
  state.categoryContextMenu = null;
  state.filter = id;
  // The menu lives outside the panes, and the search left behind in the list header: only a full redraw takes
  // them away. The chosen item keeps the focus it had.
  if (menuOpen || searched) {
    render();
    byId('sidebar')?.querySelector(`[data-filter="${CSS.escape(id)}"]`)?.focus({ preventScroll: true });
    return;
  }
  requestRedraw(REDRAW.PANES);
}

export function renderSidebar() {
  const root = byId('sidebar');
  if (!root || !state.store) return;
  const signal = nextSignal();
  noteView(root);
  root.innerHTML = sidebarHTML();
  root.addEventListener('scroll', () => followScroll(root), { signal, passive: true });
  root.addEventListener('click', (event) => {
    const target = event.target;
    const add = target.closest('[data-sidebar-add-subcategory]');
    if (add) {
      event.stopPropagation();
      addSubcategory(add.dataset.sidebarAddSubcategory);
      return;
    }
    const toggle = target.closest('[data-toggle-space]');
    if (toggle) {
      event.stopPropagation();
      const id = toggle.dataset.toggleSpace;
      state.collapsedSpaces = { ...state.collapsedSpaces, [id]: state.collapsedSpaces[id] !== true };
      requestRedraw(REDRAW.SIDEBAR);
      return;
    }
    const item = target.closest('[data-filter]');
    if (item) {
      selectFilter(item.dataset.filter);
      return;
    }
    if (target.closest('#sidebar-add-category')) addSidebarCategory();
    else if (target.closest('#sidebar-edit-categories')) {
      closeSearchState();
      state.categoryEditorOpen = true;
      state.openIconPicker = null;
      render();
    } else if (target.closest('#settings-open')) {
      closeSearchState();
      state.settingsOpen = true;
      state.settingsScrollTop = 0;
      render();
    } else if (target.closest('#google-login')) actions.account.openAuthChoice();
    else if (target.closest('#google-reconnect')) actions.account.signInWithGoogle();
  }, { signal });
  root.addEventListener('contextmenu', (event) => {
    const item = event.target.closest('[data-space-id]');
    if (!item) return;
    event.preventDefault();
    openCategoryContextMenu(item.dataset.spaceId, event.clientX, event.clientY);
  }, { signal });
}
