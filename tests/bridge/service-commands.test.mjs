// Attachments and the realtime connection against the local service double: two devices of one
// account, images and files uploaded on one and fetched and cached by the other, the token refresh of
// the commands that carry the token, and the stream's notice leading to a pull.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { plain } from './harness.mjs';
import { signedInDevice } from './service-invoke.mjs';
import { connectCommands } from './service-commands.mjs';
import { startService } from '../service-double/service.mjs';
import { controlCall } from '../service-double/client.mjs';

const HOUR = 3600000;
const service = await startService();
const devices = [];
after(async () => {
  for (const { link, commands } of devices) {
    commands.close();
    link.close();
  }
  await service.stop();
});

const control = (method, path, value) => controlCall(service, method, path, value);

async function device(email) {
  const made = await signedInDevice(service, email);
  made.commands = connectCommands(made.world, service);
  devices.push(made);
  return made;
}

async function waitFor(condition, what) {
  for (let round = 0; round < 2500; round += 1) {
    if (await condition()) return;
    await new Promise((resolve) => setTimeout(resolve, 2));
  }
  throw new Error(`timed out waiting for ${what}`);
}

const PNG = [137, 80, 78, 71, 13, 10, 26, 10, 0, 0, 0, 13, 73, 72, 68, 82, 0, 0, 0, 1, 0, 0, 0, 1, 8, 6, 0, 0, 0];

test('an image uploaded on one device is fetched once and then cached by the other', async () => {
  const first = await device('images@example.test');
  const second = await device('images@example.test');
  const id = randomUUID();
  const reply = plain(await first.page.korvanel.uploadImage({ id, bytes: new Uint8Array(PNG), type: 'image/png', name: 'dot.png' }));
  assert.equal(reply.id, id);
  assert.equal(reply.local, false);
  assert.deepEqual(first.world.host.blobs.get(`image-full/${id}`).bytes, PNG);
  const state = await control('GET', '/state?email=images@example.test');
  assert.equal(state.storage.usedBytes, PNG.length);
  assert.equal(plain(first.page.internal('getStore')().storageUsage).usedBytes, PNG.length);

  // The uploading device shows its image from its own cache.
  assert.deepEqual(plain(await first.page.korvanel.fetchImage(id)).bytes, PNG);
  assert.equal(first.commands.exchanges.filter((entry) => entry.name === 'fetch_binary').length, 0);

  const fetched = plain(await second.page.korvanel.fetchImage(id));
  assert.equal(fetched.status, 200);
  assert.deepEqual(fetched.bytes, PNG);
  assert.deepEqual(plain(second.world.host.blobs.get(`image-full/${id}`)), { content_type: fetched.content_type, bytes: PNG });
  assert.deepEqual(plain(await second.page.korvanel.fetchImage(id)).bytes, PNG);
  const thumb = plain(await second.page.korvanel.fetchImage(id, true));
  assert.equal(thumb.status, 200);
  assert.ok(thumb.bytes.length > 0);
  const fetches = second.commands.exchanges.filter((entry) => entry.name === 'fetch_binary');
  assert.deepEqual(fetches.map((entry) => [new URL(entry.url).pathname, entry.status]),
    [[`/v1/images/${id}`, 200], [`/v1/images/${id}/thumb`, 200]]);

  await assert.rejects(second.page.korvanel.fetchImage(randomUUID()), { message: 'Image loading failed.' });
});

test('a file saved on one device is read on the other, and a missing file is not found', async () => {
  const first = await device('files@example.test');
  const second = await device('files@example.test');
  const bytes = [...Buffer.from('отчёт за март', 'utf8')];
  const saved = plain(await first.page.korvanel.saveLocalFile({ bytes, name: 'отчёт "март".txt', type: 'text/plain' }));
  assert.equal(saved.local, false);
  assert.equal(saved.name, 'отчёт "март".txt');
  assert.equal(saved.size, bytes.length);
  const content = plain(await second.page.korvanel.readLocalFile(saved.id));
  assert.deepEqual(content, { contentType: 'text/plain', bytes });
  assert.deepEqual(plain(second.world.host.blobs.get(`file/${saved.id}`)).bytes, bytes);
  await assert.rejects(second.page.korvanel.readLocalFile(randomUUID()), { message: 'Файл не найден.' });
});

test('an expired access token is refreshed once for an upload and a fetch', async (t) => {
  t.after(() => control('POST', '/clock', { offsetMs: 0 }));
  const { page, link, commands, tokens } = await device('expired@example.test');
  await control('POST', '/clock', { advanceMs: 2 * HOUR });
  const id = randomUUID();
  await page.korvanel.uploadImage({ id, bytes: PNG, type: 'image/png' });
  const uploads = commands.exchanges.filter((entry) => entry.name === 'upload_image');
  assert.deepEqual(uploads.map((entry) => entry.status), [401, 201]);
  const refreshes = link.exchanges.filter((entry) => entry.url.endsWith('/v1/auth/refresh'));
  assert.equal(refreshes.length, 1);
  assert.notEqual(page.internal('getStore')().auth.accessToken, tokens.access_token);

  await control('POST', '/clock', { advanceMs: 2 * HOUR });
  page.world.host.blobs.clear();
  assert.deepEqual(plain(await page.korvanel.fetchImage(id)).bytes, PNG);
  const fetches = commands.exchanges.filter((entry) => entry.name === 'fetch_binary');
  assert.deepEqual(fetches.map((entry) => entry.status), [401, 200]);
  assert.equal(link.exchanges.filter((entry) => entry.url.endsWith('/v1/auth/refresh')).length, 2);
});

test('an upload refused by the service keeps the image on the device', async (t) => {
  t.after(() => control('DELETE', '/overrides'));
  const { page } = await device('refused@example.test');
  await control('POST', '/overrides', { method: 'POST', path: '/v1/images', replies: [{ status: 507, json: { error: 'storage_unavailable' } }] });
  const id = randomUUID();
  await assert.rejects(page.korvanel.uploadImage({ id, bytes: PNG, type: 'image/png' }), (error) => {
    assert.equal(error.message, 'storage_unavailable');
    assert.equal(error.local, true);
    return true;
  });
  assert.deepEqual(plain(await page.korvanel.fetchImage(id)).bytes, PNG);
});

test('a note edited on one device reaches the other through the stream\'s notice and a pull', async () => {
  const writer = await device('stream@example.test');
  const reader = await device('stream@example.test');
  await reader.page.korvanel.getStore();
  await waitFor(() => reader.page.korvanel.isRealtimeConnected(), 'the reader\'s stream');
  const streams = await control('GET', '/events?email=stream@example.test');
  assert.equal(streams.streams.length, 1);

  const created = plain(await writer.page.korvanel.createNote({ body: 'с другого устройства' }));
  const id = created.selectedNoteId;
  await writer.page.korvanel.syncNow();
  // The notice arrives at once; the reader waits 300 ms and schedules its sync 300 ms later.
  await waitFor(() => reader.page.internal('eventSyncTimer') !== null, 'the notice');
  await reader.world.clock.advance(600);
  await waitFor(() => reader.page.internal('getStore')().notes.some((note) => note.id === id), 'the pulled note');
  const pulled = reader.page.internal('getStore')().notes.find((note) => note.id === id);
  assert.equal(pulled.body, 'с другого устройства');
  assert.ok(pulled.serverRevision > 0);
  const pulls = reader.link.exchanges.filter((entry) => new URL(entry.url).pathname === '/v1/sync/pull');
  assert.ok(pulls.length >= 1);
});

test('a stream refused with 401 refreshes the session and connects again with the new token', async (t) => {
  t.after(() => control('DELETE', '/overrides'));
  const { page, world, link, commands, tokens } = await device('stream-401@example.test');
  await control('POST', '/overrides', { method: 'GET', path: '/v1/events', replies: [{ status: 401, json: { error: 'token_expired' } }] });
  page.internal('startEventStream')();
  await waitFor(() => link.exchanges.some((entry) => entry.url.endsWith('/v1/auth/refresh') && entry.status === 200), 'the refresh');
  await waitFor(() => world.clock.pending().length === 1, 'the pause');
  assert.equal(world.clock.pending()[0].delay, 1000);
  await world.clock.advance(1000);
  await waitFor(() => page.korvanel.isRealtimeConnected(), 'the second connection');
  const streams = commands.exchanges.filter((entry) => entry.name === 'stream_events');
  assert.deepEqual(streams.map((entry) => entry.status), [401, 200]);
  assert.notEqual(page.internal('getStore')().auth.accessToken, tokens.access_token);

  // The service ends the stream: the flag drops and the next connection follows after 1 s.
  await control('POST', '/events', { email: 'stream-401@example.test', end: true });
  await waitFor(() => !page.korvanel.isRealtimeConnected() && world.clock.pending().length === 1, 'the end');
  assert.equal(world.clock.pending()[0].delay, 1000);
});
