// Sign-in, token refresh and sign-out against the local service double: the one-refresh rule, rotation
// and expiry, the Google server flow on the page's clock, e-mail codes, and what a sign-out keeps.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { createWorld, plain } from './harness.mjs';
import { connectService, signedInDevice } from './service-invoke.mjs';
import { startService } from '../service-double/service.mjs';
import { controlCall, serviceRequest } from '../service-double/client.mjs';

const EXPIRED = 'Сессия Google истекла. Переподключи аккаунт, локальные заметки сохранены.';
const HOUR = 3600000;

const service = await startService();
const links = [];
after(async () => {
  for (const link of links) link.close();
  await service.stop();
});

let serial = 0;
async function device(options) {
  serial += 1;
  const made = await signedInDevice(service, `auth-${serial}@example.test`, options);
  links.push(made.link);
  return made;
}

const control = (method, path, value) => controlCall(service, method, path, value);
const overrides = (rules) => control('POST', '/overrides', rules);

async function clearService() {
  await control('DELETE', '/overrides');
  await control('POST', '/clock', { offsetMs: 0 });
}

async function waitFor(condition, what) {
  for (let round = 0; round < 2000; round += 1) {
    if (await condition()) return;
    await new Promise((resolve) => setTimeout(resolve, 2));
  }
  throw new Error(`timed out waiting for ${what}`);
}

const paths = (link, path) => link.exchanges.filter((entry) => new URL(entry.url).pathname === path);

test('concurrent 401s share one refresh, and each call is retried once with the new token', async (t) => {
  t.after(clearService);
  const { page, link, tokens } = await device();
  await control('POST', '/clock', { advanceMs: 2 * HOUR });
  await overrides({ method: 'POST', path: '/v1/auth/refresh', replies: [{ hold: 'refresh', passthrough: true }] });
  const calls = [1, 2, 3].map(() => page.internal('refreshStorageUsage')());
  await waitFor(async () => (await control('GET', '/holds')).holds.length === 1 &&
    paths(link, '/v1/storage').filter((entry) => entry.status === 401).length === 3, 'three 401 replies and the held refresh');
  await control('POST', '/release', { hold: 'refresh' });
  const stores = (await Promise.all(calls)).map(plain);
  assert.equal(paths(link, '/v1/auth/refresh').length, 1);
  const storage = paths(link, '/v1/storage');
  assert.deepEqual(storage.map((entry) => entry.status), [401, 401, 401, 200, 200, 200]);
  for (const store of stores) {
    assert.notEqual(store.auth.accessToken, tokens.access_token);
    assert.ok(store.storageUsage);
  }
  const saved = plain(page.internal('getStore')());
  assert.notEqual(saved.auth.refreshToken, tokens.refresh_token, 'the rotated refresh token is kept');
});

test('a retry answered 401 again is not refreshed again; the caller reports its own fallback', async (t) => {
  t.after(clearService);
  const { page, link } = await device();
  await overrides({ method: 'GET', path: '/v1/sync/pull', replies: [{ status: 401 }, { status: 401 }] });
  await assert.rejects(page.internal('pullRemoteNotes')(''), (error) => error.message === 'Sync pull failed.');
  assert.equal(paths(link, '/v1/auth/refresh').length, 1);
  assert.equal(paths(link, '/v1/sync/pull').length, 2);
  // 403 counts like 401.
  await overrides({ method: 'GET', path: '/v1/settings', replies: [{ status: 403 }] });
  const response = await page.internal('withAuthRetry')((store) =>
    page.internal('nativeRequest')(page.internal('apiURL')('/v1/settings'), { headers: page.internal('authHeaders')(store) }));
  assert.equal(response.status, 200);
  assert.equal(paths(link, '/v1/auth/refresh').length, 2);
});

test('a refresh reply keeps what it does not carry: the refresh token, the avatar', async (t) => {
  t.after(clearService);
  const { page } = await device();
  const store = page.internal('getStore')();
  store.auth.user = { email: 'old@example.test', photo_url: 'https://api.korvanel.app/a.png' };
  page.internal('saveStore')(store);
  const before = plain(page.internal('getStore')()).auth;
  await overrides({ method: 'POST', path: '/v1/auth/refresh', replies: [{ json: { access_token: 'new-access', expires_at: 'later', user: { email: 'new@example.test' } } }] });
  const after = plain(await page.internal('refreshAuth')()).auth;
  assert.deepEqual(after, {
    accessToken: 'new-access',
    refreshToken: before.refreshToken,
    expiresAt: 'later',
    user: { email: 'new@example.test', avatar_url: 'https://api.korvanel.app/a.png', photo_url: 'https://api.korvanel.app/a.png', picture: 'https://api.korvanel.app/a.png' },
    expired: false,
    authError: '',
  });
});

test('a refresh failure is a failure: no reply token, a refused token, no stored token', async (t) => {
  t.after(clearService);
  const cases = [
    { name: '2xx without an access token', rule: { json: { refresh_token: 'r2', user: {} } }, error: 'invalid_token' },
    { name: 'the service\'s text', rule: { status: 400, json: { error: 'invalid_request' } }, error: 'invalid_request' },
    { name: 'the fallback', rule: { status: 500, body: 'oops' }, error: 'invalid_token' },
    { name: 'a lost reply', rule: { drop: true }, error: null },
  ];
  for (const item of cases) {
    const { page } = await device();
    const before = page.world.host.protectedText;
    await overrides({ method: 'POST', path: '/v1/auth/refresh', replies: [item.rule] });
    await assert.rejects(page.internal('refreshAuth')(), (error) =>
      (item.error === null ? typeof error === 'string' : error.message === item.error), item.name);
    assert.equal(page.world.host.protectedText, before, item.name);
  }
  const { page, link } = await device();
  await assert.rejects(page.internal('refreshAuth')({ auth: { accessToken: 'a' } }), (error) => error.message === 'invalid_token');
  assert.equal(paths(link, '/v1/auth/refresh').length, 0, 'nothing sent without a refresh token');
});

test('a refresh token the service refuses marks the session expired and keeps every note', async (t) => {
  t.after(clearService);
  const { page, link } = await device();
  await page.korvanel.createNote({ body: 'kept through expiry' });
  const stored = plain(page.internal('getStore')());
  // Another client spent the token: rotation makes the stored one invalid.
  const spent = await serviceRequest(service, {
    method: 'POST',
    url: 'https://api.korvanel.app/v1/auth/refresh',
    headers: [['Content-Type', 'application/json']],
    body: JSON.stringify({ refresh_token: stored.auth.refreshToken }),
  });
  assert.equal(spent.status, 200);
  await control('POST', '/clock', { advanceMs: 2 * HOUR });
  let notified = 0;
  page.korvanel.onStoreChanged(() => {
    notified += 1;
  });
  await assert.rejects(page.korvanel.syncNow(), (error) => error.message === EXPIRED);
  const store = plain(page.internal('getStore')());
  assert.equal(store.auth.expired, true);
  assert.equal(store.auth.authError, EXPIRED);
  assert.equal(store.auth.accessToken, stored.auth.accessToken, 'the tokens stay');
  assert.equal(store.auth.refreshToken, stored.auth.refreshToken);
  assert.deepEqual(store.notes.map((note) => note.body), stored.notes.map((note) => note.body));
  assert.deepEqual(store.notePendingSync, stored.notePendingSync);
  assert.equal(notified, 1);
  // Every later call tries its one refresh and fails again, without writing the store again.
  const writes = page.world.host.callsOf('write_app_store').length;
  await assert.rejects(page.korvanel.syncNow(), (error) => error.message === EXPIRED);
  assert.equal(paths(link, '/v1/auth/refresh').length, 2);
  assert.equal(notified, 1);
  assert.equal(page.world.host.callsOf('write_app_store').length, writes);
});

test('an expired session is written once, not at every retry of the event stream', async () => {
  const cases = [
    { name: 'a live session', auth: { expired: false, authError: '' }, writes: 1 },
    { name: 'marked expired with another text', auth: { expired: true, authError: 'older text' }, writes: 1 },
    { name: 'already marked expired', auth: { expired: true, authError: EXPIRED }, writes: 0 },
  ];
  for (const item of cases) {
    const world = createWorld();
    const page = await world.openPage();
    const store = page.internal('getStore')();
    store.auth = Object.assign({ accessToken: 'tok', refreshToken: 'ref', expiresAt: null, user: {} }, item.auth);
    page.internal('saveStore')(store);
    world.host.handle('stream_events', () => Promise.reject('event_stream_http_401'));
    world.host.handle('http_request', (args) => (new URL(args.url).pathname === '/v1/auth/refresh'
      ? { status: 400, body: '{"error":"invalid_refresh_token"}' } : { status: 200, body: '{}' }));
    let notified = 0;
    page.korvanel.onStoreChanged(() => {
      notified += 1;
    });
    await page.korvanel.getStore();
    world.host.calls.length = 0;
    // In steps, as each retry is armed only once the one before has run its course.
    for (let step = 0; step < 20; step += 1) await world.clock.advance(30000);
    const refreshes = world.host.callsOf('http_request').filter((args) => args.url.endsWith('/v1/auth/refresh'));
    assert.ok(refreshes.length > 10, `${item.name}: ${refreshes.length}`);
    assert.equal(world.host.callsOf('write_app_store').length, item.writes, item.name);
    assert.equal(notified, item.writes, item.name);
    const auth = plain(page.internal('getStore')()).auth;
    assert.deepEqual([auth.expired, auth.authError, auth.refreshToken], [true, EXPIRED, 'ref'], item.name);
  }
});

test('a refused token that the other window already replaced gives the newer session', async (t) => {
  t.after(clearService);
  const { world, page, link } = await device();
  const quick = await world.openPage('quick');
  const stale = quick.internal('getStore')();
  const renewed = plain(await page.internal('refreshAuth')());
  const taken = plain(await quick.internal('refreshAuth')(stale));
  assert.equal(taken.auth.accessToken, renewed.auth.accessToken);
  assert.equal(taken.auth.expired, false);
  assert.equal(plain(page.internal('getStore')()).auth.expired, false);
  assert.equal(paths(link, '/v1/auth/refresh').length, 2);
  assert.deepEqual(paths(link, '/v1/auth/refresh').map((entry) => entry.status), [200, 401]);
});

test('a refresh that ends after a sign-out never signs the user back in', async (t) => {
  t.after(clearService);
  for (const clearLocalData of [false, true]) {
    const { page } = await device();
    await overrides({ method: 'POST', path: '/v1/auth/refresh', replies: [{ hold: 'late', passthrough: true }] });
    const refresh = page.internal('refreshAuth')();
    await waitFor(async () => (await control('GET', '/holds')).holds.length === 1, 'the held refresh');
    await page.korvanel.logout({ clearLocalData });
    await control('POST', '/release', { hold: 'late' });
    await assert.rejects(refresh, (error) => error.message === 'invalid_token');
    const store = plain(page.internal('getStore')());
    assert.equal(store.auth, null, `clearLocalData ${clearLocalData}`);
  }
});

// Runs the page's clock in poll-sized steps until the operation settles, letting each check finish.
async function drive(world, link, operation, onStep = async () => {}) {
  let settled = false;
  operation.then(() => {
    settled = true;
  }, () => {
    settled = true;
  });
  let steps = 0;
  await link.idle();
  while (!settled) {
    await world.clock.advance(1500);
    await link.idle();
    steps += 1;
    await onStep(steps);
    if (steps > 200) throw new Error('the operation never settled');
  }
  return operation;
}

async function signedOutDevice() {
  const world = createWorld();
  const link = connectService(world, service);
  links.push(link);
  const page = await world.openPage();
  return { world, page, link };
}

test('Google sign-in: the browser, the polls, the session and the first sync', async (t) => {
  t.after(clearService);
  const { world, page, link } = await signedOutDevice();
  const operation = page.korvanel.signInWithGoogle();
  const store = plain(await drive(world, link, operation, async (steps) => {
    if (steps === 3) await control('POST', '/google/approve', { email: 'google@example.test', avatar_url: 'https://api.korvanel.app/g.png' });
  }));
  const opened = world.host.callsOf('open_url');
  assert.equal(opened.length, 1);
  assert.match(opened[0].url, /^https:\/\/api\.korvanel\.app\//);
  assert.equal(paths(link, '/v1/auth/google/session').length, 4, 'three pending checks, then the signed-in one');
  assert.equal(store.auth.user.email, 'google@example.test');
  assert.ok(store.auth.accessToken && store.auth.refreshToken);
  assert.equal(store.auth.expired, false);
  assert.equal(store.googleClientId, 'korvanel-test-client');
  assert.equal(store.authChoiceCompleted, true);
  assert.notEqual(store.lastSyncAt, '', 'the first sync ran');
  const check = link.exchanges.find((entry) => entry.url.endsWith('/v1/auth/google/session'));
  assert.deepEqual(Object.keys(JSON.parse(check.body)), ['session_token']);
});

test('Google sign-in failures', async (t) => {
  t.after(async () => {
    await control('POST', '/config', { googleEnabled: true, googleServerFlow: true });
    await clearService();
  });
  const cases = [
    {
      name: 'never approved: the deadline, after at most 80 checks',
      error: 'Google sign-in timeout.',
      checks: 80,
    },
    {
      name: 'refused on the sign-in page',
      onStep: (steps) => steps === 2 && control('POST', '/google/fail', {}),
      error: 'access_denied',
      checks: 3,
    },
    {
      name: 'a signed-in reply without an access token',
      setup: () => overrides({ method: 'POST', path: '/v1/auth/google/session', replies: [{ json: { status: 'ok', refresh_token: 'r' } }] }),
      error: 'Google sign-in failed.',
      checks: 1,
    },
    {
      name: 'an error status without a text',
      setup: () => overrides({ method: 'POST', path: '/v1/auth/google/session', replies: [{ json: { status: 'error' } }] }),
      error: 'Google sign-in failed.',
      checks: 1,
    },
    {
      name: 'a check refused by the service',
      setup: () => overrides({ method: 'POST', path: '/v1/auth/google/session', replies: [{ status: 500 }] }),
      error: 'Google sign-in check failed.',
      checks: 1,
    },
    {
      name: 'the start refused',
      setup: () => overrides({ method: 'POST', path: '/v1/auth/google/start', replies: [{ status: 503, json: { message: 'busy' } }] }),
      error: 'busy',
      checks: 0,
    },
    {
      name: 'the configuration refused',
      setup: () => overrides({ method: 'GET', path: '/v1/auth/google/config', replies: [{ status: 500 }] }),
      error: 'Google config failed.',
      checks: 0,
    },
    {
      name: 'switched off on the service',
      setup: () => control('POST', '/config', { googleServerFlow: false }),
      error: 'Google sign-in is not configured on server.',
      checks: 0,
    },
  ];
  for (const item of cases) {
    if (item.setup) await item.setup();
    const { world, page, link } = await signedOutDevice();
    const before = page.world.host.protectedText;
    await assert.rejects(drive(world, link, page.korvanel.signInWithGoogle(), async (steps) => {
      if (item.onStep) await item.onStep(steps);
    }), (error) => error.message === item.error, item.name);
    assert.equal(paths(link, '/v1/auth/google/session').length, item.checks, item.name);
    assert.equal(page.world.host.protectedText, before, item.name);
    await control('DELETE', '/overrides');
    await control('POST', '/config', { googleEnabled: true, googleServerFlow: true });
  }
});

test('Google sign-in: a reply without a status counts as signed in; a failed open_url falls back to a window', async (t) => {
  t.after(clearService);
  const { world, page, link } = await signedOutDevice();
  const session = await control('POST', '/sessions', { email: 'nostatus@example.test' });
  await overrides({ method: 'POST', path: '/v1/auth/google/session', replies: [{ json: { access_token: session.access_token, refresh_token: session.refresh_token, user: session.user } }] });
  world.host.handle('open_url', () => {
    throw 'failed to open browser';
  });
  const store = plain(await drive(world, link, page.korvanel.signInWithGoogle()));
  assert.equal(store.auth.accessToken, session.access_token);
  assert.equal(world.opened.length, 1);
  assert.equal(world.opened[0].target, '_blank');
  assert.equal(world.opened[0].features, 'noopener,noreferrer');
});

test('a sign-in address the host refused is opened in a window only when it is a web page', async () => {
  const cases = [
    ['https://accounts.example.test/o/auth?x=1', true],
    ['http://127.0.0.1:8080/login', true],
    ['HTTPS://accounts.example.test/', true],
    ['file:///etc/passwd', false],
    ['javascript:alert(1)', false],
    ['data:text/html,<b>x</b>', false],
    ['korvanel://localhost/index.html', false],
    ['/relative/path', false],
    ['', false],
  ];
  const world = createWorld();
  const page = await world.openPage();
  world.host.handle('open_url', () => {
    throw 'refused';
  });
  for (const [url, opened] of cases) {
    world.opened.length = 0;
    await page.internal('openSignInPage')(url);
    assert.deepEqual(world.opened.map((entry) => entry.url), opened ? [url] : [], url);
  }
});

test('sign-in by e-mail code', async (t) => {
  t.after(clearService);
  const { page, link } = await signedOutDevice();
  await page.korvanel.requestEmailCode('  code@example.test \n');
  assert.deepEqual(JSON.parse(paths(link, '/v1/auth/email/request-code')[0].body), { email: 'code@example.test' });
  await assert.rejects(page.korvanel.requestEmailCode('not an address'), (error) => error.message === 'invalid_email');
  const { codes } = await control('GET', '/codes?email=code@example.test');
  await assert.rejects(page.korvanel.verifyEmailCode('code@example.test', 'wrong'), (error) => typeof error.message === 'string' && error.message !== '');
  assert.equal(plain(page.internal('getStore')()).auth, null);
  const store = plain(await page.korvanel.verifyEmailCode(' code@example.test ', ` ${codes.at(-1).code} `));
  assert.deepEqual(JSON.parse(paths(link, '/v1/auth/email/verify').at(-1).body), { email: 'code@example.test', code: codes.at(-1).code });
  assert.equal(store.auth.user.email, 'code@example.test');
  assert.equal(store.authChoiceCompleted, true);
  assert.equal(store.googleClientId, '');
  assert.notEqual(store.lastSyncAt, '');

  // A 2xx reply without an access token is no sign-in.
  const other = await signedOutDevice();
  await overrides({ method: 'POST', path: '/v1/auth/email/verify', replies: [{ json: { refresh_token: 'r', user: { email: 'x@example.test' } } }, { status: 500 }] });
  await assert.rejects(other.page.korvanel.verifyEmailCode('x@example.test', '1'), (error) => error.message === 'Не удалось войти по почте.');
  await assert.rejects(other.page.korvanel.verifyEmailCode('x@example.test', '1'), (error) => error.message === 'Не удалось войти по почте.');
  assert.equal(plain(other.page.internal('getStore')()).auth, null);
  await overrides({ method: 'POST', path: '/v1/auth/email/request-code', replies: [{ status: 500 }] });
  await assert.rejects(other.page.korvanel.requestEmailCode('x@example.test'), (error) => error.message === 'Не удалось отправить код.');
});

test('sign-out', async (t) => {
  t.after(clearService);
  await t.test('clearing local data keeps theme, shortcut and PIN and deletes the cached images', async () => {
    const { world, page, link } = await device();
    await page.korvanel.setPin('1234');
    await page.korvanel.updateSettings({ theme: 'light', quickShortcut: 'Ctrl+Shift+K' });
    const image = '0f8fad5b-d9cb-469f-a165-70867728950e';
    await page.korvanel.createNote({ body: `with image\n![](korvanel-image:${image})` });
    const before = plain(page.internal('getStore')());
    const requests = link.exchanges.length;
    const store = plain(await page.korvanel.logout({ clearLocalData: true }));
    assert.equal(link.exchanges.length, requests, 'nothing is sent on sign-out');
    assert.equal(store.auth, null);
    assert.equal(store.theme, 'light');
    assert.equal(store.quickShortcut, 'Ctrl+Shift+K');
    assert.deepEqual(store.security, before.security);
    assert.deepEqual(store.notes, []);
    assert.equal(store.selectedNoteId, null);
    assert.equal(store.authChoiceCompleted, false);
    assert.equal(store.syncCursor, '');
    assert.deepEqual(store.notePendingSync, {});
    assert.deepEqual(world.host.callsOf('delete_local_blob'), [{ kind: 'image-full', id: image }, { kind: 'image-thumb', id: image }]);
  });

  await t.test('keeping local data keeps every note and mark; the next sign-in pushes them and pulls from the start', async () => {
    const { world, page, link } = await device();
    await page.korvanel.syncNow();
    await page.korvanel.createNote({ body: 'written before signing out' });
    const before = plain(page.internal('getStore')());
    const store = plain(await page.korvanel.logout());
    assert.equal(store.auth, null);
    assert.equal(store.syncCursor, '');
    assert.deepEqual(store.notes, before.notes);
    assert.deepEqual(store.notePendingSync, before.notePendingSync);
    assert.equal(store.lastFullPullAt, before.lastFullPullAt);
    await page.korvanel.requestEmailCode(before.auth.user.email);
    const { codes } = await control('GET', `/codes?email=${encodeURIComponent(before.auth.user.email)}`);
    const from = link.exchanges.length;
    const signedIn = plain(await page.korvanel.verifyEmailCode(before.auth.user.email, codes.at(-1).code));
    const run = link.exchanges.slice(from).map((entry) => `${entry.method} ${new URL(entry.url).pathname}${new URL(entry.url).search ? '?' : ''}`);
    assert.deepEqual(run.slice(0, 4), ['POST /v1/auth/email/verify', 'GET /v1/settings', 'POST /v1/sync/push', 'GET /v1/sync/pull']);
    assert.deepEqual(signedIn.notePendingSync, {});
    void world;
  });
});
