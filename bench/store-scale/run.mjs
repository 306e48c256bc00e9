// Prints what the store costs the page at several sizes, in the running program (the bench build): getStore,
// updateNote and createNote on the page's thread (median and 95th percentile), the time until an edit is on disk
// (the first edit after a start, and later ones), and the time from start to a ready store, beside the floor
// measured in the same run (JSON.stringify of the same document in the page, and a plain write and fsync of its
// bytes here). The store is the program's own: written whole by another caller, then saved once by the page, as
// every store a user has. Figures only; nothing is asserted. Each figure of the summary table is also printed as
// a BENCH line.
// usage: bench/store-scale/run.sh [counts...]   (KORVANEL_BINARY: the program; the bench build by default)
import { closeSync, fsyncSync, openSync, rmSync, statSync, writeSync } from 'node:fs';
import { join, resolve } from 'node:path';

process.env.KORVANEL_BINARY ||= resolve(import.meta.dirname, '../../build/bench/src/korvanel');
const { makeProfile, startApp, startDisplay } = await import('../../tests/e2e/harness.mjs');

const counts = process.argv.slice(2).map(Number).filter(Boolean);
const ROUNDS = 25;

// About 1,400 characters of Russian text per note, as in the measured account.
function documentWith(count) {
  const body = 'Русский текст заметки, строка за строкой. '.repeat(31);
  const notes = Array.from({ length: count }, (_, index) => ({
    id: `note-${index}`, title: `Заметка ${index}`, body, tags: [], spaceId: 'uncategorized', tasks: [],
    createdAt: '2026-01-01T00:00:00.000Z', updatedAt: '2026-01-02T00:00:00.000Z', serverRevision: index + 1,
  }));
  return JSON.stringify({ clientVersion: '0.1.110', saveCounter: 1, notes, selectedNoteId: 'note-0' });
}

const median = (values) => values.slice().sort((a, b) => a - b)[Math.floor(values.length / 2)];
const p95 = (values) => values.slice().sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(values.length * 0.95))];
const ms = (value) => `${value.toFixed(1)} ms`;
const whole = (value) => `${Math.round(value)}`;
const GOAL_COUNT = 10000;

function bench(figure, value, goal = '') {
  console.log(`BENCH ${JSON.stringify({ figure, value, goal })}`);
}

async function ready(app) {
  await app.waitFor(() => app.script('return document.readyState === "complete" && !!window.korvanel'), { timeout: 60000, interval: 20 });
  await app.asyncScript('const done = arguments[arguments.length - 1]; window.korvanel.acceptSuggestion().then(() => done(true));');
}

const storeFile = (profile) => join(profile.env.XDG_DATA_HOME, 'KORVANEL', 'store.json');
const modified = (profile) => statSync(storeFile(profile), { bigint: true }).mtimeNs;

// From the call of an edit until the store file has been replaced (the host syncs it before the rename), measured
// here, so it includes the driver's own round trip; `took` is the edit's own time on the page's thread.
async function durableEdit(app, profile, index, text) {
  const before = modified(profile);
  const start = performance.now();
  const took = await app.asyncScript(`const done = arguments[arguments.length - 1];
    window.korvanel.acceptSuggestion().then((store) => {
      const start = performance.now();
      return window.korvanel.updateNote(store.notes[arguments[0]].id, { body: arguments[1] }).then(() => performance.now() - start);
    }).then(done);`, [index, text]);
  while (modified(profile) === before) await new Promise((go) => setTimeout(go, 1));
  return { durable: performance.now() - start, took };
}

async function startToReady(display, profile) {
  const started = performance.now();
  const app = await startApp({ display, profile, keepProfile: true });
  await ready(app);
  return { app, took: performance.now() - started };
}

const pageScript = `const done = arguments[arguments.length - 1];
(async (rounds) => {
  const k = window.korvanel;
  const shell = window.__KORVANEL_SHELL__;
  const revisions = [];
  await shell.listen('korvanel-store-saved', (event) => revisions.push(event.payload.revision));
  const timed = async (work) => { const start = performance.now(); await work(); return performance.now() - start; };
  const figures = { getStore: [], updateNote: [], createNote: [] };
  let store = await k.acceptSuggestion();
  for (let round = 0; round < rounds; round += 1) figures.getStore.push(await timed(() => k.acceptSuggestion()));
  store = await k.acceptSuggestion();
  const id = store.notes[Math.floor(store.notes.length / 2)].id;
  for (let round = 0; round < rounds; round += 1) {
    figures.updateNote.push(await timed(() => k.updateNote(id, { body: 'Правка ' + round + ' ' + store.notes[0].body })));
  }
  for (let round = 0; round < 5; round += 1) figures.createNote.push(await timed(() => k.createNote({ body: 'Новая заметка ' + round })));
  store = await k.acceptSuggestion();
  const start = performance.now();
  const text = JSON.stringify(store);
  figures.stringify = performance.now() - start;
  figures.chars = text.length;
  done(figures);
})(arguments[0]).catch((error) => done({ error: String(error) }));`;

const display = await startDisplay({ windowManager: false });
try {
  // An empty start, measured again beside each size's start so that both see the same load on a shared machine; the
  // shortest one so far is the baseline.
  const emptyProfile = makeProfile();
  let emptyStart = Infinity;
  const measureEmpty = async () => {
    const empty = await startToReady(display, emptyProfile);
    await empty.app.stop();
    emptyStart = Math.min(emptyStart, empty.took);
  };
  await measureEmpty();
  for (const count of counts.length ? counts : [500, 2000, 10000, 20000]) {
    const profile = makeProfile();
    let app = await startApp({ display, profile, keepProfile: true });
    await ready(app);
    await app.call('POST', '/timeouts', { script: 600000 });
    // The document goes in as a whole text, as another caller would write it; the page then saves it once, in its
    // normal form, and the restart reads that back.
    const text = documentWith(count);
    await app.asyncScript(`const done = arguments[arguments.length - 1];
      window.__KORVANEL_SHELL__.invoke('write_app_store', { raw: arguments[0] }).then(() => done(true), (e) => done(String(e)));`, [text]);
    await app.stop();
    app = (await startToReady(display, profile)).app;
    await app.call('POST', '/timeouts', { script: 600000 });
    await durableEdit(app, profile, 0, 'Первая правка');
    await app.stop();

    await measureEmpty();
    const restarted = await startToReady(display, profile);
    app = restarted.app;
    await app.call('POST', '/timeouts', { script: 600000 });
    const first = await durableEdit(app, profile, 2, 'Правка сразу после старта');
    const figures = await app.asyncScript(pageScript, [ROUNDS]);
    if (figures.error) throw new Error(figures.error);
    figures.durable = [];
    for (let round = 0; round < 5; round += 1) {
      await new Promise((go) => setTimeout(go, 300));
      figures.durable.push((await durableEdit(app, profile, 1, 'Проверка ' + round)).durable);
    }
    await app.stop();
    // The floor's write: the same number of bytes, written and synced once.
    const floorFile = join(profile.env.XDG_DATA_HOME, 'floor.bin');
    const bytes = Buffer.from(text);
    const writeStart = performance.now();
    const fd = openSync(floorFile, 'w', 0o600);
    writeSync(fd, bytes);
    fsyncSync(fd);
    closeSync(fd);
    const floorWrite = performance.now() - writeStart;
    rmSync(floorFile);
    profile.remove();
    const row = (name) => `${name} ${ms(median(figures[name]))} (p95 ${ms(p95(figures[name]))})`;
    const ratio = restarted.took / emptyStart;
    console.log(`${String(count).padStart(6)} notes, ${(figures.chars / 1e6).toFixed(1)} M chars: ${row('getStore')}, ${row('updateNote')}, ` +
      `${row('createNote')}, first edit after the start durable ${ms(first.durable)} (its updateNote ${ms(first.took)}), ` +
      `edit durable ${ms(median(figures.durable))}, start to store ready ${ms(restarted.took)} (${ratio.toFixed(2)} x empty); ` +
      `floor: JSON.stringify ${ms(figures.stringify)} + write+fsync ${ms(floorWrite)}`);
    const size = `${count.toLocaleString('en')} notes`;
    const goal = (text) => (count === GOAL_COUNT ? text : '');
    const pair = (name) => `${whole(median(figures[name]))} / ${whole(p95(figures[name]))} ms (median / p95)`;
    bench(`getStore, ${size}`, pair('getStore'), '≤ 5 ms');
    bench(`updateNote, ${size}`, pair('updateNote'), goal('≤ 50 ms median'));
    bench(`createNote, ${size}`, pair('createNote'));
    bench(`first edit after a start until durable, ${size}`, `${whole(first.durable)} ms (updateNote ${whole(first.took)} ms)`, '≤ 200 ms');
    bench(`edit until durable, ${size}`, `${whole(median(figures.durable))} ms (median of 5)`, '≤ 200 ms');
    bench(`start to store ready, ${size}`, `${whole(restarted.took)} ms (${ratio.toFixed(2)} × empty)`, count >= GOAL_COUNT ? '≤ 1.5 × empty' : '');
    bench(`floor: JSON.stringify + write and fsync, ${size}`, `${whole(figures.stringify)} + ${whole(floorWrite)} ms`);
  }
  emptyProfile.remove();
  console.log(`empty store: start to store ready ${ms(emptyStart)}`);
  bench('start to store ready, empty store', `${whole(emptyStart)} ms (shortest of ${1 + (counts.length || 4)})`);
} finally {
  await display.stop();
}
