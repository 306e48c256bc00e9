// A sidebar of thousands of categories draws the rows near its view between spacers as high as the rest; a
// small one draws every row.
import { installKorvanel } from './support/fake-page.mjs';
import assert from 'node:assert/strict';
import { test } from 'node:test';
import '../../../src/renderer/icons.js';

import { state } from '../../../src/renderer/workspace/state.js';
import { setupRoots } from '../../../src/renderer/workspace/dom.js';
import { sidebarHTML } from '../../../src/renderer/workspace/sidebar/sidebar.js';

globalThis.icon = globalThis.window.icon;
setupRoots(document);
installKorvanel();

const space = (id, parentId = '') => ({ id, name: `Категория ${id}`, accent: '#9b9b92', icon: 'folder', parentId });
const drawnRows = (html) => [...html.matchAll(/class="nav-item[^"]*" data-filter="([^"]+)"/g)].map((m) => m[1]).filter((id) => id !== 'all' && id !== 'archive');
const spacers = (html) => [...html.matchAll(/class="nav-tree-spacer" aria-hidden="true" style="height: (\d+)px"/g)].map((m) => Number(m[1]));

test('10,000 categories: the rows in view are drawn, a spacer stands for the others at their height', () => {
  const spaces = [];
  for (let root = 0; root < 100; root += 1) {
    spaces.push(space(`r${root}`));
    for (let child = 0; child < 99; child += 1) spaces.push(space(`r${root}-${child}`, `r${root}`));
  }
  state.collapsedSpaces = {};
  state.store = { spaces, notes: [] };
  const html = sidebarHTML();
  const rows = drawnRows(html);
  assert.ok(rows.length > 10 && rows.length < 100, `${rows.length} rows drawn`);
  assert.deepEqual(rows.slice(0, 3), ['r0', 'r0-0', 'r0-1'], 'from the top, in tree order');
  // Roots are 36 px high, subcategories 32 px, with 3 px between any two rows.
  const pitch = (id) => (id.includes('-') ? 35 : 39);
  const total = spaces.reduce((sum, item) => sum + pitch(item.id), 0);
  const [below] = spacers(html);
  assert.equal(spacers(html).length, 1, 'nothing above the first row');
  assert.equal(below + 3 + rows.reduce((sum, id) => sum + pitch(id), 0), total, 'the spacer keeps the tree its height');

  // Collapsed roots leave their subcategories out of the tree and of the spacer.
  state.collapsedSpaces = Object.fromEntries(spaces.filter((item) => !item.parentId).map((item) => [item.id, true]));
  const collapsed = sidebarHTML();
  assert.equal(spacers(collapsed).length, 0, '100 rows are drawn whole');
  assert.equal(drawnRows(collapsed).length, 100);
  state.collapsedSpaces = {};
});

test('a sidebar of a few categories draws every row, without spacers', () => {
  state.store = { spaces: Array.from({ length: 50 }, (_, index) => space(`s${index}`)), notes: [] };
  const html = sidebarHTML();
  assert.equal(drawnRows(html).length, 50);
  assert.deepEqual(spacers(html), []);
});
