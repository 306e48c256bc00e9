// Prints what a sidebar of 10,000 categories costs in the engine we ship: the running program (a test build,
// KORVANEL_BINARY or build/test) on a private X display, a local store of 10,000 categories (100 roots of 99
// subcategories, all expanded; then 10,000 roots), and the time of a click on a sidebar item (the sidebar,
// the notes list and the editor drawn and laid out), of the saving of the categories, and the rows drawn.
//   node bench/workspace/sidebar-engine.mjs
import { makeProfile, startDisplay } from '../../tests/e2e/harness.mjs';
import { pageBody, prepare } from '../../tests/e2e/workspace-stores.mjs';

const display = await startDisplay({ windowManager: true });
const profile = makeProfile();
const app = await prepare({ display, profile, kind: 'main' });
try {
  for (const shape of ['100 roots x 99 subcategories', '10000 roots']) {
    const figures = await pageBody(app, `
      const store = await window.korvanel.getStore();
      const spaces = store.spaces.filter((space) => space.id === 'uncategorized');
      for (let index = 0; spaces.length < 10000; index += 1) {
        const root = 'space-r' + Math.floor(index / 100);
        if (args[0] === '10000 roots') spaces.push({ id: 'space-f' + index, name: 'Категория ' + index, accent: '#9b9b92', icon: 'folder', parentId: '' });
        else if (index % 100 === 0) spaces.push({ id: root, name: 'Корень ' + index, accent: '#9b9b92', icon: 'folder', parentId: '' });
        else spaces.push({ id: root + '-' + index, name: 'Ветка ' + index, accent: '#9b9b92', icon: 'folder', parentId: root });
      }
      let started = performance.now();
      await window.korvanel.updateSettings({ spaces });
      const save = performance.now() - started;
      await new Promise((resolve) => setTimeout(resolve, 3000));
      const sidebar = document.getElementById('sidebar');
      const clicks = [];
      for (let round = 0; round < 5; round += 1) {
        started = performance.now();
        sidebar.querySelector('[data-filter="archive"]').click();
        sidebar.querySelector('[data-filter="all"]').click();
        void sidebar.offsetHeight;
        clicks.push((performance.now() - started) / 2);
      }
      clicks.sort((a, b) => a - b);
      return { save, click: clicks[2], rows: sidebar.querySelectorAll('.nav-item').length };
    `, [shape]);
    const line = (figure, value, goal = '') => console.log(`BENCH ${JSON.stringify({ figure, value, goal })}`);
    line(`sidebar click, 10000 categories (${shape})`, `${figures.click.toFixed(1)} ms`, '≤ 100 ms');
    line(`saving 10000 categories and its redraw (${shape})`, `${figures.save.toFixed(0)} ms`);
    line(`sidebar rows drawn (${shape})`, String(figures.rows));
  }
} finally {
  await app.stop();
  profile.remove();
  await display.stop();
}
