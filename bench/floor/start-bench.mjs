// Start-up and idle memory of the program beside the floor of its stack, measured in the same run and under the
// same X server (Xvfb, no window manager):
// - the floor (bench_floor: a bare GTK window with one web view on a custom-scheme page): start to its window
//   mapped, to its page's first script, and its idle memory;
// - the program, started as a user starts it: start to its window mapped and its idle memory, with the store of a
//   user past the first-start screens holding only the welcome note ("empty") and with 10,000 notes;
// - the program under WebKitWebDriver: cold start to the interactive main view, i.e. from the process start until
//   the notes list holds its rows and the editor holds the selected note's text field, and the next frame after
//   that has been drawn.
// Every start is timed from the same outside clock: bench_launch notes the wall-clock time just before it starts
// the program and the moment the X server reports its first top-level window mapped. Idle memory is the PSS of
// the program's process and all its descendants (WebKit's web and network processes), read from
// /proc/<pid>/smaps_rollup 12 s after the whole tree first used no CPU for 1.5 s. Rounds alternate between the floor
// and the program so that a busy moment of the machine weighs on all alike; one warm-up round comes first.
// Figures only; nothing is asserted.
// usage: node bench/floor/start-bench.mjs [rounds=5] [notes=10000] [window-only starts=15]
//   KORVANEL_BINARY: the program (the bench build by default); KORVANEL_FLOOR_TOOLS: the folder of bench_floor and
//   bench_launch (build/bench/bench/floor by default).
import { spawn } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

const root = resolve(import.meta.dirname, '../..');
const PROGRAM = process.env.KORVANEL_BINARY || join(root, 'build/bench/src/korvanel');
const TOOLS = process.env.KORVANEL_FLOOR_TOOLS || join(root, 'build/bench/bench/floor');
const LAUNCH = join(TOOLS, 'bench_launch');
const FLOOR = join(TOOLS, 'bench_floor');
const ROUNDS = Number(process.argv[2] || 5);
const NOTES = Number(process.argv[3] || 10000);
// Starts timed to the window only, after the full rounds, for each of the floor, the empty store and the large one.
const WINDOW_STARTS = Number(process.argv[4] || 15);
for (const file of [PROGRAM, LAUNCH, FLOOR]) if (!existsSync(file)) throw new Error(`missing ${file}: run tools/build bench`);

// WebKitWebDriver starts the program it is given with --automation; this wrapper starts it under the launcher,
// which writes its record where the environment says.
const scratch = mkdtempSync(join(tmpdir(), 'korvanel-floor-'));
const wrapper = join(scratch, 'korvanel-launched');
writeFileSync(wrapper, `#!/bin/sh\nexec ${JSON.stringify(LAUNCH)} "$KORVANEL_BENCH_RECORD" -- ${JSON.stringify(PROGRAM)} "$@"\n`);
chmodSync(wrapper, 0o755);
process.env.KORVANEL_BINARY = wrapper;
const { kill, makeProfile, startApp, startDisplay, track } = await import('../../tests/e2e/harness.mjs');
const { pageCall } = await import('../../tests/e2e/workspace-stores.mjs');

// ---------------------------------------------------------------------------------------------
// Processes, CPU time and memory from /proc.

function statOf(pid) {
  try {
    const text = readFileSync(`/proc/${pid}/stat`, 'utf8');
    // The command name may hold blanks and parentheses: the fields start after its last ')'.
    const fields = text.slice(text.lastIndexOf(')') + 2).split(' ');
    return { ppid: Number(fields[1]), ticks: Number(fields[11]) + Number(fields[12]) };
  } catch {
    return null;
  }
}

// The process and all its descendants.
function processTree(pid) {
  const children = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    const stat = statOf(entry);
    if (!stat) continue;
    if (!children.has(stat.ppid)) children.set(stat.ppid, []);
    children.get(stat.ppid).push(Number(entry));
  }
  const tree = [];
  const queue = [pid];
  while (queue.length) {
    const next = queue.shift();
    tree.push(next);
    queue.push(...(children.get(next) || []));
  }
  return tree;
}

function commandName(pid) {
  try {
    return readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
  } catch {
    return '?';
  }
}

const treeTicks = (pid) => processTree(pid).reduce((sum, each) => sum + (statOf(each)?.ticks || 0), 0);

// PSS in KiB of each process of the tree, by command name, and their sum; and the private part (pages no other
// process maps), which does not depend on what else runs on the machine: PSS shares a library's pages among every
// process that maps them, other programs' web views included.
function treeMemory(pid) {
  const parts = {};
  let total = 0;
  let unshared = 0;
  for (const each of processTree(pid)) {
    let text;
    try {
      text = readFileSync(`/proc/${each}/smaps_rollup`, 'utf8');
    } catch {
      continue;
    }
    const field = (name) => Number(text.match(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm'))?.[1] || 0);
    const name = commandName(each);
    parts[name] = (parts[name] || 0) + field('Pss');
    total += field('Pss');
    unshared += field('Private_Clean') + field('Private_Dirty');
  }
  return { total, parts, unshared };
}

// Idle memory is read this long after the tree first went quiet: the host's own JavaScript engine keeps the page's
// large replies until its collector runs, a few seconds later (60 MiB with 10,000 notes).
const SETTLE_MS = 12000;

// PSS of the tree when it first went quiet and SETTLE_MS later.
async function settledMemory(pid) {
  const quiet = await idle(pid, { since: Date.now() });
  const early = treeMemory(pid);
  await sleep(SETTLE_MS);
  return { quiet, early, memory: treeMemory(pid) };
}

// Waits until the tree has used at most one clock tick of CPU over `quiet` ms (at least `least` ms after `since`,
// at most `most`); answers whether it got there.
async function idle(pid, { since = Date.now(), least = 2000, quiet = 1500, most = 30000 } = {}) {
  const samples = [];
  while (Date.now() - since < most) {
    const now = Date.now();
    samples.push({ at: now, ticks: treeTicks(pid) });
    const base = samples.findLast((sample) => sample.at <= now - quiet);
    if (now - since >= least && base && samples.at(-1).ticks - base.ticks <= 1) return true;
    await sleep(250);
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
// Starting programs under the launcher.

function readRecord(file) {
  const record = {};
  if (!existsSync(file)) return record;
  for (const line of readFileSync(file, 'utf8').split('\n')) {
    const [key, value] = line.split(' ');
    if (key) record[key] = Number(value);
  }
  return record;
}

async function until(what, check, timeout = 60000) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const value = check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(5);
  }
}

function launch(display, profile, program, args = []) {
  mkdirSync(profile.env.TMPDIR, { recursive: true });
  const record = join(profile.root, `launch-${Date.now()}.txt`);
  const child = track(spawn(LAUNCH, [record, '--', program, ...args], {
    env: { ...process.env, ...display.env, ...profile.env, NO_AT_BRIDGE: '1' },
    stdio: ['ignore', 'pipe', 'pipe'],
  }), program);
  child.record = () => readRecord(record);
  return child;
}

// Ends what the launcher started, and anything of it still left after that.
async function stop(child) {
  const { pid } = child.record();
  const tree = pid ? processTree(pid) : [];
  await kill(child);
  await until('the program\'s processes to end', () => tree.every((each) => !existsSync(`/proc/${each}`)), 10000).catch(() => {
    for (const each of tree) {
      try {
        process.kill(each, 'SIGKILL');
      } catch {
        // Already gone.
      }
    }
  });
}

// One start of the floor: to window, to first script (by the page's clock), idle memory.
async function floorRound(display) {
  const profile = makeProfile();
  const child = launch(display, profile, FLOOR);
  try {
    const record = await until('the floor\'s window', () => child.record().mapped && child.record());
    const printed = (what) => until(`the floor's ${what}`, () => child.output().match(new RegExp(`^${what} (\\S+)`, 'm')));
    const script = Number((await printed('first-script'))[1]);
    const paint = Number((await printed('first-paint'))[1]);
    return { window: record.mapped - record.spawn, script: script - record.spawn, paint: paint - record.spawn,
      ...(await settledMemory(record.pid)) };
  } finally {
    await stop(child);
    profile.remove();
  }
}

// One start to the window only, ended as soon as the window is mapped: these add starts to the window figures.
async function windowRound(display, profile, program) {
  const own = profile === null ? makeProfile() : profile;
  const child = launch(display, own, program);
  try {
    const record = await until('the window', () => child.record().mapped && child.record());
    return { window: record.mapped - record.spawn };
  } finally {
    await stop(child);
    if (profile === null) own.remove();
  }
}

// One start of the program as a user starts it: to window, idle memory.
async function programRound(display, profile) {
  const child = launch(display, profile, PROGRAM);
  try {
    const record = await until('the program\'s window', () => child.record().mapped && child.record());
    return { window: record.mapped - record.spawn, ...(await settledMemory(record.pid)) };
  } finally {
    await stop(child);
  }
}

// ---------------------------------------------------------------------------------------------
// The program under the driver.

// The driver's session sometimes never answers (rarely, on a loaded machine): a start that takes longer than this
// is ended, with everything the driver started, and made again.
const SESSION_DEADLINE_MS = 90000;

function myDrivers() {
  return readdirSync('/proc').filter((entry) => /^\d+$/.test(entry) && statOf(entry)?.ppid === process.pid &&
    commandName(entry) === 'WebKitWebDriver').map(Number);
}

async function startDriven(display, profile, record) {
  for (let attempt = 1; ; attempt += 1) {
    const before = new Set(myDrivers());
    let timer;
    const deadline = new Promise((_, fail) => {
      timer = setTimeout(() => {
        for (const driver of myDrivers().filter((pid) => !before.has(pid))) {
          for (const each of processTree(driver).reverse()) {
            try {
              process.kill(each, 'SIGKILL');
            } catch {
              // Already gone.
            }
          }
        }
        fail(new Error(`no driver session within ${SESSION_DEADLINE_MS} ms`));
      }, SESSION_DEADLINE_MS);
    });
    const started = startApp({ display, profile, keepProfile: true, env: { KORVANEL_BENCH_RECORD: record } });
    try {
      return await Promise.race([started, deadline]);
    } catch (error) {
      started.catch(() => {});
      if (attempt >= 3) throw error;
      console.log(`(a driven start failed, trying again: ${error.message})`);
    } finally {
      clearTimeout(timer);
    }
  }
}

// Waits until every save the page made is on disk: after a quiet second (no save announced), the host's current
// text is written again whole, and that write answers once it (or a newer one) is durable.
const FLUSH = `const done = arguments[arguments.length - 1];
  const shell = window.__KORVANEL_SHELL__;
  (async () => {
    let last = Date.now();
    await shell.listen('korvanel-store-saved', () => { last = Date.now(); });
    while (Date.now() - last < 1000) await new Promise((go) => setTimeout(go, 100));
    const text = await shell.invoke('read_app_store', {});
    if (typeof text !== 'string') return 'no store text: ' + typeof text;
    await shell.invoke('write_app_store', { raw: text });
    return 'durable';
  })().then(done, (error) => done(String(error)));`;

// About 1,400 characters of Russian text per note, as in a measured account; synced notes, nothing pending.
const SEED = `const done = arguments[arguments.length - 1];
  (async (count) => {
    const store = await window.korvanel.getStore();
    const body = 'Русский текст заметки, строка за строкой, с разными словами. '.repeat(22);
    for (let index = 0; index < count; index += 1) {
      const time = new Date(Date.UTC(2026, 0, 1) + index * 60000).toISOString();
      store.notes.push({ id: 'bulk-' + index, title: 'Заметка ' + index, body, tags: [], spaceId: 'uncategorized',
        tasks: [], imageIds: [], createdAt: time, updatedAt: time, serverRevision: index + 1, baseRevision: index + 1 });
    }
    await window.__KORVANEL_SHELL__.invoke('write_app_store', { raw: JSON.stringify(store) });
    return store.notes.length;
  })(arguments[0]).then(done, (error) => done('failed: ' + error));`;

const noteCount = (app) => app.asyncScript(`const done = arguments[arguments.length - 1];
  window.korvanel.getStore().then((store) => done(store.notes.length), (error) => done(String(error)));`);

// A store past the first-start screens (no PIN, local work chosen), with `count` notes besides the welcome note.
async function prepare(display, count) {
  const profile = makeProfile();
  const app = await startDriven(display, profile, join(profile.root, 'prepare.txt'));
  try {
    await app.call('POST', '/timeouts', { script: 600000 });
    await app.waitFor(() => app.script('return Boolean(window.korvanel && window.korvanel.getStore)'), { timeout: 60000 });
    await pageCall(app, 'clearPin');
    await pageCall(app, 'setAuthChoiceCompleted', true);
    if (count > 0) {
      const made = await app.asyncScript(SEED, [count]);
      if (typeof made !== 'number') throw new Error(String(made));
      await app.waitFor(async () => (await noteCount(app)) >= made, { timeout: 120000, interval: 500 });
    }
    const flushed = await app.asyncScript(FLUSH);
    if (flushed !== 'durable') throw new Error(`the store did not reach the disk: ${flushed}`);
  } finally {
    await app.stop();
  }
  return profile;
}

// Looks at the page as soon as the driver lets a script in: whether the main view is complete (the notes list holds
// its rows, the editor holds the selected note's text field) and, if not yet, the moment it becomes complete and
// the frame after that.
const PROBE = `const done = arguments[arguments.length - 1];
  const now = () => performance.timeOrigin + performance.now();
  const first = now();
  const complete = () => {
    const editor = document.getElementById('editor');
    return Boolean(document.querySelector('#notes-list [data-note-id]') && editor && editor.dataset.renderedNoteId &&
      editor.querySelector('[data-body-text]'));
  };
  const finish = (reached) => requestAnimationFrame(() => setTimeout(() => done({
    first, reached, painted: reached === null ? null : now(), page: location.pathname,
    rows: document.querySelectorAll('#notes-list [data-note-id]').length }), 0));
  if (complete()) finish(null);
  else {
    const observer = new MutationObserver(() => {
      if (!complete()) return;
      observer.disconnect();
      finish(now());
    });
    observer.observe(document.documentElement, { childList: true, subtree: true, attributes: true });
  }`;

// The page's own timeline (milliseconds of the wall clock): its navigation entry and its first contentful paint.
const TIMELINE = `const origin = performance.timeOrigin;
  const at = (value) => (value ? origin + value : null);
  const navigation = performance.getEntriesByType('navigation')[0] || {};
  const paint = performance.getEntriesByType('paint').find((entry) => entry.name === 'first-contentful-paint');
  return { origin, responseEnd: at(navigation.responseEnd), domInteractive: at(navigation.domInteractive),
    contentLoaded: at(navigation.domContentLoadedEventEnd), loaded: at(navigation.loadEventEnd),
    paint: paint ? origin + paint.startTime : null,
    marks: performance.getEntriesByType('mark').map((entry) => [entry.name, origin + entry.startTime]) };`;

// One driven start. The page's #app is empty until the workspace's first render, which draws the whole main view
// in one task (boot reads the store, then renders): so when the view was already complete as the probe came, the
// first contentful paint is the frame that showed it. When the probe came first, its own next frame counts.
async function interactiveRound(display, profile) {
  const file = join(profile.root, `driven-${Date.now()}.txt`);
  const app = await startDriven(display, profile, file);
  try {
    await app.call('POST', '/timeouts', { script: 120000 });
    const probe = await app.asyncScript(PROBE);
    const timeline = await app.script(TIMELINE);
    const notes = await noteCount(app);
    const record = readRecord(file);
    const since = (value) => (value ? value - record.spawn : null);
    const interactive = probe.reached === null ? timeline.paint : probe.painted;
    return {
      interactive: since(interactive),
      measured: interactive !== null,
      reached: since(probe.reached),
      paint: since(timeline.paint),
      probeFirst: since(probe.first),
      early: probe.reached !== null,
      page: probe.page,
      rows: probe.rows,
      notes,
      window: since(record.mapped),
      navigation: since(timeline.origin),
      responseEnd: since(timeline.responseEnd),
      domInteractive: since(timeline.domInteractive),
      contentLoaded: since(timeline.contentLoaded),
      loaded: since(timeline.loaded),
      // The page's own performance marks, if it sets any: the first of each name.
      marks: Object.fromEntries(timeline.marks.reverse().map(([name, at]) => [name, since(at)])),
    };
  } finally {
    await app.stop();
  }
}

// ---------------------------------------------------------------------------------------------
// Figures.

const sorted = (values) => values.slice().sort((a, b) => a - b);
const median = (values) => {
  const list = sorted(values);
  return list.length % 2 ? list[(list.length - 1) / 2] : (list[list.length / 2 - 1] + list[list.length / 2]) / 2;
};
const worst = (values) => Math.max(...values);
const ms = (value) => `${Math.round(value)} ms`;
const mib = (kib) => `${(kib / 1024).toFixed(0)} MiB`;
const ratio = (value) => `${value.toFixed(2)} ×`;
// The 95th percentile (nearest rank) where there are enough starts for it to differ from the worst one.
const p95 = (values) => sorted(values)[Math.ceil(0.95 * values.length) - 1];
const spread = (values) => (values.length >= 20
  ? `${ms(median(values))} median, p95 ${ms(p95(values))} (${values.length} starts)`
  : `${ms(median(values))} median (${Math.round(Math.min(...values))}–${ms(worst(values))}, ${values.length} starts)`);

function bench(figure, value, goal = '') {
  console.log(`BENCH ${JSON.stringify({ figure, value, goal })}`);
}

function memoryParts(all) {
  const rounds = all.filter((round) => round.memory);
  const names = new Set(rounds.flatMap((round) => Object.keys(round.memory.parts)));
  return [...names].map((name) => `${name} ${mib(median(rounds.map((round) => round.memory.parts[name] || 0)))}`).join(', ');
}

const display = await startDisplay({ windowManager: false });
const profiles = {};
try {
  profiles.empty = await prepare(display, 0);
  profiles.large = await prepare(display, NOTES);
  const results = { floor: [], empty: [], large: [], drivenEmpty: [], drivenLarge: [] };
  for (let round = 0; round <= ROUNDS; round += 1) {
    const taken = {
      floor: await floorRound(display),
      empty: await programRound(display, profiles.empty),
      large: await programRound(display, profiles.large),
      drivenEmpty: await interactiveRound(display, profiles.empty),
      drivenLarge: await interactiveRound(display, profiles.large),
    };
    const notes = [];
    if (!Object.values(taken).every((each) => each.quiet !== false)) notes.push('some never went quiet within 30 s');
    for (const key of ['drivenEmpty', 'drivenLarge']) {
      if (!taken[key].measured) notes.push(`${key}: no first paint recorded`);
      if (taken[key].page !== '/index.html' || taken[key].rows === 0) notes.push(`${key}: not the main view`);
    }
    // The first round warms the file cache and WebKit's own caches; it is not counted.
    const label = round === 0 ? 'warm-up' : `round ${round}`;
    console.log(`${label}: floor window ${ms(taken.floor.window)}, script ${ms(taken.floor.script)}, paint ` +
      `${ms(taken.floor.paint)}, ${mib(taken.floor.memory.total)}; program (empty / ${NOTES}) window ` +
      `${ms(taken.empty.window)} / ${ms(taken.large.window)}, ${mib(taken.empty.memory.total)} / ` +
      `${mib(taken.large.memory.total)}, interactive ${ms(taken.drivenEmpty.interactive)} / ` +
      `${ms(taken.drivenLarge.interactive)} (${taken.drivenEmpty.rows} / ${taken.drivenLarge.rows} rows drawn of ` +
      `${taken.drivenEmpty.notes} / ${taken.drivenLarge.notes} notes)${notes.length ? ` [${notes.join('; ')}]` : ''}`);
    if (round > 0) for (const key of Object.keys(results)) results[key].push(taken[key]);
  }

  const windows = { floor: [], empty: [], large: [] };
  for (let start = 0; start < WINDOW_STARTS; start += 1) {
    windows.floor.push(await windowRound(display, null, FLOOR));
    windows.empty.push(await windowRound(display, profiles.empty, PROGRAM));
    windows.large.push(await windowRound(display, profiles.large, PROGRAM));
  }
  for (const key of Object.keys(windows)) results[key].push(...windows[key]);
  console.log(`${WINDOW_STARTS} more starts each, timed to the window only: floor ${ms(median(windows.floor.map((each) => each.window)))}, ` +
    `empty ${ms(median(windows.empty.map((each) => each.window)))}, ${NOTES} notes ${ms(median(windows.large.map((each) => each.window)))} (medians)`);

  const of = (key, field) => results[key].map((round) => round[field]).filter((value) => value !== null && value !== undefined);
  const full = (key) => results[key].filter((round) => round.memory);
  const memoryOf = (key) => median(full(key).map((round) => round.memory.total));
  const floor = { window: median(of('floor', 'window')), paint: median(of('floor', 'paint')), memory: memoryOf('floor') };
  const emptyMemory = memoryOf('empty');
  const largeMemory = memoryOf('large');
  const privateOf = (key) => median(full(key).map((round) => round.memory.unshared));

  const earlyOf = (key) => mib(median(full(key).map((round) => round.early.total)));
  console.log(`\nidle memory when first quiet (median PSS): floor ${earlyOf('floor')}, program empty ${earlyOf('empty')}, ` +
    `${NOTES} notes ${earlyOf('large')}; ${SETTLE_MS / 1000} s later, as reported:`);
  console.log(`memory by process (median PSS): floor: ${memoryParts(results.floor)}`);
  console.log(`  program, empty store: ${memoryParts(results.empty)}`);
  console.log(`  program, ${NOTES} notes: ${memoryParts(results.large)}`);
  // Where a driven start spends its time, from the process start (medians).
  for (const [key, label] of [['drivenEmpty', 'empty store'], ['drivenLarge', `${NOTES} notes`]]) {
    const step = (field) => (of(key, field).length ? ms(median(of(key, field))) : 'n/a');
    console.log(`driven start, ${label}: window ${step('window')}, navigation start ${step('navigation')}, page received ` +
      `${step('responseEnd')}, DOM interactive (scripts run) ${step('domInteractive')}, DOMContentLoaded ` +
      `${step('contentLoaded')}, load ${step('loaded')}, first contentful paint ${step('paint')}, probe let in ` +
      `${step('probeFirst')}, interactive ${step('interactive')}`);
    const names = [...new Set(results[key].flatMap((round) => Object.keys(round.marks)))];
    const marks = names.map((name) => [name, median(results[key].map((round) => round.marks[name]).filter((at) => at != null))])
      .sort((a, b) => a[1] - b[1]).map(([name, at]) => `${name} ${ms(at)}`);
    if (marks.length) console.log(`  the page's marks, ${label}: ${marks.join(', ')}`);
  }
  console.log('');

  const count = NOTES.toLocaleString('en');
  bench('floor: start to window mapped', spread(of('floor', 'window')));
  bench('floor: start to first script', spread(of('floor', 'script')));
  bench('floor: start to first contentful paint', spread(of('floor', 'paint')));
  bench('floor: idle memory (PSS, all processes)', `${mib(floor.memory)} median (private ${mib(privateOf('floor'))})`);
  bench('start to window mapped, empty store', `${spread(of('empty', 'window'))}; ${ratio(median(of('empty', 'window')) / floor.window)} floor`, '≤ 1.2 × floor');
  bench(`start to window mapped, ${count} notes`, `${spread(of('large', 'window'))}; ${ratio(median(of('large', 'window')) / floor.window)} floor`, '≤ 1.2 × floor');
  bench('cold start to interactive main view, empty store', `${spread(of('drivenEmpty', 'interactive'))}; ` +
    `${ratio(median(of('drivenEmpty', 'interactive')) / floor.paint)} floor's first paint`, '≤ 1.5 × floor\'s first paint');
  bench(`cold start to interactive main view, ${count} notes`, `${spread(of('drivenLarge', 'interactive'))}; ` +
    `${ratio(median(of('drivenLarge', 'interactive')) / median(of('drivenEmpty', 'interactive')))} empty, ` +
    `${ratio(median(of('drivenLarge', 'interactive')) / floor.paint)} floor's first paint`, '≤ 1.4 × empty');
  bench('idle memory, empty store (PSS, all processes)', `${mib(emptyMemory)} median (private ${mib(privateOf('empty'))}); ` +
    `${ratio(emptyMemory / floor.memory)} floor`);
  bench(`idle memory, ${count} notes (PSS, all processes)`, `${mib(largeMemory)} median (private ${mib(privateOf('large'))}); ` +
    `${ratio(largeMemory / emptyMemory)} empty, ${ratio(largeMemory / floor.memory)} floor`, '≤ 1.5 × empty');
} finally {
  for (const profile of Object.values(profiles)) profile.remove();
  await display.stop();
  rmSync(scratch, { recursive: true, force: true });
}
