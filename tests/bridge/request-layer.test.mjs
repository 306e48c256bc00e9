// The page's request layer: the http_request arguments, how replies are wrapped and judged, the
// service address, the sign-in header and the connectivity probe.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createWorld, plain } from './harness.mjs';

const BASE = 'https://api.korvanel.app';

async function openSignedIn(options = {}) {
  const world = createWorld(options);
  const page = await world.openPage();
  const store = page.internal('getStore')();
  store.auth = { accessToken: 'tok-a', refreshToken: 'ref-a', expiresAt: null, user: {}, expired: false, authError: '' };
  page.internal('saveStore')(store);
  return { world, page };
}

function reply(status, body = '') {
  return { status, body };
}

test('a reply is handed on with its status, and its body can be read as text and JSON again and again', async () => {
  const page = await createWorld().openPage();
  const wrap = page.internal('serviceResponse');
  const cases = [
    { reply: reply(204), ok: true, text: '', json: {} },
    { reply: reply(200, '{"a":1}'), ok: true, text: '{"a":1}', json: { a: 1 } },
    { reply: reply(299, '[]'), ok: true, text: '[]', json: [] },
    { reply: reply(300, '{}'), ok: false, text: '{}', json: {} },
    { reply: reply(199, ''), ok: false, text: '', json: {} },
    { reply: reply(404, 'null'), ok: false, text: 'null', json: null },
  ];
  for (const item of cases) {
    const response = wrap(item.reply);
    assert.equal(response.status, item.reply.status);
    assert.equal(response.ok, item.ok, `ok of ${item.reply.status}`);
    for (let round = 0; round < 2; round += 1) {
      assert.equal(await response.text(), item.text);
      assert.deepEqual(plain(await response.json()), item.json);
    }
  }
  await assert.rejects(wrap(reply(200, 'not json')).json(), (error) => error.name === 'SyntaxError');
});

test('responseError takes error, then message, then the fallback', async () => {
  const page = await createWorld().openPage();
  const wrap = page.internal('serviceResponse');
  const responseError = page.internal('responseError');
  const cases = [
    { body: '{"error":"","message":"from message"}', text: 'from message' },
    { body: '{"error":"from error","message":"from message"}', text: 'from error' },
    { body: '{"message":"only message"}', text: 'only message' },
    { body: '{"error":"only error"}', text: 'only error' },
    { body: '{"error":"","message":""}', text: 'fallback' },
    { body: '{"error":42,"message":"text wins over a number"}', text: 'text wins over a number' },
    { body: '', text: 'fallback' },
    { body: 'not json', text: 'fallback' },
    { body: 'null', text: 'fallback' },
    { body: '["error"]', text: 'fallback' },
    { body: '"error"', text: 'fallback' },
  ];
  for (const item of cases) {
    assert.equal(await responseError(wrap(reply(500, item.body)), 'fallback'), item.text, item.body);
  }
});

test('nativeRequest sends exactly method, url, header pairs and body', async () => {
  const world = createWorld();
  const page = await world.openPage();
  world.host.handle('http_request', () => reply(200, '{}'));
  const nativeRequest = page.internal('nativeRequest');
  const cases = [
    {
      call: [`${BASE}/healthz`],
      sent: { method: 'GET', url: `${BASE}/healthz`, headers: [], body: null },
    },
    {
      call: [new page.window.URL(`${BASE}/v1/sync/pull?cursor=a%20b`), { headers: { Authorization: 'Bearer t' } }],
      sent: { method: 'GET', url: `${BASE}/v1/sync/pull?cursor=a%20b`, headers: [{ name: 'Authorization', value: 'Bearer t' }], body: null },
    },
    {
      call: [`${BASE}/v1/settings`, { method: 'PUT', headers: { 'Content-Type': 'application/json', 'X-Count': 7 }, body: '{"a":1}' }],
      sent: {
        method: 'PUT',
        url: `${BASE}/v1/settings`,
        headers: [{ name: 'Content-Type', value: 'application/json' }, { name: 'X-Count', value: '7' }],
        body: '{"a":1}',
      },
    },
    {
      call: [`${BASE}/v1/x`, { method: 'POST', body: { not: 'text' } }],
      sent: { method: 'POST', url: `${BASE}/v1/x`, headers: [], body: null },
    },
  ];
  for (const item of cases) {
    const before = world.host.callsOf('http_request').length;
    const response = await nativeRequest(...item.call);
    assert.equal(response.status, 200);
    const calls = world.host.callsOf('http_request');
    assert.equal(calls.length, before + 1);
    assert.deepEqual(calls.at(-1), item.sent);
    assert.deepEqual(Object.keys(calls.at(-1)), ['method', 'url', 'headers', 'body']);
  }
});

test('a failed command fails nativeRequest with its own text; statuses are never judged there', async () => {
  const world = createWorld();
  const page = await world.openPage();
  const nativeRequest = page.internal('nativeRequest');
  world.host.handle('http_request', () => {
    throw 'unsupported url';
  });
  await assert.rejects(nativeRequest('https://elsewhere.example/'), (error) => error === 'unsupported url');
  world.host.handle('http_request', () => reply(503, '{"error":"down"}'));
  const response = await nativeRequest(`${BASE}/healthz`);
  assert.equal(response.ok, false);
  assert.equal(response.status, 503);
});

test('without the shell the request layer sends nothing and answers a failed reply', async () => {
  const page = await createWorld({ shell: false }).openPage();
  const response = await page.internal('nativeRequest')(`${BASE}/healthz`);
  assert.equal(response.ok, false);
  assert.equal(response.status, 0);
});

test('apiURL reads the stored address now and joins it with exactly one slash', async () => {
  const world = createWorld();
  const page = await world.openPage();
  const apiURL = page.internal('apiURL');
  assert.equal(apiURL('/v1/settings'), `${BASE}/v1/settings`);
  for (const stored of [`${BASE}/`, `${BASE}///`, `${BASE}/base//`]) {
    const store = page.internal('getStore')();
    store.apiBaseUrl = stored;
    page.internal('saveStore')(store);
    assert.equal(apiURL('/healthz'), stored.replace(/\/+$/, '') + '/healthz', stored);
  }
  // A change saved by the other window is seen at once.
  const other = await world.openPage('quick');
  await other.korvanel.updateSettings({ apiBaseUrl: 'https://api.korvanel.app/other/' });
  // It reaches this page with the host's announcement.
  await world.settle();
  assert.equal(apiURL('/healthz'), `${BASE}/other/healthz`);
});

test('authHeaders carries the access token of the store it is given', async () => {
  const { page } = await openSignedIn();
  const authHeaders = page.internal('authHeaders');
  assert.deepEqual(plain(authHeaders()), { Authorization: 'Bearer tok-a' });
  assert.deepEqual(plain(authHeaders({ auth: { accessToken: 'other' } })), { Authorization: 'Bearer other' });
  for (const store of [{ auth: null }, { auth: { accessToken: '' } }, {}, null]) {
    assert.deepEqual(plain(authHeaders(store)), {}, JSON.stringify(store));
  }
});

test('syncUISnapshot holds the shown fields in their order', async () => {
  const page = await createWorld().openPage();
  const snapshot = JSON.parse(page.internal('syncUISnapshot')(page.internal('getStore')()));
  assert.deepEqual(Object.keys(snapshot), ['notes', 'spaces', 'spaceDeletedAt', 'theme', 'aiEnabled', 'storageUsage']);
});

// A small stand-in for the service: enough for a sync run that brings nothing.
function quietService(world, overrides = {}) {
  world.host.handle('http_request', (args) => {
    const path = new URL(args.url).pathname;
    if (overrides[path]) return overrides[path](args);
    if (path === '/v1/settings') return reply(200, '{}');
    if (path === '/v1/sync/pull') return reply(200, '{"changes":[],"next_cursor":"c1","has_more":false}');
    return reply(200, '{}');
  });
}

test('the probe answers false only from the second failure in a row', async () => {
  const outcomes = {
    ok: () => reply(200, 'ok'),
    down: () => reply(503, ''),
    error: () => {
      throw 'connection refused';
    },
  };
  const cases = [
    { steps: ['ok', 'down', 'down'], answers: [true, true, false] },
    { steps: ['down', 'ok', 'down'], answers: [true, true, true] },
    { steps: ['error', 'error', 'error', 'ok', 'error'], answers: [true, false, false, true, true] },
    { steps: ['down', 'sync', 'down'], answers: [true, null, true] },
    { steps: ['down', 'down', 'sync', 'down', 'down'], answers: [true, false, null, true, false] },
  ];
  for (const item of cases) {
    const { world, page } = await openSignedIn();
    let next = outcomes.ok;
    quietService(world, { '/healthz': (args) => next(args) });
    const answers = [];
    for (const step of item.steps) {
      if (step === 'sync') {
        await page.korvanel.syncNow();
        answers.push(null);
        continue;
      }
      next = outcomes[step];
      answers.push(await page.korvanel.checkConnectivity());
    }
    assert.deepEqual(answers, item.answers, item.steps.join(' '));
    for (const call of world.host.callsOf('http_request').filter((args) => args.url.endsWith('/healthz'))) {
      assert.deepEqual(call, { method: 'GET', url: `${BASE}/healthz`, headers: [], body: null });
    }
  }
});

test('the service view follows every save and the other window', async () => {
  const { world, page } = await openSignedIn();
  const other = await world.openPage('quick');
  const serviceStore = page.internal('serviceStore');
  assert.equal(plain(serviceStore()).auth.accessToken, 'tok-a');
  const store = other.internal('getStore')();
  store.auth = Object.assign({}, store.auth, { accessToken: 'tok-b' });
  other.internal('saveStore')(store);
  await world.settle();
  assert.equal(plain(serviceStore()).auth.accessToken, 'tok-b');
  const view = serviceStore();
  view.auth.accessToken = 'changed by a caller';
  assert.equal(plain(serviceStore()).auth.accessToken, 'tok-b');
  await page.korvanel.logout();
  assert.equal(serviceStore().auth, null);
});
