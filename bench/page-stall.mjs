// The longest stall of a page in the running program, for the benchmarks that type into or switch to large notes:
// a 10 ms interval in the page records the longest gap between its runs from `watchStall` to `longestStall`; and a
// row of the notes list clicked by the X server, as a user does; the program started on a store of notes.
import { run, startApp, startDisplay } from '../tests/e2e/harness.mjs';
import { drawn, pageBody as page, pageCall } from '../tests/e2e/workspace-stores.mjs';

// Starts a fresh watch of the page's longest stall and of its busy time (every gap's time beyond the interval).
export const watchStall = (app) => app.script(`
  clearInterval(window.__stall?.timer);
  const stall = (window.__stall = { last: performance.now(), longest: 0, busy: 0 });
  stall.timer = setInterval(() => {
    const now = performance.now();
    stall.longest = Math.max(stall.longest, now - stall.last - 10);
    stall.busy += Math.max(0, now - stall.last - 10);
    stall.last = now;
  }, 10);
  return true;`);

// The longest stall and the busy time since the watch started, the wait up to now included; ends the watch.
export const stallFigures = (app) => app.script(`const stall = window.__stall;
  clearInterval(stall.timer);
  const open = Math.max(0, performance.now() - stall.last - 10);
  return { longest: Math.max(stall.longest, open), busy: stall.busy + open };`);

export const longestStall = async (app) => (await stallFigures(app)).longest;

export async function clickRow(app, display, id) {
  const found = await run('xdotool', ['search', '--onlyvisible', '--name', '^KORVANEL$'], display.env);
  const windowId = found.stdout.trim().split('\n')[0];
  const [x, y] = await app.script(`const row = document.querySelector('#notes-list [data-note-id="' + arguments[0] + '"]');
    row.scrollIntoView({ block: 'center' });
    const box = row.getBoundingClientRect();
    return [Math.round(box.left + box.width / 2), Math.round(box.top + box.height / 2)];`, [id]);
  await run('xdotool', ['mousemove', '--window', windowId, String(x), String(y), 'click', '1'], display.env);
}

// Runs `task(app, display)` in a fresh program on a display of its own, stopped afterwards whatever happens.
export async function withProgram(task) {
  const display = await startDisplay({ windowManager: true });
  const app = await startApp({ display });
  try {
    await app.call('POST', '/timeouts', { script: 600000 });
    await drawn(app);
    return await task(app, display);
  } finally {
    await app.stop();
    await display.stop();
  }
}

// Writes the program's store with the notes that `notesScript` makes in the page (a function body given `args` and
// `base`, a time, that returns notes) and 30 short ones after them, "short-0" to "short-29" (the first selected),
// then loads the page again on it, as a start of the program would.
export async function seedNotes(app, notesScript, args = []) {
  await pageCall(app, 'clearPin');
  await pageCall(app, 'setAuthChoiceCompleted', true);
  await page(app, `
    const store = await window.korvanel.getStore();
    const base = Date.parse('2026-06-01T00:00:00Z');
    const notes = ((args, base) => { ${notesScript} })(args, base);
    for (let i = 0; i < 30; i += 1) {
      const time = new Date(base - i * 60000).toISOString();
      notes.push({ id: 'short-' + i, title: 'Короткая ' + i, body: 'Несколько слов заметки ' + i,
        tags: [], spaceId: 'uncategorized', tasks: [], imageIds: [], createdAt: time, updatedAt: time });
    }
    store.notes = notes;
    store.selectedNoteId = 'short-0';
    await window.__KORVANEL_SHELL__.invoke('write_app_store', { raw: JSON.stringify(store) });
    return true;`, args);
  await app.call('POST', '/refresh', {});
  await drawn(app);
  await app.waitFor(() => app.script(`return document.querySelectorAll('#notes-list [data-note-id]').length > 0`), { timeout: 60000 });
}
