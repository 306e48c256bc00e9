// Prints what a large synced store costs the workspace's redraws: the sidebar's markup with 10,000 categories
// (as 100 roots of 99 subcategories each, all expanded, and as 10,000 roots), the editor's category choices
// for them, and how many image requests a note with 1,000 images the service lacks sends when shown and at
// each later redraw.
import { page, installKorvanel } from '../../tests/renderer/workspace/support/fake-page.mjs';
import '../../src/renderer/icons.js';
import { state } from '../../src/renderer/workspace/state.js';
import { setupRoots } from '../../src/renderer/workspace/dom.js';
import { sidebarHTML } from '../../src/renderer/workspace/sidebar/sidebar.js';
import { spaceOptionsHTML } from '../../src/renderer/workspace/editor/spaces.js';
import { imageURL } from '../../src/renderer/workspace/media/image-cache.js';

// One untimed round first, then the mean of the timed ones.
function time(label, rounds, task) {
  task();
  const started = process.hrtime.bigint();
  for (let index = 0; index < rounds; index += 1) task();
  const ms = Number(process.hrtime.bigint() - started) / 1e6 / rounds;
  console.log(`${label.padEnd(72)} ${ms.toFixed(1)} ms`);
  console.log(`BENCH ${JSON.stringify({ figure: label, value: `${ms.toFixed(1)} ms`, goal: '' })}`);
}

const space = (id, parentId = '') => ({ id, name: `Категория ${id}`, accent: '#9b9b92', icon: 'folder', parentId });
const nested = [];
for (let root = 0; root < 100; root += 1) {
  nested.push(space(`r${root}`));
  for (let child = 0; child < 99; child += 1) nested.push(space(`r${root}-c${child}`, `r${root}`));
}
const flat = Array.from({ length: 10000 }, (_, index) => space(`s${index}`));
const notes = Array.from({ length: 2000 }, (_, index) => ({ id: `n${index}`, spaceId: nested[index * 5].id, archived: false, deletedAt: null }));

globalThis.icon = globalThis.window.icon;
// Rounds per figure: `node bench/workspace/sidebar-images.mjs 1` for a quick look at a slow build.
const ROUNDS = Number(process.argv[2]) || 5;
page.reset();
setupRoots(document);
for (const [label, spaces] of [['100 roots x 99 subcategories', nested], ['10000 roots', flat]]) {
  state.store = { spaces, notes };
  // Every store answer is a fresh copy of the categories: a redraw after a change meets a new list.
  time(`sidebar markup, 10000 categories (${label}), fresh list`, ROUNDS, () => {
    state.store = { spaces: spaces.map((item) => ({ ...item })), notes };
    sidebarHTML();
  });
  time(`sidebar markup, 10000 categories (${label}), same list`, ROUNDS, () => sidebarHTML());
  time(`editor category choices, 10000 categories (${label})`, ROUNDS, () => spaceOptionsHTML(spaces, spaces[5].id));
}

// Images: every fetch of the page interface fails, as for images the service does not have.
let requests = 0;
installKorvanel({ fetchImage: async () => { requests += 1; throw new Error('image_not_found'); } });
globalThis.window.korvanelRuntime = 'desktop';
globalThis.URL.createObjectURL = () => 'blob:bench';
const ids = Array.from({ length: 1000 }, (_, index) => `missing-${index}`);
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
ids.forEach(imageURL);
await settle();
console.log(`fetchImage calls, 1000 missing images shown: ${requests}`);
console.log(`BENCH ${JSON.stringify({ figure: 'fetchImage calls, 1000 missing images shown', value: String(requests), goal: '' })}`);
requests = 0;
ids.forEach(imageURL);
await settle();
console.log(`fetchImage calls, the same drawn again: ${requests}`);
console.log(`BENCH ${JSON.stringify({ figure: 'fetchImage calls, the same drawn again', value: String(requests), goal: '0' })}`);
