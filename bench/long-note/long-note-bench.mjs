// How long the main page stops answering while a user works in a long note: a 10 ms interval in the page records
// the longest gap between its runs, from the row click that shows the note (X server click) through the first
// frames of the note, and from the first key typed into its end (WebDriver key actions) through the save that
// follows the pause in typing. The store is the program's own; the notes are written into it as an import would.
// Usage: node bench/long-note/long-note-bench.mjs [sizes=20000,50000,200000] [keys=20] (5000000 for the longest note)
import { setTimeout as sleep } from 'node:timers/promises';

import { clickRow, longestStall as longest, seedNotes, stallFigures, watchStall as watch, withProgram } from '../page-stall.mjs';
import { pageBody as page } from '../../tests/e2e/workspace-stores.mjs';

const SIZES = (process.argv[2] || '20000,50000,200000').split(',').map(Number);
const KEYS = Number(process.argv[3] || 20);
// Longer than the editor's save delay and the host's answer, so the save of the typing falls inside the watch.
const SETTLE_MS = 2500;
const GOALS = { 50000: '≤ 16 ms', 200000: '≤ 50 ms' };
// The page's whole time for the typing and its save, a goal for the longest notes.
const BUSY_GOALS = { 5000000: '≤ 1 s' };

const LONG_NOTES = `
  const [sizes] = args;
  const paragraph = 'Длинная заметка с обычным текстом, **жирным** словом и ссылкой https://example.org/x. '.repeat(5).trimEnd() + '\\n';
  return sizes.map((size, index) => {
    const time = new Date(base + index * 60000).toISOString();
    return { id: 'long-' + size, title: 'Заметка ' + size, body: paragraph.repeat(Math.ceil(size / paragraph.length)).slice(0, size),
      tags: [], spaceId: 'uncategorized', tasks: [], imageIds: [], createdAt: time, updatedAt: time };
  });`;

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
await withProgram(async (app, display) => {
  await seedNotes(app, LONG_NOTES, [SIZES]);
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
    const { longest: saved, busy } = await stallFigures(app);
    const stored = await page(app, `const store = await window.korvanel.getStore();
      return store.notes.find((note) => note.id === args[0]).body.length;`, [id]);
    console.log(`${size} characters: switch ${switched.toFixed(0)} ms, typing and save ${saved.toFixed(0)} ms, page busy ${busy.toFixed(0)} ms (stored ${stored})`);
    const goal = GOALS[size] || '';
    results.push({ figure: `longest page stall, switch to a ${size}-character note`, value: `${switched.toFixed(0)} ms`, goal });
    results.push({ figure: `longest page stall, typing and saving in a ${size}-character note`, value: `${saved.toFixed(0)} ms`, goal });
    results.push({ figure: `page busy, ${KEYS} keys typed and saved in a ${size}-character note`, value: `${busy.toFixed(0)} ms`, goal: BUSY_GOALS[size] || '' });
  }
});

for (const line of results) console.log(`BENCH ${JSON.stringify(line)}`);
