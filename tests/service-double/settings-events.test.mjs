// Settings of the double (merge rules of a PUT) and its event stream (a notice per accepted write).
import { test, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import https from 'node:https';
import { readFileSync } from 'node:fs';
import { startService } from './service.mjs';
import { controlCall, resetAndSignIn, serviceCall, wireNote } from './client.mjs';

let service;
let token;
before(async () => {
  service = await startService();
});
after(() => service.stop());
beforeEach(async () => {
  token = await resetAndSignIn(service, 'ann@example.test');
});

const put = (settings) => serviceCall(service, 'PUT', '/v1/settings', { token, json: { settings } });

test('settings start empty, and a PUT replaces only the keys sent and merges tombstones by the later time', async () => {
  assert.deepEqual((await serviceCall(service, 'GET', '/v1/settings', { token })).json, { settings: {} });
  const spaces = [{ id: 'z', name: 'Z', accent: '', icon: '', parentId: '' }, { id: 'a', name: 'A', accent: '', icon: '', parentId: '' }];
  await put({ spaces, spaceDeletedAt: { x: '2024-05-01T00:00:00.000Z', y: '2024-01-01T00:00:00.000Z' } });
  const reply = await put({ aiEnabled: true, spaceDeletedAt: { x: '2024-02-01T00:00:00.000Z', y: '2024-06-01T00:00:00.000Z', w: '2024-03-01T00:00:00.000Z' } });
  assert.equal(reply.status, 200);
  assert.deepEqual(reply.json.settings, {
    spaces,
    spaceDeletedAt: { x: '2024-05-01T00:00:00.000Z', y: '2024-06-01T00:00:00.000Z', w: '2024-03-01T00:00:00.000Z' },
    aiEnabled: true,
  });
  assert.ok(!Number.isNaN(Date.parse(reply.json.updated_at)));
  assert.deepEqual((await serviceCall(service, 'GET', '/v1/settings', { token })).json, reply.json);

  const refused = await put({ desktopTheme: 'blue' });
  assert.deepEqual([refused.status, refused.json.error], [400, 'invalid_settings']);
});

// Opens /v1/events and collects what arrives; `text()` is everything so far, `ended` settles at the end.
function openStream(as) {
  return new Promise((resolve, reject) => {
    const req = https.request({
      host: '127.0.0.1', port: service.httpsPort, servername: 'api.korvanel.app', ca: readFileSync(service.caFile),
      path: '/v1/events', headers: { Host: 'api.korvanel.app', Accept: 'text/event-stream', Authorization: `Bearer ${as}` },
      agent: false,
    }, (res) => {
      let received = '';
      const ended = new Promise((done) => res.on('end', done));
      res.setEncoding('utf8');
      res.on('data', (text) => {
        received += text;
      });
      resolve({ status: res.statusCode, type: res.headers['content-type'], text: () => received, ended, close: () => req.destroy() });
    });
    req.on('error', reject);
    req.end();
  });
}

async function until(check) {
  for (let i = 0; i < 100; i += 1) {
    if (await check()) return;
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  assert.fail('condition not reached');
}

test('each accepted write sends "event: sync" to the writer\'s open streams only', async () => {
  const other = (await controlCall(service, 'POST', '/sessions', { email: 'bob@example.test' })).access_token;
  const mine = await openStream(token);
  const theirs = await openStream(other);
  assert.deepEqual([mine.status, mine.type], [200, 'text/event-stream']);
  await until(async () => (await controlCall(service, 'GET', '/events')).streams.length === 2);

  await serviceCall(service, 'POST', '/v1/sync/push', { token, json: { notes: [wireNote({ id: 'a' })] } });
  await until(() => mine.text() === 'event: sync\n\n');
  await serviceCall(service, 'POST', '/v1/sync/push', { token, json: { notes: [wireNote({ id: 'a', serverRevision: 1, baseRevision: 1 })] } });
  await put({ aiEnabled: false });
  await serviceCall(service, 'DELETE', '/v1/notes/a', { token });
  await until(() => mine.text() === 'event: sync\n\n'.repeat(3));
  assert.equal(theirs.text(), '');

  await controlCall(service, 'POST', '/events', { email: 'ann@example.test', text: ': bye\n', end: true });
  await mine.ended;
  assert.ok(mine.text().endsWith(': bye\n'));
  theirs.close();
  assert.equal((await serviceCall(service, 'GET', '/v1/events')).status, 401);
});
