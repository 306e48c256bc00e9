// Sign-in of the double: e-mail codes, the Google server flow, token refresh with rotation, token lifetimes.
import { test, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { startService } from './service.mjs';
import { controlCall, serviceCall } from './client.mjs';

let service;
before(async () => {
  service = await startService();
});
after(() => service.stop());
beforeEach(() => controlCall(service, 'POST', '/reset'));

async function signInByCode(email) {
  assert.equal((await serviceCall(service, 'POST', '/v1/auth/email/request-code', { json: { email } })).status, 200);
  const { codes } = await controlCall(service, 'GET', `/codes?email=${encodeURIComponent(email)}`);
  const reply = await serviceCall(service, 'POST', '/v1/auth/email/verify', { json: { email, code: codes.at(-1).code } });
  assert.equal(reply.status, 200);
  return reply.json;
}

test('an e-mail code signs in once; a wrong or spent code is refused', async () => {
  const tokens = await signInByCode('Ann@Example.test');
  assert.deepEqual(Object.keys(tokens), ['access_token', 'refresh_token', 'expires_at', 'user']);
  assert.equal(tokens.user.email, 'ann@example.test');
  const settings = await serviceCall(service, 'GET', '/v1/settings', { token: tokens.access_token });
  assert.equal(settings.status, 200);

  const { codes } = await controlCall(service, 'GET', '/codes');
  const again = await serviceCall(service, 'POST', '/v1/auth/email/verify', {
    json: { email: 'ann@example.test', code: codes[0].code },
  });
  assert.deepEqual([again.status, again.json.error], [400, 'invalid_code']);
  const bad = await serviceCall(service, 'POST', '/v1/auth/email/request-code', { json: { email: 'no-at-sign' } });
  assert.deepEqual([bad.status, bad.json.error], [400, 'invalid_email']);
});

test('refresh rotates the refresh token and refuses the old one with invalid_refresh_token', async () => {
  const first = await signInByCode('bob@example.test');
  const second = await serviceCall(service, 'POST', '/v1/auth/refresh', { json: { refresh_token: first.refresh_token } });
  assert.equal(second.status, 200);
  assert.notEqual(second.json.refresh_token, first.refresh_token);
  assert.equal(second.json.user.email, 'bob@example.test');

  const reuse = await serviceCall(service, 'POST', '/v1/auth/refresh', { json: { refresh_token: first.refresh_token } });
  assert.deepEqual([reuse.status, reuse.json], [401, { error: 'invalid_refresh_token' }]);
  const next = await serviceCall(service, 'POST', '/v1/auth/refresh', { json: { refresh_token: second.json.refresh_token } });
  assert.equal(next.status, 200);
});

test('token lifetimes follow the service clock', async () => {
  await controlCall(service, 'POST', '/config', { accessTtlMs: 60_000, refreshTtlMs: 120_000 });
  const tokens = await controlCall(service, 'POST', '/sessions', { email: 'cat@example.test' });
  const storage = () => serviceCall(service, 'GET', '/v1/storage', { token: tokens.access_token });
  assert.equal((await storage()).status, 200);
  await controlCall(service, 'POST', '/clock', { advanceMs: 61_000 });
  assert.deepEqual([(await storage()).status, (await storage()).json.error], [401, 'token_expired']);
  const refreshed = await serviceCall(service, 'POST', '/v1/auth/refresh', { json: { refresh_token: tokens.refresh_token } });
  assert.equal(refreshed.status, 200);
  await controlCall(service, 'POST', '/clock', { advanceMs: 121_000 });
  const late = await serviceCall(service, 'POST', '/v1/auth/refresh', { json: { refresh_token: refreshed.json.refresh_token } });
  assert.equal(late.json.error, 'invalid_refresh_token');
});

test('the Google flow stays pending until control approves or fails it', async () => {
  const config = await serviceCall(service, 'GET', '/v1/auth/google/config');
  assert.deepEqual(Object.keys(config.json), ['enabled', 'server_flow', 'client_id']);
  for (const outcome of ['approve', 'fail']) {
    const start = await serviceCall(service, 'POST', '/v1/auth/google/start', { json: {} });
    const { auth_url: authUrl, session_token: sessionToken } = start.json;
    assert.ok(authUrl.startsWith('https://api.korvanel.app/'));
    assert.ok(!authUrl.includes(sessionToken));
    const page = await serviceCall(service, 'GET', new URL(authUrl).pathname);
    assert.equal(page.status, 200);
    assert.ok(!page.text.includes(sessionToken));

    const poll = () => serviceCall(service, 'POST', '/v1/auth/google/session', { json: { session_token: sessionToken } });
    assert.deepEqual((await poll()).json, { status: 'pending' });
    const pageId = authUrl.split('/').at(-1);
    if (outcome === 'approve') {
      await controlCall(service, 'POST', '/google/approve', { page: pageId, email: 'dan@example.test', avatar_url: 'https://x/a.png' });
      const done = await poll();
      assert.equal(done.json.status, 'ok');
      assert.equal(done.json.user.avatar_url, 'https://x/a.png');
      assert.equal((await serviceCall(service, 'GET', '/v1/settings', { token: done.json.access_token })).status, 200);
      assert.equal((await poll()).status, 400);
    } else {
      await controlCall(service, 'POST', '/google/fail', { error: 'access_denied' });
      assert.deepEqual((await poll()).json, { status: 'error', error: 'access_denied' });
    }
  }
});

test('signed-in endpoints refuse a missing or unknown token', async () => {
  for (const token of [undefined, 'nonsense']) {
    const reply = await serviceCall(service, 'GET', '/v1/sync/pull', { token });
    assert.deepEqual([reply.status, reply.json.error], [401, 'unauthorized']);
  }
});
