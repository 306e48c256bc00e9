// Images and files of the double: the multipart reader, upload round trips, thumbnails and storage usage.
import { test, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { startService } from './service.mjs';
import { controlCall, multipartBody, resetAndSignIn, serviceRequest } from './client.mjs';
import { parseMultipart } from './multipart.mjs';
import { imageMediaType } from './images.mjs';

let service;
let token;
before(async () => {
  service = await startService();
});
after(() => service.stop());
beforeEach(async () => {
  token = await resetAndSignIn(service, 'ann@example.test');
});

const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVR4nGP4z8AAAAMBAQDJ/pLvAAAAAElFTkSuQmCC', 'base64');

async function upload(path, parts) {
  const { contentType, body } = multipartBody(parts);
  const reply = await serviceRequest(service, {
    method: 'POST',
    url: `https://api.korvanel.app${path}`,
    headers: [['Authorization', `Bearer ${token}`], ['Content-Type', contentType]],
    body,
  });
  return { status: reply.status, json: JSON.parse(reply.body) };
}

const fetchBlob = (path) => serviceRequest(service, {
  url: `https://api.korvanel.app${path}`,
  headers: [['Authorization', `Bearer ${token}`]],
});

test('the multipart reader gives names, unescaped file names, types and exact bytes', () => {
  const data = Buffer.from([0, 13, 10, 45, 45, 255]);
  const boundary = 'b-1';
  const form = multipartBody([
    { name: 'file', filename: 'Отчёт "финал"\\v2.pdf', type: 'application/pdf', data },
    { name: 'id', data: ' abc ' },
  ], boundary);
  const parts = parseMultipart(`multipart/form-data; boundary="${boundary}"`, form.body);
  assert.deepEqual(parts.map(({ name, filename, contentType, data: bytes }) => [name, filename, contentType, [...bytes]]), [
    ['file', 'Отчёт "финал"\\v2.pdf', 'application/pdf', [...data]],
    ['id', undefined, undefined, [...Buffer.from(' abc ')]],
  ]);
  for (const [type, body] of [
    ['text/plain', form.body],
    [form.contentType, Buffer.from(`--${boundary}\r\nContent-Disposition: form-data; name="x"\r\n\r\nno end`)],
  ]) assert.throws(() => parseMultipart(type, body));
});

test('an image keeps the client\'s id, comes back with its type, and has a smaller thumbnail of that type', async () => {
  const stored = await upload('/v1/images', [{ name: 'image', filename: 'a.png', data: PNG }, { name: 'id', data: 'img-1' }]);
  assert.equal(stored.status, 201);
  assert.equal(stored.json.id, 'img-1');
  const full = await fetchBlob('/v1/images/img-1');
  assert.deepEqual([full.status, full.contentType, full.body], [200, 'image/png', PNG]);
  const big = Buffer.concat([PNG, Buffer.alloc(4096)]);
  await upload('/v1/images', [{ name: 'image', filename: 'a.png', data: big }, { name: 'id', data: 'img-1' }]);
  const thumb = await fetchBlob('/v1/images/img-1/thumb');
  assert.deepEqual([thumb.status, thumb.contentType, imageMediaType(thumb.body)], [200, 'image/png', 'image/png']);
  assert.ok(thumb.body.length < big.length);

  const chosen = await upload('/v1/images', [{ name: 'image', filename: 'b.png', data: PNG }]);
  assert.match(chosen.json.id, /^[A-Za-z0-9_-]+$/);
  const badId = await upload('/v1/images', [{ name: 'image', filename: 'c.png', data: PNG }, { name: 'id', data: ' img ' }]);
  assert.deepEqual([badId.status, badId.json.error], [400, 'invalid_image_id']);
  assert.equal((await fetchBlob('/v1/images/missing')).status, 404);
});

test('a file gets an id of the service, keeps its name and type, and counts towards storage', async () => {
  const bytes = Buffer.from('%PDF-1.4 test');
  const stored = await upload('/v1/files', [{ name: 'file', filename: 'Отчёт.pdf', type: 'application/pdf', data: bytes }]);
  assert.equal(stored.status, 201);
  assert.equal(stored.json.name, 'Отчёт.pdf');
  const back = await fetchBlob(`/v1/files/${stored.json.id}`);
  assert.deepEqual([back.contentType, back.body], ['application/pdf', bytes]);

  const usage = JSON.parse((await fetchBlob('/v1/storage')).body);
  assert.deepEqual(usage, { usedBytes: bytes.length, limitBytes: 1024 * 1024 * 1024 });
  await controlCall(service, 'POST', '/config', { storageLimitBytes: bytes.length + 1 });
  const over = await upload('/v1/files', [{ name: 'file', filename: 'x', type: 'text/plain', data: 'xy' }]);
  assert.deepEqual([over.status, over.json.error], [413, 'storage_limit_exceeded']);
});

test('releases and installer bytes are what control set', async () => {
  assert.deepEqual(JSON.parse((await fetchBlob('/v1/releases/latest')).body), {});
  const release = { linux: { version: '9.0.0', url: 'https://api.korvanel.app/downloads/k-9.bin', notes: 'n' } };
  await controlCall(service, 'PUT', '/releases', release);
  assert.deepEqual(JSON.parse((await fetchBlob('/v1/releases/latest')).body), release);
  const bytes = Buffer.from([1, 2, 3, 255]);
  const put = await serviceRequest(service, {
    method: 'PUT',
    url: 'https://api.korvanel.app/__control/downloads/k-9.bin',
    headers: [['Content-Type', 'application/x-test']],
    body: bytes,
  });
  assert.deepEqual(JSON.parse(put.body), { url: 'https://api.korvanel.app/downloads/k-9.bin' });
  const download = await serviceRequest(service, { url: 'https://api.korvanel.app/downloads/k-9.bin' });
  assert.deepEqual([download.status, download.contentType, download.body], [200, 'application/x-test', bytes]);
  assert.equal((await serviceRequest(service, { url: 'https://api.korvanel.app/downloads/other' })).status, 404);
});
