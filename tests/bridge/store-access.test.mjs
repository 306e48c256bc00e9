// Reading and saving the store: the import at load, the durable mirror, the window-to-window
// notification, sealed sign-in tokens and the save counter that keeps a page load from rolling back.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createWorld, plain, START_TIME } from './harness.mjs';

const STORE_KEY = 'korvanel-tauri-store';
const NOW = new Date(START_TIME).toISOString();
const ACCESS = 'access-token-7f3a9c';
const REFRESH = 'refresh-token-41d2e8';

function session(accessToken = ACCESS, refreshToken = REFRESH) {
  return { accessToken, refreshToken, expiresAt: 123, user: { email: 'u@example.org' }, expired: false, authError: '' };
}

function documentText(fields) {
  return JSON.stringify(Object.assign({ clientVersion: '0.1.110' }, fields));
}

function localDoc(world) {
  return JSON.parse(world.storage.get(STORE_KEY));
}

function protectedDoc(world) {
  return JSON.parse(world.host.protectedText);
}

function signIn(page, auth = session()) {
  const store = page.internal('getStore')();
  store.auth = auth;
  return page.internal('saveStore')(store);
}

function assertNoTokenText(world) {
  const text = world.storage.get(STORE_KEY) || '';
  for (const secret of [ACCESS, REFRESH, 'access-2', 'refresh-2']) assert.ok(!text.includes(secret), `${secret} in local storage`);
}

test('start-up import', async (t) => {
  const other = documentText({ theme: 'light', syncCursor: 'local' });
  const cases = [
    {
      name: 'nothing anywhere: local storage stays empty and reads give the dark default',
      options: {},
      check: (world, page) => {
        assert.equal(world.storage.get(STORE_KEY), null);
        const store = plain(page.internal('getStore')());
        assert.equal(store.theme, 'dark');
        assert.equal(store.settingsPending.spaces, false);
      },
    },
    {
      name: 'the theme seed light starts a new light store; the file waits for the first save',
      options: { installTheme: 'light' },
      check: (world) => {
        assert.equal(localDoc(world).theme, 'light');
        assert.deepEqual(Object.keys(localDoc(world).settingsPending), ['spaces', 'spaceDeletedAt', 'aiEnabled', 'desktopTheme']);
        assert.equal(world.host.callsOf('write_app_store').length, 0);
      },
    },
    {
      name: 'a seed that is neither light nor dark leaves local storage empty',
      options: { installTheme: 'blue' },
      check: (world) => assert.equal(world.storage.get(STORE_KEY), null),
    },
    {
      name: 'a protected copy replaces a different local copy',
      options: { protectedStore: documentText({ theme: 'dark', syncCursor: 'file' }), localStorage: { [STORE_KEY]: other } },
      check: (world) => {
        assert.equal(localDoc(world).syncCursor, 'file');
        assert.equal(world.host.callsOf('read_install_theme').length, 0);
      },
    },
    {
      name: 'a protected copy that is not JSON, no local copy: the seed is consulted',
      options: { protectedStore: 'not json', installTheme: 'light' },
      check: (world) => assert.equal(localDoc(world).theme, 'light'),
    },
    {
      name: 'an empty protected copy counts as none; a local copy stays as it was',
      options: { protectedStore: '', localStorage: { [STORE_KEY]: other } },
      check: (world) => {
        assert.equal(world.storage.get(STORE_KEY), other);
        assert.equal(world.host.callsOf('read_install_theme').length, 0);
      },
    },
    {
      name: 'a protected copy that is a JSON list is no document',
      options: { protectedStore: '[1,2]', localStorage: { [STORE_KEY]: other } },
      check: (world) => assert.equal(world.storage.get(STORE_KEY), other),
    },
    {
      name: 'a failing read goes on with local storage',
      options: { localStorage: { [STORE_KEY]: other } },
      setup: (world) => world.host.handle('read_app_store', () => {
        throw 'environment variable not found';
      }),
      check: (world) => assert.equal(world.storage.get(STORE_KEY), other),
    },
    {
      name: 'without the shell nothing is read and the local copy stays',
      options: { shell: false, localStorage: { [STORE_KEY]: other } },
      check: (world) => assert.equal(world.storage.get(STORE_KEY), other),
    },
  ];
  for (const item of cases) {
    await t.test(item.name, async () => {
      const world = createWorld(item.options);
      if (item.setup) item.setup(world);
      const page = await world.openPage();
      await world.settle();
      item.check(world, page);
      assert.equal(world.host.callsOf('write_app_store').length, 0, 'the import writes no protected copy');
    });
  }
});

test('the import notifies no listener and arms nothing until a read', async () => {
  const world = createWorld({ protectedStore: documentText({ theme: 'light' }) });
  const page = await world.openPage('main', { ready: false });
  const seen = [];
  page.korvanel.onStoreChanged((store) => seen.push(store.theme));
  await page.ready();
  await world.settle();
  assert.deepEqual(seen, []);
});

test('reads never cache and fall back to a new store on an unreadable value', async () => {
  const world = createWorld();
  const page = await world.openPage();
  const getStore = page.internal('getStore');
  const first = getStore();
  first.theme = 'light';
  assert.equal(getStore().theme, 'dark', 'a changed copy is not the store');
  world.storage.set(STORE_KEY, '{broken');
  const fallback = plain(getStore());
  assert.deepEqual(fallback.settingsPending, {}, 'the new store as built, not normalised');
  assert.equal(fallback.selectedNoteId, 'welcome');
  const saved = page.internal('saveStore')(getStore());
  assert.equal(localDoc(world).saveCounter, saved.saveCounter);
  assert.equal(protectedDoc(world).saveCounter, saved.saveCounter);
});

test('a save writes both copies, re-arms reminders and calls listeners unless told not to', async (t) => {
  for (const [name, options, notified] of [['notify', undefined, 1], ['notify false', { notify: false }, 0], ['notify null', { notify: null }, 1]]) {
    await t.test(name, async () => {
      const world = createWorld();
      const page = await world.openPage();
      const seen = [];
      page.korvanel.onStoreChanged((store) => seen.push(store.theme));
      const store = page.internal('getStore')();
      store.theme = 'light';
      store.notes[0].tasks = [{ id: 't1', text: 'call', dueAt: new Date(START_TIME + 60000).toISOString() }];
      const saved = page.internal('saveStore')(store, options);
      assert.equal(saved.theme, 'light');
      assert.equal(localDoc(world).theme, 'light');
      assert.equal(protectedDoc(world).theme, 'light');
      assert.equal(seen.length, notified);
      assert.deepEqual(world.clock.pending().map((timer) => timer.delay), [60000]);
    });
  }
});

test('a listener that throws does not fail the save or stop later listeners', async () => {
  const world = createWorld();
  const page = await world.openPage();
  const seen = [];
  page.korvanel.onStoreChanged(() => {
    throw new Error('view failed');
  });
  page.korvanel.onStoreChanged(() => seen.push('second'));
  const saved = page.internal('saveStore')(page.internal('getStore')());
  assert.ok(saved);
  assert.deepEqual(seen, ['second']);
  await world.settle();
  assert.deepEqual(world.errors.map((item) => item.error.message), ['view failed']);
});

test('a full local storage fails the save before anything else happens', async () => {
  const world = createWorld();
  const page = await world.openPage();
  page.internal('saveStore')(page.internal('getStore')());
  const localBefore = world.storage.get(STORE_KEY);
  const fileBefore = world.host.protectedText;
  const writesBefore = world.host.callsOf('write_app_store').length;
  const seen = [];
  page.korvanel.onStoreChanged(() => seen.push(1));
  world.storage.quota = localBefore.length + 20;
  const store = page.internal('getStore')();
  store.notes[0].body = 'x'.repeat(500);
  store.notes[0].tasks = [{ text: 'call', dueAt: new Date(START_TIME + 60000).toISOString() }];
  assert.throws(() => page.internal('saveStore')(store), (error) => error.name === 'QuotaExceededError');
  assert.equal(world.storage.get(STORE_KEY), localBefore);
  assert.equal(world.host.protectedText, fileBefore);
  assert.equal(world.host.callsOf('write_app_store').length, writesBefore);
  assert.deepEqual(seen, []);
  assert.deepEqual(world.clock.pending(), []);
  await assert.rejects(page.korvanel.createNote({ body: 'y'.repeat(500) }), (error) => error.name === 'QuotaExceededError');
});

test('a failing write of the protected copy is ignored', async () => {
  const world = createWorld();
  world.host.handle('write_app_store', () => {
    throw 'could not protect app store';
  });
  const page = await world.openPage();
  const store = await page.korvanel.createNote({ body: 'kept' });
  assert.equal(store.notes[0].body, 'kept');
  assert.equal(localDoc(world).notes[0].body, 'kept');
});

test('the other window hears of every save of the store key, and only of those', async (t) => {
  const world = createWorld();
  const main = await world.openPage('main');
  const quick = await world.openPage('quick');
  const seen = [];
  main.korvanel.onStoreChanged((store) => seen.push(store.notes[0].body));
  await t.test('a save in the other page', async () => {
    await quick.korvanel.createNote({ body: 'from quick' });
    await world.settle();
    assert.deepEqual(seen, ['from quick']);
  });
  await t.test('another key, and the removal of the store key, change nothing', async () => {
    quick.window.localStorage.setItem('other', '1');
    quick.window.localStorage.removeItem(STORE_KEY);
    await world.settle();
    assert.deepEqual(seen, ['from quick']);
  });
  await t.test('the page that wrote hears nothing of its own save', async () => {
    await main.korvanel.createNote({ body: 'from main' });
    await world.settle();
    assert.deepEqual(seen, ['from quick', 'from main']);
  });
  await t.test('the notification re-arms the reminders of the other page', async () => {
    const store = quick.internal('getStore')();
    store.notes[0].tasks = [{ id: 't1', text: 'call', dueAt: new Date(world.clock.now() + 5000).toISOString() }];
    quick.internal('saveStore')(store);
    await world.settle();
    const pages = world.clock.pending().map((timer) => timer.page).sort();
    assert.deepEqual(pages, ['main', 'quick']);
  });
});

test('pending notes', async (t) => {
  const world = createWorld();
  const page = await world.openPage();
  const mark = page.internal('markNotePending');
  const clear = page.internal('clearNotePending');
  const cases = [
    ['a blank identifier leaves the set untouched', { a: true }, (s) => mark(s, '  '), { a: true }],
    ['an identifier is trimmed', {}, (s) => mark(s, ' b '), { b: true }],
    ['marking normalises the set', { a: 'yes', c: true }, (s) => mark(s, 'b'), { c: true, b: true }],
    ['__proto__ is an ordinary identifier', {}, (s) => mark(s, '__proto__'), JSON.parse('{"__proto__": true}')],
    ['clearing an identifier that is not pending changes nothing', { a: true }, (s) => clear(s, ['zz']), { a: true }],
    ['clearing trims and removes', { a: true, b: true }, (s) => clear(s, [' a ']), { b: true }],
    ['clearing without a list removes nothing', { a: true }, (s) => clear(s), { a: true }],
  ];
  for (const [name, before, change, after] of cases) {
    await t.test(name, () => {
      const store = { notePendingSync: before };
      change(store);
      assert.deepEqual(plain(store.notePendingSync), after);
    });
  }
});

test('sign-in tokens: both windows share the session, and local storage never holds it in clear', async (t) => {
  const world = createWorld();
  const main = await world.openPage('main');
  main.internal('saveStore')(main.internal('getStore')());
  const quick = await world.openPage('quick');
  const seen = [];
  quick.korvanel.onStoreChanged((store) => seen.push(store.auth && store.auth.accessToken));

  await t.test('a sign-in in one window is seen by the other at its next read', async () => {
    signIn(main);
    assertNoTokenText(world);
    await world.settle();
    assert.deepEqual(plain(quick.internal('getStore')().auth), session());
    assert.deepEqual(seen, [ACCESS]);
  });
  await t.test('the protected copy holds the whole session and the sealing key', () => {
    const file = protectedDoc(world);
    assert.deepEqual(file.auth, session());
    assert.match(file.tokenSealKey, /^[0-9a-f]{64}$/);
    assert.ok(!world.storage.get(STORE_KEY).includes(file.tokenSealKey), 'the key never reaches local storage');
    assert.ok(!('tokenSealKey' in main.internal('getStore')()), 'the key is not part of the document pages see');
  });
  await t.test('the local copy holds the rest of the session and a sealed form of the tokens', () => {
    const auth = localDoc(world).auth;
    assert.deepEqual(Object.keys(auth), ['sealedTokens', 'expiresAt', 'user', 'expired', 'authError']);
    assert.match(auth.sealedTokens, /^kv1\./);
  });
  await t.test('a refresh in the other window is seen here', async () => {
    signIn(quick, session('access-2', 'refresh-2'));
    assertNoTokenText(world);
    await world.settle();
    assert.equal(main.internal('getStore')().auth.refreshToken, 'refresh-2');
    assert.equal(protectedDoc(world).auth.accessToken, 'access-2');
  });
  await t.test('saving again without a change of tokens leaves the sealed text as it was', () => {
    const before = localDoc(world).auth.sealedTokens;
    main.internal('saveStore')(main.internal('getStore')());
    assert.equal(localDoc(world).auth.sealedTokens, before);
  });
  await t.test('a sign-out is seen by the other window', async () => {
    const store = main.internal('getStore')();
    store.auth = null;
    main.internal('saveStore')(store);
    await world.settle();
    assert.equal(quick.internal('getStore')().auth, null);
    assert.equal(protectedDoc(world).auth, null);
  });
});

test('a window opened later takes the key from the protected copy and opens the tokens', async () => {
  const world = createWorld();
  const main = await world.openPage('main');
  signIn(main);
  main.internal('saveStore')(main.internal('getStore')());
  const quick = await world.openPage('quick');
  assert.equal(quick.internal('getStore')().auth.accessToken, ACCESS);
  assertNoTokenText(world);
});

test('a restart brings the session back from the protected copy', async () => {
  const first = createWorld();
  const page = await first.openPage();
  signIn(page);
  const restarted = createWorld({ protectedStore: first.host.protectedText, localStorage: { [STORE_KEY]: first.storage.get(STORE_KEY) } });
  const again = await restarted.openPage();
  assert.deepEqual(plain(again.internal('getStore')().auth), session());
  assertNoTokenText(restarted);
  const wiped = createWorld({ protectedStore: first.host.protectedText });
  const fresh = await wiped.openPage();
  assert.equal(fresh.internal('getStore')().auth.accessToken, ACCESS);
  assertNoTokenText(wiped);
});

test('a local copy that still holds tokens in clear is sealed by the import', async () => {
  const legacy = documentText({ auth: session() });
  const world = createWorld({ localStorage: { [STORE_KEY]: legacy } });
  const page = await world.openPage();
  assertNoTokenText(world);
  assert.deepEqual(plain(page.internal('getStore')().auth), session());
});

test('sealed tokens whose key is gone with the protected copy are dropped, and saving goes on', async () => {
  const first = createWorld();
  const page = await first.openPage();
  signIn(page);
  const world = createWorld({ localStorage: { [STORE_KEY]: first.storage.get(STORE_KEY) } });
  const again = await world.openPage();
  assert.equal(again.internal('getStore')().auth, null);
  assert.equal(again.internal('getStore')().notes[0].id, 'welcome');
  await again.korvanel.createNote({ body: 'still saved' });
  assert.equal(protectedDoc(world).notes[0].body, 'still saved');
});

test('no rollback: a page load keeps a working copy that is ahead of the protected file', async (t) => {
  const cases = [
    ['the last protected write failed', (world) => world.host.handle('write_app_store', () => {
      throw 'could not protect app store';
    })],
    ['the last protected write had not landed yet', (world) => world.host.handle('write_app_store', () => new Promise(() => {}))],
  ];
  for (const [name, breakWrites] of cases) {
    await t.test(name, async () => {
      const world = createWorld();
      const main = await world.openPage('main');
      signIn(main);
      await main.korvanel.createNote({ body: 'first' });
      breakWrites(world);
      await main.korvanel.createNote({ body: 'latest edit' });
      const counter = localDoc(world).saveCounter;
      assert.ok(counter > protectedDoc(world).saveCounter);
      const quick = await world.openPage('quick');
      await world.settle();
      assert.equal(localDoc(world).notes[0].body, 'latest edit');
      assert.equal(main.internal('getStore')().notes[0].body, 'latest edit');
      assert.equal(quick.internal('getStore')().auth.accessToken, ACCESS);
      assertNoTokenText(world);
      world.host.handlers.delete('write_app_store');
      const saved = await quick.korvanel.createNote({ body: 'from quick' });
      assert.ok(saved.saveCounter > counter);
      assert.deepEqual(protectedDoc(world).notes.slice(0, 3).map((note) => note.body), ['from quick', 'latest edit', 'first']);
    });
  }
});

test('a protected copy at least as new as the working copy replaces it', async (t) => {
  for (const [name, fileCounter, localCounter, expected] of [
    ['newer file', 5, 4, 'file'], ['same counter', 5, 5, 'file'], ['older file', 4, 5, 'local'], ['documents without counters', undefined, undefined, 'file'],
  ]) {
    await t.test(name, async () => {
      const world = createWorld({
        protectedStore: documentText({ syncCursor: 'file', saveCounter: fileCounter }),
        localStorage: { [STORE_KEY]: documentText({ syncCursor: 'local', saveCounter: localCounter }) },
      });
      const page = await world.openPage();
      assert.equal(page.internal('getStore')().syncCursor, expected);
    });
  }
});

test('every save counts above every document the page has seen', async () => {
  const world = createWorld({ protectedStore: documentText({ saveCounter: 40 }) });
  const main = await world.openPage('main');
  const quick = await world.openPage('quick');
  const stale = main.internal('getStore')();
  const a = quick.internal('saveStore')(quick.internal('getStore')());
  await world.settle();
  assert.equal(a.saveCounter, 41);
  main.internal('getStore')();
  const b = main.internal('saveStore')(stale);
  assert.equal(b.saveCounter, 42);
  const reset = await main.korvanel.resetPin();
  assert.equal(reset.saveCounter, 43);
});

test('a window that loaded before the other minted its key recovers the key when it sees the session', async () => {
  const world = createWorld();
  const quick = await world.openPage('quick');
  const main = await world.openPage('main');
  assert.equal(world.host.protectedText, null, 'neither page has written yet: each holds a key of its own');
  const fileWrites = [];
  world.host.handle('write_app_store', (args, page) => {
    fileWrites.push(page.label);
    world.host.protectedText = args.raw;
    return null;
  });
  const seen = [];
  quick.korvanel.onStoreChanged((store) => seen.push(store.auth && store.auth.accessToken));
  signIn(main);
  await world.settle();
  assert.deepEqual(seen, [ACCESS], 'the views never see the session as unreadable');
  assert.equal(quick.internal('getStore')().auth.accessToken, ACCESS);
  await quick.korvanel.createNote({ body: 'quick note' });
  await world.settle();
  assert.deepEqual(protectedDoc(world).auth, session());
  assert.equal(protectedDoc(world).notes[0].body, 'quick note');
  assert.deepEqual(fileWrites, ['main', 'quick']);
  assertNoTokenText(world);
});

test('while a window cannot open the session it keeps it and leaves the protected copy alone', async () => {
  const world = createWorld();
  const quick = await world.openPage('quick');
  const main = await world.openPage('main');
  world.host.handle('read_app_store', () => null);
  const seen = [];
  quick.korvanel.onStoreChanged((store) => seen.push(store.auth && store.auth.accessToken));
  signIn(main);
  await world.settle();
  assert.deepEqual(seen, [''], 'the views hear of the change once the recovery has failed');
  const view = plain(quick.internal('getStore')());
  assert.equal(view.auth.accessToken, '');
  assert.equal(view.auth.user.email, 'u@example.org');
  const fileBefore = world.host.protectedText;
  const reads = world.host.callsOf('read_app_store').length;
  for (let index = 0; index < 5; index += 1) quick.internal('getStore')();
  await world.settle();
  assert.equal(world.host.callsOf('read_app_store').length, reads, 'a failed recovery is not retried on every read');
  await quick.korvanel.createNote({ body: 'offline note' });
  await world.settle();
  assert.equal(world.host.protectedText, fileBefore, 'the file keeps the tokens it holds');
  assert.equal(main.internal('getStore')().auth.accessToken, ACCESS, 'the session survives the other window');
  assert.equal(main.internal('getStore')().notes[0].body, 'offline note');
  assertNoTokenText(world);
});

test('without the cipher the tokens stay in the page and never reach local storage', async () => {
  const world = createWorld({ cipher: false });
  const main = await world.openPage('main');
  const quick = await world.openPage('quick');
  signIn(main);
  assertNoTokenText(world);
  assert.equal(main.internal('getStore')().auth.accessToken, ACCESS);
  assert.deepEqual(protectedDoc(world).auth, session());
  await world.settle();
  assert.equal(quick.internal('getStore')().auth.accessToken, '');
  const later = await world.openPage('later');
  assert.equal(later.internal('getStore')().auth.accessToken, ACCESS, 'a new page load takes the session from the protected copy');
  assertNoTokenText(world);
});
