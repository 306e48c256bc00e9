// The update check of the bridge: version order, the release entry of this platform, what is offered,
// and the hand-over to the installer or the browser.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createWorld, plain } from './harness.mjs';

const BUILT_IN = 'https://api.korvanel.app';

test('compareVersions', async () => {
  const compare = (await createWorld().openPage()).internal('compareVersions');
  const sign = (value) => Math.sign(value);
  const cases = [
    ['1.10', '1.9', 1],
    ['1.2', '1.2.0', 0],
    ['2.0-beta', '2.0', 0],
    ['1.10rc1', '1.9', 1],
    ['3.5 beta', '3.5', 0],
    ['0.1.111', '0.1.110', 1],
    ['0.2', '0.1.110', 1],
    ['0.1.110.1', '0.1.110', 1],
    ['0.1.110', '0.1.110', 0],
    ['0.1.109', '0.1.110', -1],
    ['0.1.10', '0.1.110', -1],
    ['', '0', 0],
    [undefined, '0.0.0', 0],
    [null, '0.1', -1],
    ['1', '', 1],
    [' 3.x', '3.0', 0],
    ['+4', '4', 0],
    ['-1', '0', -1],
    ['v2', '0', 0],
    ['1..2', '1.0.2', 0],
    [1.5, '1.4', 1],
    ['10.0', '9.99', 1],
  ];
  for (const [left, right, expected] of cases) {
    assert.equal(sign(compare(left, right)), expected, `${left} vs ${right}`);
    assert.equal(sign(compare(right, left)), 0 - expected || 0, `${right} vs ${left}`);
  }
  // The result is the difference at the first position that differs.
  assert.equal(compare('1.7.3', '1.2.9'), 5);
});

// A page whose service answers /v1/releases/latest with `reply`.
// The running version of these cases; the build's own is not what they are about.
const RUNNING = '0.1.110';

async function releasePage(reply, options = { config: { appVersion: RUNNING } }) {
  const world = createWorld(options);
  const page = await world.openPage();
  world.host.handle('http_request', () => (typeof reply === 'function' ? reply() : reply));
  world.host.handle('install_update', () => null);
  return { world, page, korvanel: page.korvanel };
}

const release = (entry, others = {}) => ({ status: 200, body: JSON.stringify(Object.assign({ linux: entry }, others)) });

test('a release of this platform is offered when it is newer and has an address', async () => {
  const url = `${BUILT_IN}/downloads/korvanel.bin`;
  const cases = [
    { entry: { version: '0.1.111', url }, available: true },
    { entry: { version: '0.2', url, notes: 'Новое' }, available: true },
    { entry: { version: '0.1.110.1', url }, available: true },
    { entry: { version: '0.1.110', url }, available: false },
    { entry: { version: '0.1.109', url }, available: false },
    { entry: { version: '0.1.10', url }, available: false },
    { entry: { version: '0.2', url: '' }, available: false },
    { entry: { version: '0.2' }, available: false },
    { entry: { url }, available: false },
    { entry: { version: '', url }, available: false },
  ];
  for (const item of cases) {
    const { korvanel } = await releasePage(release(item.entry));
    const info = plain(await korvanel.checkForUpdate());
    assert.deepEqual(info, {
      currentVersion: RUNNING,
      available: item.available,
      version: item.entry.version || '',
      url: item.entry.url || '',
      notes: item.entry.notes || '',
    }, JSON.stringify(item.entry));
  }
});

test('only this platform\'s entry counts, and an absent one offers nothing', async () => {
  const windows = { version: '9.0', url: `${BUILT_IN}/downloads/setup.exe`, notes: 'w' };
  const replies = [
    { status: 200, body: JSON.stringify({ windows }) },
    { status: 200, body: '' },
    { status: 200, body: '{}' },
    { status: 200, body: '{"linux":"9.0"}' },
    { status: 200, body: '[1]' },
  ];
  for (const reply of replies) {
    const { korvanel } = await releasePage(reply);
    assert.deepEqual(plain(await korvanel.checkForUpdate()),
      { currentVersion: RUNNING, available: false, version: '', url: '', notes: '' }, reply.body);
  }
});

test('the running version comes from the front-end configuration', async () => {
  const entry = { version: '1.4.0', url: `${BUILT_IN}/downloads/k.bin` };
  for (const [appVersion, available] of [['1.3.9', true], ['1.4.0', false], ['2.0.0', false]]) {
    const { korvanel } = await releasePage(release(entry), { config: { appVersion } });
    const info = plain(await korvanel.checkForUpdate());
    assert.equal(info.currentVersion, appVersion);
    assert.equal(info.available, available, appVersion);
  }
});

test('the check asks the built-in address without a session and never refreshes', async () => {
  const { world, page, korvanel } = await releasePage({ status: 401, body: '{"error":"unauthorized"}' });
  const store = page.internal('getStore')();
  store.apiBaseUrl = 'https://api.korvanel.app/elsewhere';
  store.auth = { accessToken: 'tok', refreshToken: 'ref', expiresAt: null, user: {}, expired: false, authError: '' };
  page.internal('saveStore')(store);
  await assert.rejects(korvanel.checkForUpdate(), { message: 'Update check failed.' });
  assert.deepEqual(world.host.callsOf('http_request'), [
    { method: 'GET', url: `${BUILT_IN}/v1/releases/latest`, headers: [], body: null },
  ]);
});

test('a failed check fails with its text', async () => {
  const cases = [
    { reply: { status: 404, body: '{"error":"no_release"}' }, text: 'Update check failed.' },
    { reply: { status: 500, body: '' }, text: 'Update check failed.' },
    { reply: { status: 200, body: 'null' }, text: 'Update check failed.' },
    { reply: () => {
      throw 'error sending request';
    }, text: 'error sending request' },
  ];
  for (const item of cases) {
    const { korvanel } = await releasePage(item.reply);
    await assert.rejects(korvanel.checkForUpdate(), (error) => {
      assert.equal(typeof error === 'string' ? error : error.message, item.text);
      return true;
    });
  }
  const { korvanel } = await releasePage({ status: 200, body: '<html>' });
  await assert.rejects(korvanel.checkForUpdate(), (error) => error.name === 'SyntaxError');
});

test('installUpdate and openUpdate check the address and hand it over', async () => {
  const operations = [
    { name: 'installUpdate', command: 'install_update', call: (k, url) => k.installUpdate(url, '0.2'), sent: (url) => ({ url, version: '0.2' }) },
    { name: 'openUpdate', command: 'open_url', call: (k, url) => k.openUpdate(url), sent: (url) => ({ url }) },
  ];
  for (const operation of operations) {
    const { world, korvanel } = await releasePage({ status: 200, body: '{}' });
    for (const blank of ['', '  ', undefined, null]) {
      await assert.rejects(operation.call(korvanel, blank), { message: 'Update URL is empty.' }, operation.name);
    }
    assert.deepEqual(world.host.callsOf(operation.command), [], operation.name);
    const url = `${BUILT_IN}/downloads/k.bin`;
    assert.equal(await operation.call(korvanel, `  ${url} `), undefined, operation.name);
    assert.deepEqual(world.host.callsOf(operation.command), [operation.sent(url)], operation.name);
    world.host.handle(operation.command, () => {
      throw 'installer download failed';
    });
    await assert.rejects(operation.call(korvanel, url), (error) => error === 'installer download failed', operation.name);
  }
  // A missing version is sent as an empty text.
  const { world, korvanel } = await releasePage({ status: 200, body: '{}' });
  await korvanel.installUpdate(`${BUILT_IN}/downloads/k.bin`);
  assert.deepEqual(world.host.callsOf('install_update'), [{ url: `${BUILT_IN}/downloads/k.bin`, version: '' }]);
});
