// Prints where the time of a store command goes between the page and the host, in the running program:
// for documents of several sizes, the page's own serialising, a whole-text write and read, and the parts
// forms (the whole document once, then one changed note). Figures only; nothing is asserted.
// usage: node bench/store-channel/run.mjs [counts...]   (KORVANEL_BINARY: the program; the bench build by default)
import { resolve } from 'node:path';

process.env.KORVANEL_BINARY ||= resolve(import.meta.dirname, '../../build/bench/src/korvanel');
const { startApp, startDisplay } = await import('../../tests/e2e/harness.mjs');

const counts = process.argv.slice(2).map(Number).filter(Boolean);
const display = await startDisplay({ windowManager: false });
const app = await startApp({ display });
await app.call('POST', '/timeouts', { script: 600000 });

const pageScript = `const done = arguments[arguments.length - 1];
(async (count) => {
  const shell = window.__KORVANEL_SHELL__;
  const time = async (work) => { const start = performance.now(); const value = await work(); return [performance.now() - start, value]; };
  const note = (index) => ({
    id: 'note-' + index, title: 'Заметка номер ' + index, body: 'Русский текст заметки, строка за строкой. '.repeat(31),
    tags: [], spaceId: 'uncategorized', important: false, tasks: [], imageIds: [], archived: false, deletedAt: null,
    createdAt: '2026-01-01T00:00:00.000Z', updatedAt: '2026-01-02T00:00:00.000Z', serverRevision: index, baseRevision: index,
  });
  const notes = Array.from({ length: count }, (_, index) => note(index));
  const store = { version: 3, saveCounter: 1, theme: 'dark', notes, notePendingSync: {} };
  const figures = {};
  let text;
  [figures.stringify] = await time(() => { text = JSON.stringify(store); });
  figures.chars = text.length;
  [figures.parse] = await time(() => JSON.parse(text));
  [figures.messageText] = await time(() => JSON.stringify({ cmd: 'write_app_store', args: { raw: text } }).length);
  [figures.writeRaw] = await time(() => shell.invoke('write_app_store', { raw: text }));
  [figures.readRaw] = await time(() => shell.invoke('read_app_store', {}));
  const texts = notes.map((one) => JSON.stringify(one));
  const outside = JSON.stringify({ ...store, notes: [] });
  const at = outside.indexOf('"notes":[]') + '"notes":['.length;
  const before = outside.slice(0, at);
  const after = outside.slice(at);
  const writer = crypto.randomUUID();
  let reply;
  [figures.writePartsWhole, reply] = await time(() => shell.invoke('write_app_store', { parts: {
    writer, before, after, order: notes.map((one) => one.id), notes: notes.map((one, index) => [one.id, texts[index]]) } }));
  let revision = reply.revision;
  const edits = [];
  for (let round = 0; round < 15; round += 1) {
    notes[7].body = 'Правка ' + round + ' ' + notes[7].body;
    const changed = JSON.stringify(notes[7]);
    const [took, answer] = await time(() => shell.invoke('write_app_store', { parts: { writer, base: revision, notes: [[notes[7].id, changed]] } }));
    revision = answer.revision;
    edits.push(took);
  }
  edits.sort((a, b) => a - b);
  figures.writePartsOneNoteMedian = edits[7];
  [figures.readSinceOneEdit] = await time(() => shell.invoke('read_app_store', { since: revision - 1 }));
  [figures.readSinceNothing] = await time(() => shell.invoke('read_app_store', { since: 0 }));
  done(figures);
})(arguments[0]);`;

try {
  for (const count of counts.length ? counts : [500, 2000, 10000, 20000]) {
    const figures = await app.asyncScript(pageScript, [count]);
    const row = Object.entries(figures).map(([name, value]) => `${name} ${typeof value === 'number' && !Number.isInteger(value) ? value.toFixed(1) : value}`);
    console.log(`${String(count).padStart(6)} notes: ${row.join(', ')}`);
  }
} finally {
  await app.stop();
  await display.stop();
}
