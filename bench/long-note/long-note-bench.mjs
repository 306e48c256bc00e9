// How long the main page stops answering while a user works in a long note: a 10 ms interval in the page records
// the longest gap between its runs, from the row click that shows the note (X server click) through the first
// frames of the note, and from the first key typed into its end (WebDriver key actions) through the save that
// follows the pause in typing. The store is the program's own; the notes are written into it as an import would.
// Usage: node bench/long-note/long-note-bench.mjs [sizes=20000,50000,200000] [keys=20]
import { setTimeout as sleep } from 'node:timers/promises';

import { run, startApp, startDisplay } from '../../tests/e2e/harness.mjs';
import { drawn, pageBody as page, pageCall } from '../../tests/e2e/workspace-stores.mjs';

const SIZES = (process.argv[2] || '20000,50000,200000').split(',').map(Number);
const KEYS = Number(process.argv[3] || 20);
// Longer than the editor's save delay and the host's answer, so the save of the typing falls inside the watch.
const SETTLE_MS = 2500;
const GOALS = { 50000: '≤ 16 ms', 200000: '≤ 50 ms' };

async function seed(app) {
  await pageCall(app, 'clearPin');
  await pageCall(app, 'setAuthChoiceCompleted', true);
  await page(app, `
    const [sizes] = args;
    const store = await window.korvanel.getStore();
    const paragraph = 'Длинная заметка с обычным текстом, **жирным** словом и ссылкой https://example.org/x. '.repeat(5).trimEnd() + '\\n';
    const base = Date.parse('2026-06-01T00:00:00Z');
    const notes = sizes.map((size, index) => {
      const time = new Date(base + index * 60000).toISOString();
      return { id: 'long-' + size, title: 'Заметка ' + size, body: paragraph.repeat(Math.ceil(size / paragraph.length)).slice(0, size),
        tags: [], spaceId: 'uncategorized', tasks: [], imageIds: [], createdAt: time, updatedAt: time };
    });
    for (let i = 0; i < 30; i += 1) {
      const time = new Date(base - i * 60000).toISOString();
      notes.push({ id: 'short-' + i, title: 'Короткая ' + i, body: 'Несколько слов заметки ' + i,
        tags: [], spaceId: 'uncategorized', tasks: [], imageIds: [], createdAt: time, updatedAt: time });
    }
    store.notes = notes;
    store.selectedNoteId = 'short-0';
    await window.__KORVANEL_SHELL__.invoke('write_app_store', { raw: JSON.stringify(store) });
    return true;`, [SIZES]);
  await app.call('POST', '/refresh', {});
  await drawn(app);
  await app.waitFor(() => app.script(`return document.querySelectorAll('#notes-list [data-note-id]').length > 0`), { timeout: 60000 });
}

// Starts a fresh watch of the page's longest stall.
const watch = (app) => app.script(`
  clearInterval(window.__stall?.timer);
  const stall = (window.__stall = { last: performance.now(), longest: 0 });
  stall.timer = setInterval(() => {
    const now = performance.now();
    stall.longest = Math.max(stall.longest, now - stall.last - 10);
    stall.last = now;
  }, 10);
  return true;`);
// The longest stall since the watch started, the wait up to now included.
const longest = (app) => app.script(`const stall = window.__stall;
  clearInterval(stall.timer);
  return Math.max(stall.longest, performance.now() - stall.last - 10);`);

async function clickRow(app, display, id) {
  const found = await run('xdotool', ['search', '--onlyvisible', '--name', '^KORVANEL$'], display.env);
  const windowId = found.stdout.trim().split('\n')[0];
  const [x, y] = await app.script(`const row = document.querySelector('#notes-list [data-note-id="' + arguments[0] + '"]');
    row.scrollIntoView({ block: 'center' });
    const box = row.getBoundingClientRect();
    return [Math.round(box.left + box.width / 2), Math.round(box.top + box.height / 2)];`, [id]);
  await run('xdotool', ['mousemove', '--window', windowId, String(x), String(y), 'click', '1'], display.env);
}

async function typeAtEnd(app) {
  await app.script(`const el = document.querySelector('#editor [data-body-text]'); el.focus();
    const r = document.createRange(); r.selectNodeContents(el); r.collapse(false);
    const s = getSelection(); s.removeAllRanges(); s.addRange(r); return true;`);
  const actions = [];
  for (let i = 0; i < KEYS; i += 1) {
    const key = 'абвгдежзик'[i % 10];
    actions.push({ type: 'keyDown', value: key }, { type: 'keyUp', value: key }, { type: 'pause', duration: 120 });
  }
  await app.call('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
  await app.call('DELETE', '/actions');
}

const results = [];
const display = await startDisplay({ windowManager: true });
const app = await startApp({ display });
try {
  await app.call('POST', '/timeouts', { script: 600000 });
  await drawn(app);
  await seed(app);
  for (const size of SIZES) {
    const id = 'long-' + size;
    await sleep(500);
    await watch(app);
    await clickRow(app, display, id);
    await app.waitFor(() => app.script(`return document.getElementById('editor')?.dataset.renderedNoteId === arguments[0]`, [id]),
      { timeout: 60000, interval: 50 });
    await sleep(1000);
    const switched = await longest(app);
    await watch(app);
    await typeAtEnd(app);
    await sleep(SETTLE_MS);
    const saved = await longest(app);
    const stored = await page(app, `const store = await window.korvanel.getStore();
      return store.notes.find((note) => note.id === args[0]).body.length;`, [id]);
    console.log(`${size} characters: switch ${switched.toFixed(0)} ms, typing and save ${saved.toFixed(0)} ms (stored ${stored})`);
    const goal = GOALS[size] || '';
    results.push({ figure: `longest page stall, switch to a ${size}-character note`, value: `${switched.toFixed(0)} ms`, goal });
    results.push({ figure: `longest page stall, typing and saving in a ${size}-character note`, value: `${saved.toFixed(0)} ms`, goal });
  }
} finally {
  await app.stop();
  await display.stop();
}

for (const line of results) console.log(`BENCH ${JSON.stringify(line)}`);
