// Prints how long the bridge takes to read and to save the whole store for documents of several sizes.
import { createWorld } from '../tests/bridge/harness.mjs';

const STORE_KEY = 'korvanel-tauri-store';

function documentWith(count) {
  const notes = [];
  for (let index = 0; index < count; index += 1) {
    notes.push({
      id: `note-${index}`,
      title: `Note ${index}`,
      body: `First line of note ${index}\n\n- [ ] task one\n- [x] task two\n**bold** text and more words `.repeat(4),
      tags: ['a', 'b'],
      tasks: [{ id: `t-${index}`, text: 'call', dueAt: '2026-03-20T10:00:00.000Z' }],
      createdAt: '2026-01-01T00:00:00.000Z',
      updatedAt: '2026-01-02T00:00:00.000Z',
      serverRevision: index,
    });
  }
  return JSON.stringify({ clientVersion: '0.1.110', notes, auth: null });
}

async function measure(count, rounds) {
  const world = createWorld({ localStorage: { [STORE_KEY]: documentWith(count) } });
  const page = await world.openPage();
  const getStore = page.internal('getStore');
  const saveStore = page.internal('saveStore');
  saveStore(getStore());
  let started = process.hrtime.bigint();
  for (let index = 0; index < rounds; index += 1) getStore();
  const read = Number(process.hrtime.bigint() - started) / 1e6 / rounds;
  started = process.hrtime.bigint();
  for (let index = 0; index < rounds; index += 1) saveStore(getStore(), { notify: false });
  const readAndSave = Number(process.hrtime.bigint() - started) / 1e6 / rounds;
  const size = world.storage.get(STORE_KEY).length;
  console.log(`${String(count).padStart(5)} notes  ${String(Math.round(size / 1024)).padStart(6)} KiB  getStore ${read.toFixed(2)} ms  getStore+saveStore ${readAndSave.toFixed(2)} ms`);
}

for (const [count, rounds] of [[10, 200], [500, 40], [2000, 10], [5000, 4]]) await measure(count, rounds);
