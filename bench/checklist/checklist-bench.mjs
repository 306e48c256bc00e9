// How long the main page stops answering with a long checklist, in the running program: the checklist made in the
// shown note (its body stored through the page interface, as a paste or a synced edit brings it, and the editor
// drawn again), the note drawn when its row is clicked (X server click), and a key typed into the last item after
// the editor is scrolled to the end (WebDriver key actions) through the save that follows. Each figure is the
// longest gap of a 10 ms interval in the page.
// Usage: node bench/checklist/checklist-bench.mjs [counts=5000,20000,100000]
import { setTimeout as sleep } from 'node:timers/promises';

import { pageBody as page } from '../../tests/e2e/workspace-stores.mjs';
import { clickRow, longestStall, seedNotes, watchStall, withProgram } from '../page-stall.mjs';

const COUNTS = (process.argv[2] || '5000,20000,100000').split(',').map(Number);
// Longer than the editor's save delay and the host's answer, so the save falls inside the watch.
const SETTLE_MS = 2500;
const GOAL = '≤ 100 ms';

const shows = (app, id) => app.script(`const editor = document.getElementById('editor');
  return editor?.dataset.renderedNoteId === arguments[0] && !!editor.querySelector('[data-checklist-block]');`, [id]);

async function typeInLastItem(app) {
  await app.script(`const area = document.querySelector('#editor .editor-content'); area.scrollTop = area.scrollHeight; return true;`);
  await sleep(300);
  await app.script(`const fields = document.querySelectorAll('#editor [data-checklist-input]');
    const field = fields[fields.length - 1]; field.focus(); field.setSelectionRange(field.value.length, field.value.length); return true;`);
  const actions = [];
  for (const key of 'абв') actions.push({ type: 'keyDown', value: key }, { type: 'keyUp', value: key }, { type: 'pause', duration: 120 });
  await app.call('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
  await app.call('DELETE', '/actions');
}

const results = [];
await withProgram(async (app, display) => {
  await seedNotes(app, 'return [];');
  for (const [index, count] of COUNTS.entries()) {
    const id = 'short-' + (index + 1);
    await clickRow(app, display, id);
    await app.waitFor(() => app.script(`return document.getElementById('editor')?.dataset.renderedNoteId === arguments[0]`, [id]), { timeout: 60000 });
    await sleep(800);

    await watchStall(app);
    await page(app, `const [id, count] = args;
      const lines = Array.from({ length: count }, (_, i) => '- [' + (i % 3 === 0 ? 'x' : ' ') + '] пункт списка номер ' + i);
      await window.korvanel.updateNote(id, { body: 'Список\\n\\n' + lines.join('\\n') });
      return true;`, [id, count]);
    await app.waitFor(() => shows(app, id), { timeout: 120000, interval: 50 });
    await sleep(1000);
    const made = await longestStall(app);

    await clickRow(app, display, 'short-0');
    await app.waitFor(() => app.script(`return document.getElementById('editor')?.dataset.renderedNoteId === 'short-0'`), { timeout: 120000 });
    await sleep(800);
    await watchStall(app);
    await clickRow(app, display, id);
    await app.waitFor(() => shows(app, id), { timeout: 120000, interval: 50 });
    await sleep(1000);
    const switched = await longestStall(app);

    await watchStall(app);
    await typeInLastItem(app);
    await sleep(SETTLE_MS);
    const saved = await longestStall(app);
    const last = await page(app, `const store = await window.korvanel.getStore();
      return store.notes.find((note) => note.id === args[0]).body.split('\\n').at(-1);`, [id]);
    const rows = await app.script(`return document.querySelectorAll('#editor .checklist-item').length`);
    console.log(`${count} items: made ${made.toFixed(0)} ms, switch ${switched.toFixed(0)} ms, typing and save ${saved.toFixed(0)} ms` +
      ` (rows drawn ${rows}, last line stored "${last}")`);
    results.push({ figure: `longest page stall, a ${count}-item checklist made in the shown note`, value: `${made.toFixed(0)} ms`, goal: GOAL });
    results.push({ figure: `longest page stall, switch to a note with a ${count}-item checklist`, value: `${switched.toFixed(0)} ms`, goal: GOAL });
    results.push({ figure: `longest page stall, typing in the last of ${count} checklist items and saving`, value: `${saved.toFixed(0)} ms`, goal: '' });
  }
});

for (const line of results) console.log(`BENCH ${JSON.stringify(line)}`);
