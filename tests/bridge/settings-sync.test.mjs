// Settings that travel with the account: the tombstone and category helpers, the payload, applying a
// reply, and the settings step of a sync run against a scripted service.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createWorld, plain, START_TIME } from './harness.mjs';

const NOW = new Date(START_TIME).toISOString();
const EARLY = '2026-01-01T00:00:00.000Z';
const LATE = '2026-02-01T00:00:00.000Z';

const space = (id, fields = {}) => Object.assign({ id, name: id.toUpperCase(), accent: '#111111', icon: 'folder', parentId: '' }, fields);
const UNCATEGORIZED = { id: 'uncategorized', name: 'Без категории', accent: '#9b9b92', icon: 'folder', parentId: '' };

const helperPage = await createWorld().openPage();
const call = (name) => (...args) => plain(helperPage.internal(name)(...args));

test('mergeSpaceDeletedAt: the union, the later time of each category winning', () => {
  const merged = call('mergeSpaceDeletedAt')(
    { a: EARLY, b: LATE, ' c ': EARLY, uncategorized: EARLY, '': EARLY },
    { a: LATE, b: EARLY, d: 'not a time', uncategorized: LATE });
  assert.deepEqual(merged, { a: LATE, b: LATE, c: EARLY, d: NOW });
  assert.deepEqual(call('mergeSpaceDeletedAt')(null, ['x']), {});
});

test('category list helpers', () => {
  const tombstones = { b: EARLY, uncategorized: EARLY };
  assert.deepEqual(call('filterDeletedSpaces')([UNCATEGORIZED, space('a'), space('b'), space('a')], tombstones),
    [UNCATEGORIZED, space('a')]);
  assert.deepEqual(call('filterDeletedSpaces')('not a list', {}), []);

  // Local order first, then the service's new categories in its order; a nesting under a dropped
  // parent is flattened.
  const pushed = call('mergeSpacesForPush')(
    [space('a'), space('b'), space('c', { parentId: 'b' })],
    [space('x'), space('a', { name: 'service name' }), space('y', { parentId: 'gone' }), space('gone')],
    { b: EARLY, gone: EARLY });
  assert.deepEqual(pushed, [space('a'), space('c'), space('x'), space('y')]);

  const remote = call('remoteSpacesFromSettings');
  assert.equal(remote({ settings: { spaces: 'no' } }), null);
  assert.equal(remote({}), null);
  assert.deepEqual(remote({ settings: { spaces: [space('a'), space('b')], spaceDeletedAt: { b: EARLY } } }), [space('a')]);

  const equal = call('spacesEqual');
  assert.equal(equal([space('a'), space('b')], [space('a'), space('b')]), true);
  assert.equal(equal([space('a'), space('b')], [space('b'), space('a')]), false, 'order matters');
  assert.equal(equal([{ id: 'a', name: 'A', accent: '#111111', icon: 'folder' }], [space('a')]), true, 'a missing parent is empty');
  assert.equal(equal([space('a', { name: ' A ' })], [space('a')]), true, 'compared normalised');
  assert.equal(equal([space('a')], [space('a', { icon: 'bulb' })]), false);
});

test('mergePendingSpacesWithRemote folds the service\'s categories in only when categories are marked', () => {
  const merge = helperPage.internal('mergePendingSpacesWithRemote');
  const reply = { settings: { spaces: [space('r'), space('a')], spaceDeletedAt: { old: LATE } } };
  const marked = merge({ spaces: [space('a')], spaceDeletedAt: { z: EARLY }, settingsPending: { spaceDeletedAt: true, aiEnabled: true } }, reply);
  assert.deepEqual(plain(marked.spaces), [space('a'), space('r')]);
  assert.deepEqual(plain(marked.spaceDeletedAt), { z: EARLY, old: LATE });
  assert.deepEqual(plain(marked.settingsPending), { spaces: true, spaceDeletedAt: true, aiEnabled: true, desktopTheme: false });
  const themeOnly = { spaces: [space('a')], spaceDeletedAt: {}, settingsPending: { desktopTheme: true } };
  assert.deepEqual(plain(merge(themeOnly, reply).spaces), [space('a')]);
  const noList = merge({ spaces: [space('a'), space('z')], spaceDeletedAt: {}, settingsPending: { spaces: true } },
    { settings: { spaceDeletedAt: { z: EARLY } } });
  assert.deepEqual(plain(noList.spaces), [space('a')]);
});

test('settingsPayload holds the marked parts only, in order', () => {
  const store = {
    spaces: [space('a'), space('b')],
    spaceDeletedAt: { b: EARLY },
    aiEnabled: 'yes',
    theme: 'sepia',
  };
  const cases = [
    { marks: {}, payload: {} },
    { marks: { aiEnabled: true }, payload: { aiEnabled: false } },
    { marks: { desktopTheme: true }, payload: { desktopTheme: 'dark' } },
    { marks: { spaceDeletedAt: true }, payload: { spaceDeletedAt: { b: EARLY } } },
    {
      marks: { spaces: true, spaceDeletedAt: true, aiEnabled: true, desktopTheme: true },
      payload: { spaces: [space('a')], spaceDeletedAt: { b: EARLY }, aiEnabled: false, desktopTheme: 'dark' },
    },
  ];
  for (const item of cases) {
    const payload = call('settingsPayload')(Object.assign({}, store, { settingsPending: item.marks }));
    assert.deepEqual(payload, item.payload, JSON.stringify(item.marks));
    assert.deepEqual(Object.keys(payload), Object.keys(item.payload));
  }
  const defaults = call('settingsPayload')({ spaces: 'broken', spaceDeletedAt: {}, settingsPending: { spaces: true } });
  assert.deepEqual(defaults.spaces.map((item) => item.id), ['uncategorized', 'ideas', 'work']);
  const light = call('settingsPayload')({ theme: 'light', aiEnabled: true, settingsPending: { aiEnabled: true, desktopTheme: true } });
  assert.deepEqual(light, { aiEnabled: true, desktopTheme: 'light' });
});

test('applyRemoteSettings takes each part of the right type and ignores the rest', () => {
  const base = () => ({
    spaces: [space('a'), space('b')],
    spaceDeletedAt: { x: EARLY },
    aiEnabled: false,
    theme: 'dark',
    settingsDirty: true,
    settingsPending: { aiEnabled: true },
    settingsUpdatedAt: 'before',
    remoteSettingsUpdatedAt: 'before',
  });
  const apply = (reply) => call('applyRemoteSettings')(base(), reply);
  const full = apply({
    settings: { spaces: [space('s'), space('a')], spaceDeletedAt: { a: LATE }, aiEnabled: true, desktopTheme: 'light' },
    updated_at: LATE,
  });
  assert.deepEqual(full.spaces, [space('s')]);
  assert.deepEqual(full.spaceDeletedAt, { x: EARLY, a: LATE });
  assert.equal(full.aiEnabled, true);
  assert.equal(full.theme, 'light');
  assert.equal(full.settingsUpdatedAt, LATE);
  assert.equal(full.remoteSettingsUpdatedAt, LATE);
  assert.equal(full.settingsDirty, false);
  assert.deepEqual(full.settingsPending, {});

  const wrongTypes = apply({ settings: { spaces: 'x', aiEnabled: 'true', desktopTheme: 'blue', spaceDeletedAt: { b: EARLY } } });
  assert.deepEqual(wrongTypes.spaces, [space('a')], 'the local list less the tombstoned spaces');
  assert.equal(wrongTypes.aiEnabled, false);
  assert.equal(wrongTypes.theme, 'dark');
  assert.equal(wrongTypes.settingsUpdatedAt, 'before');

  const noSettings = apply({ settings: 'none' });
  assert.deepEqual(noSettings.spaces, [space('a'), space('b')]);
  assert.equal(noSettings.settingsDirty, false);
});

// ---------------------------------------------------------------------------------------------
// The settings step against a scripted service.

const SESSION = { accessToken: 'tok', refreshToken: 'ref', expiresAt: null, user: {}, expired: false, authError: '' };

async function scriptedWorld({ settings, putReply, store: fields = {} }) {
  const world = createWorld();
  const page = await world.openPage();
  const store = page.internal('getStore')();
  Object.assign(store, { auth: SESSION }, fields);
  page.internal('saveStore')(store);
  const puts = [];
  const hooks = { beforePutReply: null };
  world.host.handle('http_request', async (args) => {
    const path = new URL(args.url).pathname;
    if (path === '/v1/settings' && args.method === 'GET') return typeof settings === 'function' ? settings() : settings;
    if (path === '/v1/settings' && args.method === 'PUT') {
      const body = JSON.parse(args.body);
      puts.push(body.settings);
      if (hooks.beforePutReply) await hooks.beforePutReply();
      return putReply ? putReply(body.settings) : { status: 200, body: JSON.stringify({ settings: body.settings, updated_at: LATE }) };
    }
    if (path === '/v1/sync/pull') return { status: 200, body: '{"changes":[],"next_cursor":"c","has_more":false}' };
    return { status: 200, body: '{}' };
  });
  return { world, page, puts, hooks };
}

const ok = (record) => ({ status: 200, body: JSON.stringify(record) });

test('the settings step', async (t) => {
  await t.test('nothing marked and no service time: nothing applied, nothing pushed', async () => {
    const { page, puts } = await scriptedWorld({ settings: ok({ settings: { aiEnabled: true, desktopTheme: 'light' } }) });
    const store = plain(await page.korvanel.syncNow());
    assert.equal(puts.length, 0);
    assert.equal(store.aiEnabled, false);
    assert.equal(store.theme, 'dark');
  });

  await t.test('nothing marked: the service\'s settings are taken, and a locally tombstoned category is pushed away', async () => {
    const { page, puts } = await scriptedWorld({
      settings: ok({ settings: { spaces: [UNCATEGORIZED, space('keep'), space('gone')], aiEnabled: true }, updated_at: EARLY }),
      store: { spaceDeletedAt: { gone: EARLY } },
    });
    const store = plain(await page.korvanel.syncNow());
    assert.equal(puts.length, 1);
    assert.deepEqual(puts[0], { spaces: [UNCATEGORIZED, space('keep')], spaceDeletedAt: { gone: EARLY } });
    assert.deepEqual(store.spaces, [UNCATEGORIZED, space('keep')]);
    assert.equal(store.aiEnabled, true);
    assert.equal(store.settingsDirty, false);
    assert.equal(store.remoteSettingsUpdatedAt, LATE);
  });

  await t.test('the service\'s list equal to the local one after applying: no push', async () => {
    const { page, puts } = await scriptedWorld({
      settings: ok({ settings: { spaces: [UNCATEGORIZED, space('a')] }, updated_at: EARLY }),
    });
    const store = plain(await page.korvanel.syncNow());
    assert.equal(puts.length, 0);
    assert.deepEqual(store.spaces, [UNCATEGORIZED, space('a')]);
    assert.equal(store.settingsUpdatedAt, EARLY);
  });

  await t.test('a synced category the service lost to another device\'s concurrent push is kept and pushed back', async () => {
    const synced = [UNCATEGORIZED, space('mine'), space('gone')];
    const cases = [
      { name: 'synced before', store: { spaces: synced, remoteSettingsUpdatedAt: EARLY, spaceDeletedAt: {} }, pushed: ['uncategorized', 'theirs', 'mine'] },
      { name: 'never synced: the service\'s list is taken', store: { spaces: synced, remoteSettingsUpdatedAt: '' }, pushed: null },
    ];
    for (const item of cases) {
      const { page, puts } = await scriptedWorld({
        settings: ok({ settings: { spaces: [UNCATEGORIZED, space('theirs')], spaceDeletedAt: { gone: EARLY } }, updated_at: LATE }),
        store: item.store,
      });
      const store = plain(await page.korvanel.syncNow());
      if (item.pushed) {
        assert.deepEqual(puts.map((sent) => sent.spaces.map((entry) => entry.id)), [item.pushed], item.name);
        assert.deepEqual(store.spaces.map((entry) => entry.id), item.pushed, item.name);
      } else {
        assert.equal(puts.length, 0, item.name);
        assert.deepEqual(store.spaces.map((entry) => entry.id), ['uncategorized', 'theirs'], item.name);
      }
    }
  });

  await t.test('only aiEnabled marked: the body holds it alone and the reply\'s categories and theme are taken', async () => {
    const { page, puts } = await scriptedWorld({
      settings: ok({ settings: { spaces: [UNCATEGORIZED, space('srv')], desktopTheme: 'light' }, updated_at: EARLY }),
      putReply: (sent) => ok({ settings: Object.assign({ spaces: [UNCATEGORIZED, space('srv')], desktopTheme: 'light' }, sent), updated_at: LATE }),
    });
    await page.korvanel.updateSettings({ aiEnabled: true });
    await page.window.__bridgeInternal('syncInFlight');
    await page.korvanel.syncNow();
    assert.deepEqual(puts, [{ aiEnabled: true }]);
    const store = plain(page.internal('getStore')());
    assert.equal(store.theme, 'light');
    assert.deepEqual(store.spaces.map((item) => item.id), ['uncategorized', 'srv']);
    assert.equal(store.settingsDirty, false);
    assert.deepEqual(store.settingsPending, { spaces: false, spaceDeletedAt: false, aiEnabled: false, desktopTheme: false });
  });

  await t.test('dirty with nothing marked is cleaned without a push', async () => {
    const { page, puts } = await scriptedWorld({ settings: ok({}), store: { settingsDirty: true, settingsPending: {} } });
    const store = plain(await page.korvanel.syncNow());
    assert.equal(puts.length, 0);
    assert.equal(store.settingsDirty, false);
  });

  await t.test('a category deleted here while the service still lists it stays deleted', async () => {
    const { page, puts } = await scriptedWorld({
      settings: ok({ settings: { spaces: [UNCATEGORIZED, space('ideas'), space('other')] }, updated_at: EARLY }),
    });
    const before = plain(page.internal('getStore')());
    await page.korvanel.updateSettings({ spaces: before.spaces.filter((item) => item.id !== 'ideas') });
    await page.korvanel.syncNow();
    const last = puts.at(-1);
    assert.ok(!last.spaces.some((item) => item.id === 'ideas'));
    assert.ok(last.spaces.some((item) => item.id === 'other'), 'the service\'s own category is kept');
    assert.ok(last.spaceDeletedAt.ideas);
    const store = plain(page.internal('getStore')());
    assert.ok(!store.spaces.some((item) => item.id === 'ideas'));
    assert.ok(store.spaceDeletedAt.ideas);
  });

  await t.test('a failed GET or PUT fails the run with the service text or the fallback and keeps the marks', async () => {
    const cases = [
      { settings: { status: 500, body: '' }, error: 'Settings sync failed.' },
      { settings: { status: 503, body: '{"message":"maintenance"}' }, error: 'maintenance' },
      { settings: ok({}), putReply: () => ({ status: 409, body: '{"error":"conflict"}' }), error: 'conflict' },
    ];
    for (const item of cases) {
      const { world, page } = await scriptedWorld({ settings: item.settings, putReply: item.putReply });
      await page.korvanel.updateSettings({ theme: 'light' });
      await page.window.__bridgeInternal('syncInFlight')?.catch(() => undefined);
      await assert.rejects(page.korvanel.syncNow(), (error) => error.message === item.error);
      const store = plain(page.internal('getStore')());
      assert.equal(store.settingsDirty, true);
      assert.equal(store.settingsPending.desktopTheme, true);
      assert.equal(store.theme, 'light');
      assert.equal(world.host.callsOf('http_request').filter((args) => args.url.includes('/v1/sync/')).length, 0, 'later steps are not taken');
    }
  });
});

test('a settings change made while the settings push is in flight stands and stays marked', async () => {
  const { world, page, puts, hooks } = await scriptedWorld({
    settings: ok({ settings: { spaces: [UNCATEGORIZED, space('srv')], desktopTheme: 'dark' }, updated_at: EARLY }),
    putReply: (sent) => ok({ settings: Object.assign({ spaces: [UNCATEGORIZED, space('srv')], aiEnabled: false, desktopTheme: 'dark' }, sent), updated_at: LATE }),
  });
  const store = page.internal('getStore')();
  Object.assign(store, { settingsDirty: true, settingsPending: { aiEnabled: true }, aiEnabled: true });
  page.internal('saveStore')(store);
  hooks.beforePutReply = async () => {
    hooks.beforePutReply = null;
    const current = plain(page.internal('getStore')());
    await page.korvanel.updateSettings({ theme: 'light', spaces: current.spaces.concat([space('typed')]) });
  };
  const first = plain(await page.korvanel.syncNow());
  // The run pushed aiEnabled; the change made during its push is kept and pending ...
  assert.deepEqual(puts, [{ aiEnabled: true }]);
  assert.equal(first.theme, 'light');
  assert.ok(first.spaces.some((item) => item.id === 'typed'));
  assert.equal(first.settingsDirty, true);
  assert.deepEqual(first.settingsPending, { spaces: true, spaceDeletedAt: true, aiEnabled: false, desktopTheme: true });
  // ... and the rerun that the change queued pushes it, with the service's category folded in.
  await page.window.__bridgeInternal('syncInFlight');
  await world.settle();
  assert.equal(puts.length, 2);
  assert.equal(puts[1].desktopTheme, 'light');
  assert.deepEqual(puts[1].spaces.map((item) => item.id), ['uncategorized', 'ideas', 'work', 'typed', 'srv']);
  const after = plain(page.internal('getStore')());
  assert.equal(after.theme, 'light');
  assert.equal(after.settingsDirty, false);
});

test('the same change during the push, seen right after the run that pushed: pending, not overwritten', async () => {
  const { page, hooks } = await scriptedWorld({
    settings: ok({ updated_at: EARLY, settings: { desktopTheme: 'dark' } }),
  });
  const store = page.internal('getStore')();
  store.settingsDirty = true;
  store.settingsPending = { aiEnabled: true };
  page.internal('saveStore')(store);
  hooks.beforePutReply = () => {
    hooks.beforePutReply = null;
    const fresh = page.internal('getStore')();
    page.internal('saveStore')(page.internal('applySettingsPatch')(fresh, { theme: 'light' }));
  };
  const after = plain(await page.korvanel.syncNow());
  assert.equal(after.theme, 'light');
  assert.equal(after.settingsDirty, true);
  assert.equal(after.settingsPending.desktopTheme, true);
  assert.equal(after.settingsPending.aiEnabled, false, 'the pushed part is clean');
  assert.equal(after.remoteSettingsUpdatedAt, LATE);
});
