// The workspace's interaction figures in the running program on its real store, with real input: 10,000 notes
// written into the program's store, then a row click to the editor painted with the other note, a keystroke in a
// note of 50,000 characters to its paint, a keystroke in the search field to the list painted (WebDriver actions,
// clicks from the X server), and the quick window opened by its global shortcut (xdotool) to its field focused.
// Every time is read from the pages' performance clocks through WebKitWebDriver.
// Usage: node bench/editor/editor-bench.mjs [notes=10000] [rounds=40]
import { setTimeout as sleep } from 'node:timers/promises';

import { activeWindow, run, startApp, startDisplay, visibleWindows } from '../../tests/e2e/harness.mjs';
import { drawn } from '../../tests/e2e/workspace-stores.mjs';
import { page, seedStore } from './store.mjs';

const NOTES = Number(process.argv[2] || 10000);
const ROUNDS = Number(process.argv[3] || 40);
const QUICK_ROUNDS = Math.max(5, Math.round(ROUNDS / 3));
const QUICK_URL = 'korvanel://localhost/quick/index.html';

// Marks the input (at its event's time stamp) in the capture phase, and the end of the first frame drawn after
// `target` changed: the first task after that frame's rendering. The frame's callback is asked for at the input,
// before the page's own handlers run, so work that the page leaves for after the frame comes after the mark.
// Besides the whole time, each measurement keeps its parts: the wait before the page saw the input, the page's
// work up to the change, and the frame that draws it.
async function arm(app, name, event, targetSelector) {
  await page(app, `
    const [name, event, targetSelector] = args;
    window.__bench = window.__bench || {};
    const bench = (window.__bench[name] = { times: [], parts: [], start: 0, seen: 0, changed: 0 });
    const listening = new AbortController();
    const frame = () => requestAnimationFrame(() => {
      if (!bench.start) return;
      if (!bench.changed) {
        frame();
        return;
      }
      const { start, seen, changed } = bench;
      bench.start = 0;
      setTimeout(() => {
        performance.mark(name + '-painted');
        const painted = performance.now();
        bench.times.push(painted - start);
        bench.parts.push([seen - start, changed - seen, painted - changed]);
      }, 0);
    });
    document.addEventListener(event, (input) => {
      const now = performance.now();
      if (bench.start) return;
      bench.start = input.timeStamp > 0 && input.timeStamp <= now ? input.timeStamp : now;
      bench.seen = now;
      bench.changed = 0;
      try { performance.mark(name + '-input', { startTime: bench.start }); } catch { performance.mark(name + '-input'); }
      frame();
    }, { capture: true, signal: listening.signal });
    const observer = new MutationObserver(() => {
      if (bench.start && !bench.changed) bench.changed = performance.now();
    });
    observer.observe(document.querySelector(targetSelector), { childList: true, subtree: true, characterData: true, attributes: true });
    bench.stop = () => {
      listening.abort();
      observer.disconnect();
      bench.start = 0;
    };
    return true;`, [name, event, targetSelector]);
}

// The measurements so far, and no more of them.
const measured = (app, name) => app.script(`const bench = window.__bench[arguments[0]];
  bench.stop();
  return { times: bench.times, parts: bench.parts };`, [name]);

async function element(app, css) {
  return Object.values(await app.call('POST', '/element', { using: 'css selector', value: css }))[0];
}

async function keys(app, list, pause = 120) {
  const actions = [];
  for (const key of list) actions.push({ type: 'keyDown', value: key }, { type: 'keyUp', value: key }, { type: 'pause', duration: pause });
  await app.call('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
  await app.call('DELETE', '/actions');
}

function quantiles(times) {
  const sorted = [...times].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return { n: sorted.length, median: at(0.5), p95: at(0.95) };
}

const results = [];
const INPUT_PARTS = ['before the page saw it', 'page to change', 'to the frame drawn'];

function figures(name, { times, parts = [], labels = INPUT_PARTS }, goal = '') {
  if (times.length === 0) {
    console.log(`${name.padEnd(44)} no measurements`);
    results.push({ figure: name, value: 'not measured', goal });
    return;
  }
  const { n, median, p95 } = quantiles(times);
  const split = parts.length
    ? '  (medians: ' + labels
      .map((label, index) => `${label} ${quantiles(parts.map((part) => part[index])).median.toFixed(1)}`).join(', ') + ' ms)'
    : '';
  console.log(`${name.padEnd(44)} n=${String(n).padStart(3)}  median ${median.toFixed(1).padStart(6)} ms  p95 ${p95.toFixed(1).padStart(6)} ms${split}`);
  results.push({ figure: name, value: `${median.toFixed(1)} / ${p95.toFixed(1)} ms (median / p95)`, goal });
}

async function clickRows(app, display) {
  await arm(app, 'row-click', 'click', '#editor');
  // Clicks from the X server at the row's place in the window (the page's own position of it).
  const found = await run('xdotool', ['search', '--onlyvisible', '--name', '^KORVANEL$'], display.env);
  const windowId = found.stdout.trim().split('\n')[0];
  for (let i = 0; i < ROUNDS; i += 1) {
    const [x, y] = await app.script(`const rows = document.querySelectorAll('#notes-list [data-note-id]:not(.active)');
      const list = document.getElementById('notes-list').getBoundingClientRect();
      const seen = [...rows].filter((row) => { const box = row.getBoundingClientRect(); return box.top >= list.top && box.bottom <= list.bottom; });
      const box = seen[arguments[0] % Math.min(seen.length, 6)].getBoundingClientRect();
      return [Math.round(box.left + box.width / 2), Math.round(box.top + box.height / 2)];`, [i]);
    await run('xdotool', ['mousemove', '--window', windowId, String(x), String(y), 'click', '1'], display.env);
    await sleep(300);
  }
  return measured(app, 'row-click');
}

// Types into the shown note's text, the caret at its end.
async function typeInNote(app, name) {
  const text = '#editor [data-body-text]';
  await app.call('POST', `/element/${await element(app, text)}/click`, {});
  await app.script(`const el = document.querySelector(arguments[0]); const r = document.createRange();
    r.selectNodeContents(el); r.collapse(false); const s = getSelection(); s.removeAllRanges(); s.addRange(r);`, [text]);
  const length = await app.script('return document.querySelector(arguments[0]).textContent.length', [text]);
  await arm(app, name, 'keydown', text);
  await keys(app, Array.from({ length: ROUNDS }, (_, i) => 'abcdefghij'[i % 10]), 120);
  await sleep(800);
  return { length, ...(await measured(app, name)) };
}

// A letter, then its removal, so each key changes the listing.
async function typeInSearch(app) {
  await app.call('POST', `/element/${await element(app, '#search-input')}/click`, {});
  await arm(app, 'search', 'keydown', '#notes-list');
  const typed = [];
  for (let i = 0; i < ROUNDS / 2; i += 1) typed.push('1', '\uE003');
  await keys(app, typed, 200);
  await sleep(800);
  return measured(app, 'search');
}

async function quickHandle(app, mainHandle) {
  for (const handle of await app.windows()) {
    if (handle === mainHandle) continue;
    await app.switchTo(handle);
    const url = await app.url();
    if (url === QUICK_URL) return handle;
  }
  await app.switchTo(mainHandle);
  return null;
}

const QUICK_PARTS = ['to the page start', 'page loaded', 'to the field focused'];
// Typed in the same xdotool run as the shortcut, a few milliseconds after its press.
const QUICK_WORD = 'typed at once';

// The shortcut from the X server, and a word typed right after it; the quick page marks the moment its field holds
// the focus of the shown window. Both clocks are the system's: the page's mark is its time origin plus the mark's
// time. Each round also tells whether every typed key reached the quick field.
async function openQuickWindow(app, display) {
  const [mainHandle] = await app.windows();
  const times = [];
  const parts = [];
  const landed = [];
  for (let i = 0; i < QUICK_ROUNDS; i += 1) {
    const pressed = performance.timeOrigin + performance.now();
    const done = await run('xdotool', ['key', 'ctrl+alt+n', 'type', '--delay', '20', QUICK_WORD], display.env);
    if (done.code !== 0) throw new Error(`xdotool: ${done.stderr}`);
    let focusedAt = null;
    let timing = null;
    for (const until = Date.now() + 20000; focusedAt === null && Date.now() < until;) {
      const handle = await quickHandle(app, mainHandle);
      if (handle) {
        timing = await app.script(`const mark = performance.getEntriesByName('quick-field-focused')[0];
          const loaded = performance.getEntriesByType('navigation')[0];
          return mark ? { origin: performance.timeOrigin, ready: loaded ? loaded.domContentLoadedEventEnd : 0, focused: mark.startTime } : null;`);
        if (timing) focusedAt = timing.origin + timing.focused;
      }
      await app.switchTo(mainHandle);
      if (focusedAt === null) await sleep(50);
    }
    if (focusedAt === null) throw new Error('the quick window never had its field focused');
    times.push(focusedAt - pressed);
    parts.push([timing.origin - pressed, timing.ready, timing.focused - timing.ready]);
    let value = '';
    for (const until = Date.now() + 3000; value !== QUICK_WORD && Date.now() < until;) {
      const handle = await quickHandle(app, mainHandle);
      if (handle) value = await app.script('return document.getElementById("note-input").value');
      await app.switchTo(mainHandle);
      if (value !== QUICK_WORD) await sleep(50);
    }
    landed.push(value === QUICK_WORD);
    // Closed by Escape in its field; the next round starts from the main window again.
    const quick = (await visibleWindows(display)).find((w) => w.width < 800);
    if (quick && (await activeWindow(display)) === quick.id) await run('xdotool', ['key', 'Escape'], display.env);
    for (const until = Date.now() + 10000; (await app.windows()).length > 1 && Date.now() < until;) await sleep(50);
    await app.switchTo(mainHandle);
    await sleep(500);
  }
  return { times, parts, labels: QUICK_PARTS, landed };
}

const display = await startDisplay({ windowManager: true });
const app = await startApp({ display });
try {
  await app.call('POST', '/timeouts', { script: 600000 });
  await drawn(app);
  const chars = await seedStore(app, NOTES);
  const listed = await app.script('return document.querySelectorAll("#notes-list [data-note-id]").length');
  console.log(`${NOTES + 1} notes in the store (${(chars / 1e6).toFixed(1)} million characters), ${listed} rows in the document`);

  const typed = await typeInNote(app, 'keystroke');
  figures(`keystroke to paint, ${typed.length}-character note`, typed, '≤ 16 ms median');
  // The typing's save has run before the focus leaves the note.
  await sleep(600);
  figures(`search keystroke to list painted, ${NOTES} notes`, await typeInSearch(app), '≤ 16 ms median');
  await page(app, `const field = document.querySelector('#search-input'); field.value = ''; field.dispatchEvent(new Event('input')); return true;`);
  await sleep(300);
  figures(`note switch (row click to editor painted), ${NOTES} notes`, await clickRows(app, display), 'p95 ≤ 33 ms');
  // The same typing in the short note the last click showed: what a keystroke costs in any note.
  const short = await typeInNote(app, 'short-keystroke');
  figures(`keystroke to paint, ${short.length}-character note`, short);
  const quick = await openQuickWindow(app, display);
  figures(`quick window by its shortcut to field focused, ${NOTES} notes`, quick, '≤ 200 ms median');
  const whole = quick.landed.filter(Boolean).length;
  console.log(`${'keys typed right after the shortcut'.padEnd(44)} all landed in the quick field in ${whole} of ${quick.landed.length} rounds`);
  results.push({ figure: 'keys typed right after the shortcut, all in the quick field', value: `${whole} of ${quick.landed.length} rounds`,
    goal: 'every round' });
} finally {
  await app.stop();
  await display.stop();
}

for (const line of results) console.log(`BENCH ${JSON.stringify(line)}`);
