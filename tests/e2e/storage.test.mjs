// The protected store and the blob cache as the running program serves them to its page.
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { startApp, startDisplay } from './harness.mjs';

let display;
let app;
before(async () => {
  display = await startDisplay({ windowManager: false });
  app = await startApp({ display });
});
after(async () => {
  await app?.stop();
  await display?.stop();
});

test('a document written by the page reads back, and is not on disk in clear', async () => {
  const marker = 'заметка-' + Date.now();
  const document = JSON.stringify({ notes: [{ id: 'a', body: marker }] });
  assert.deepEqual(await app.invoke('write_app_store', { raw: document }), { ok: true, value: null });
  assert.deepEqual(await app.invoke('read_app_store', {}), { ok: true, value: document });
  const folder = join(app.profile.env.XDG_DATA_HOME, 'KORVANEL');
  const stored = readFileSync(join(folder, 'store.json'));
  assert.equal(stored.includes(Buffer.from(marker)), false);
  assert.equal(stored.includes(Buffer.from('notes')), false);
  assert.ok(!readdirSync(folder).includes('store.json.tmp'));
});

test('a blob saved by the page reads back with its media type, then is gone after deletion', async () => {
  const bytes = [137, 80, 78, 71, 0, 255];
  assert.deepEqual(await app.invoke('save_local_blob', { kind: 'image-full', id: 'img-1', contentType: 'image/png', bytes }), { ok: true, value: null });
  assert.deepEqual(await app.invoke('read_local_blob', { kind: 'image-full', id: 'img-1' }), {
    ok: true,
    value: { content_type: 'image/png', bytes },
  });
  assert.deepEqual(await app.invoke('delete_local_blob', { kind: 'image-full', id: 'img-1' }), { ok: true, value: null });
  assert.deepEqual(await app.invoke('read_local_blob', { kind: 'image-full', id: 'img-1' }), { ok: true, value: null });
  const refused = await app.invoke('save_local_blob', { kind: 'image-full', id: '../x', contentType: 'image/png', bytes });
  assert.equal(refused.ok, false);
});
