// Editor and list figures in the running program with real input (WebDriver actions), read through the
// page's performance marks: from the input event to the first frame after the view changed. The workspace runs
// on the test page workspace-bench.html, whose page interface keeps the store in memory.
// Usage: node bench/editor/editor-bench.mjs [notes=10000] [rounds=40]
import { setTimeout as sleep } from 'node:timers/promises';
import { run, startApp, startDisplay } from '../../tests/e2e/harness.mjs';

const NOTES = Number(process.argv[2] || 10000);
const ROUNDS = Number(process.argv[3] || 40);
const LONG_NOTE_CHARS = 50000;

async function page(app, body, args = []) {
  const result = await app.asyncScript(
    `const done = arguments[arguments.length - 1];
     (async (...args) => { ${body} })(...Array.from(arguments).slice(0, -1)).then(
       (value) => done({ ok: true, value: value === undefined ? null : value }),
       (error) => done({ ok: false, error: String(error && error.message || error) }));`,
    args,
  );
  if (!result.ok) throw new Error(result.error);
  return result.value;
}

// The workspace over an in-memory page interface holding `count` notes (local storage holds a few thousand),
// served by the test flavour as one of its test pages.
async function openBenchPage(app, count) {
  await app.call('POST', '/url', { url: `korvanel://localhost/test/workspace-bench.html?notes=${count}&long=${LONG_NOTE_CHARS}` });
  await app.waitFor(() => app.script(`return document.querySelectorAll('#notes-list [data-note-id]').length > 0 &&
    !!document.querySelector('#editor [data-body-text]')`), { timeout: 120000, interval: 500 });
}

// Marks the input in the capture phase, and the first frame after `target` changed.
async function arm(app, name, event, targetSelector) {
  await page(app, `
    const [name, event, targetSelector] = args;
    window.__bench = window.__bench || {};
    const bench = (window.__bench[name] = { times: [], start: 0 });
    document.addEventListener(event, () => { bench.start = performance.now(); performance.mark(name + '-input'); }, true);
    const target = document.querySelector(targetSelector);
    new MutationObserver(() => {
      if (!bench.start) return;
      const start = bench.start;
      bench.start = 0;
      requestAnimationFrame(() => setTimeout(() => {
        performance.mark(name + '-painted');
        bench.times.push(performance.now() - start);
      }, 0));
    }).observe(target, { childList: true, subtree: true, characterData: true, attributes: true });
    return true;`, [name, event, targetSelector]);
}

async function element(app, css) {
  return Object.values(await app.call('POST', '/element', { using: 'css selector', value: css }))[0];
}

async function keys(app, list, pause = 120) {
  const actions = [];
  for (const key of list) actions.push({ type: 'keyDown', value: key }, { type: 'keyUp', value: key }, { type: 'pause', duration: pause });
  await app.call('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
}

function figures(name, times) {
  const sorted = [...times].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  console.log(`${name.padEnd(38)} n=${String(sorted.length).padStart(3)}  median ${at(0.5).toFixed(1).padStart(6)} ms  p95 ${at(0.95).toFixed(1).padStart(6)} ms`);
}

const display = await startDisplay({ windowManager: true });
const app = await startApp({ display });
try {
  await app.waitFor(() => app.script('return document.readyState === "complete" && !!window.korvanel'));
  await openBenchPage(app, NOTES);
  const listed = await app.script('return document.querySelectorAll("#notes-list [data-note-id]").length');
  console.log(`${NOTES} notes in the store, ${listed} rows in the document`);

  await arm(app, 'row-click', 'click', '#editor');
  // Clicks from the X server at the row's place in the window (many WebDriver clicks in a row end the session).
  const found = await run('xdotool', ['search', '--onlyvisible', '--name', '^KORVANEL$'], display.env);
  const windowId = found.stdout.trim().split('\n')[0];
  for (let i = 0; i < ROUNDS; i += 1) {
    const [x, y] = await app.script(`const rows = document.querySelectorAll('#notes-list [data-note-id]:not(.active)');
      const box = rows[arguments[0] % Math.min(rows.length, 6)].getBoundingClientRect();
      return [Math.round(box.left + box.width / 2), Math.round(box.top + box.height / 2)];`, [i]);
    await run('xdotool', ['mousemove', '--window', windowId, String(x), String(y), 'click', '1'], display.env);
    await sleep(250);
  }
  figures('row click to editor painted', await app.script('return window.__bench["row-click"].times'));

  // Back to the long note, caret at its end.
  await page(app, `const id = 'n1';
    document.querySelector('#search-input').value = 'длинная';
    document.querySelector('#search-input').dispatchEvent(new Event('input'));
    await new Promise((r) => setTimeout(r, 300));
    document.querySelector('#notes-list [data-note-id="' + id + '"]').click();
    await new Promise((r) => setTimeout(r, 500));
    return true;`);
  await app.call('POST', `/element/${await element(app, '#editor [data-body-text]')}/click`, {});
  await app.script(`const el = document.querySelector('#editor [data-body-text]'); const r = document.createRange();
    r.selectNodeContents(el); r.collapse(false); const s = getSelection(); s.removeAllRanges(); s.addRange(r);`);
  const length = await app.script('return document.querySelector("#editor [data-body-text]").textContent.length');
  await arm(app, 'keystroke', 'keydown', '#editor [data-body-text]');
  await keys(app, Array.from({ length: ROUNDS }, (_, i) => 'abcdefghij'[i % 10]), 120);
  await sleep(600);
  figures(`keystroke to paint (${length} chars)`, await app.script('return window.__bench["keystroke"].times'));

  // The search field: a letter, then its removal, so each key changes the listing.
  await page(app, `const field = document.querySelector('#search-input'); field.value = ''; field.dispatchEvent(new Event('input')); return true;`);
  await app.call('POST', `/element/${await element(app, '#search-input')}/click`, {});
  await arm(app, 'search', 'keydown', '#notes-list');
  const typed = [];
  for (let i = 0; i < ROUNDS / 2; i += 1) typed.push('1', '\uE003');
  await keys(app, typed, 200);
  await sleep(600);
  figures('search keystroke to list painted', await app.script('return window.__bench["search"].times'));
} finally {
  await app.stop();
  await display.stop();
}
