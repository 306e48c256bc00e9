// The page interface window.korvanel: its members, the note operations with their change rule and
// sync delays, settings, selection and the quick capture.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createWorld, plain, START_TIME, VERSION } from './harness.mjs';

const STORE_KEY = 'korvanel-tauri-store';
const NOW = new Date(START_TIME).toISOString();
const LATER = new Date(START_TIME + 1000).toISOString();
const AI_TITLE_PENDING = 'Заголовок на подходе...';
const UUID = '0f8fad5b-d9cb-469f-a165-70867728950e';

const MEMBERS = [
  'appVersion', 'getStore', 'updateSettings', 'setPin', 'clearPin', 'setAuthChoiceCompleted', 'resetPin', 'verifyPin',
  'signInWithGoogle', 'requestEmailCode', 'verifyEmailCode', 'logout', 'syncNow', 'isRealtimeConnected',
  'checkConnectivity', 'createNote', 'updateNote', 'moveNotesFromSpaces', 'archiveNotesFromSpaces', 'getNoteVersions',
  'restoreNoteVersion', 'uploadImage', 'deleteImage', 'saveLocalFile', 'readLocalFile', 'deleteLocalFile',
  'readClipboardFiles',
  'acceptSuggestion', 'hideSuggestion', 'analyzeNote', 'aiSearch', 'formatNoteText', 'fetchImage', 'archiveNote',
  'restoreNote', 'deleteNotePermanent', 'clearArchive', 'selectNote', 'openQuickCapture', 'saveQuickCapture',
  'closeQuickCapture', 'checkForUpdate', 'installUpdate', 'openUpdate', 'openExternalLink', 'onStoreChanged', 'onStoreHealth',
];

function note(fields) {
  return Object.assign({ title: 'T', body: 'b', spaceId: 'uncategorized', createdAt: NOW, updatedAt: NOW }, fields);
}

// A page over a stored document, with the service functions that the operations call replaced by recorders.
async function pageWith(fields = {}, options = {}) {
  const doc = Object.assign({ clientVersion: VERSION }, fields);
  const world = createWorld(Object.assign({ localStorage: { [STORE_KEY]: JSON.stringify(doc) } }, options));
  const page = await world.openPage();
  const spies = {
    scheduleSync: page.spyInternal('scheduleSync'),
    syncNow: page.spyInternal('syncNow', () => Promise.resolve(page.internal('getStore')())),
    generateMissingTitle: page.spyInternal('generateMissingTitle', () => Promise.resolve()),
    startEventStream: page.spyInternal('startEventStream'),
  };
  return { world, page, k: page.korvanel, spies, stored: () => JSON.parse(world.host.protectedText) };
}

const SIGNED_IN = { auth: { accessToken: 'a', refreshToken: 'r' } };

test('the interface lists its members in order and marks the desktop runtime', async () => {
  const { page } = await pageWith();
  assert.deepEqual(Object.keys(page.korvanel), MEMBERS);
  assert.equal(page.window.korvanelRuntime, 'korvanel-desktop');
  assert.equal(page.korvanel.appVersion, VERSION);
  assert.equal(page.korvanel.isRealtimeConnected(), false);
  const configured = await createWorld({ config: { appVersion: '1.2.3' } }).openPage();
  assert.equal(configured.korvanel.appVersion, '1.2.3');
});

test('the shipped bridge keeps its test seam closed and puts nothing on the page beyond its interface', async () => {
  const world = createWorld({ testSeam: false });
  const page = await world.openPage();
  for (const name of ['__bridgeInternal', '__bridgeReplace']) assert.equal(name in page.window, false, name);
  assert.deepEqual(Object.keys(page.korvanel), MEMBERS);
  assert.equal((await page.korvanel.getStore()).selectedNoteId, 'welcome');
  const bridgeNames = Object.keys(page.window).filter((name) => /^korvanel/.test(name)).sort();
  assert.deepEqual(bridgeNames, ['korvanel', 'korvanelNoteText', 'korvanelRuntime']);
});

test('getStore waits for the import, re-registers the shortcut and starts the realtime stream when signed in', async (t) => {
  await t.test('waits for the import', async () => {
    const world = createWorld();
    // The start-up read asks for its pieces at once; each waits for the answer.
    const reads = [];
    world.host.handle('read_app_store', () => new Promise((resolve) => {
      reads.push(resolve);
    }));
    const answer = (text) => reads.forEach((resolve) => resolve(text));
    const page = await world.openPage('main', { ready: false });
    let done = false;
    const pending = page.korvanel.getStore().then((store) => {
      done = true;
      return store;
    });
    await world.settle();
    assert.equal(done, false);
    answer(JSON.stringify({ clientVersion: VERSION, theme: 'light', quickShortcut: 'Ctrl+Shift+K' }));
    const store = await pending;
    assert.equal(store.theme, 'light');
    assert.deepEqual(world.host.callsOf('register_quick_shortcut'), [{ accelerator: 'Ctrl+Shift+K' }]);
  });
  await t.test('signed in: the realtime stream starts; a refused shortcut is ignored', async () => {
    const { world, k, spies } = await pageWith(SIGNED_IN);
    world.host.handle('register_quick_shortcut', () => {
      throw 'shortcut taken';
    });
    const store = await k.getStore();
    assert.equal(store.auth.accessToken, 'a');
    assert.equal(spies.startEventStream.length, 1);
  });
  await t.test('signed out: no stream; reminders are armed', async () => {
    const due = new Date(START_TIME + 3600000).toISOString();
    const { world, k, spies } = await pageWith({ notes: [note({ id: 'n', tasks: [{ id: 't', text: 'x', dueAt: due }] })] });
    await k.getStore();
    assert.equal(spies.startEventStream.length, 0);
    assert.deepEqual(world.clock.pending().map((timer) => timer.delay), [3600000]);
  });
});

test('an operation issued before the import has ended is not overwritten by it', async () => {
  const world = createWorld({ protectedStore: JSON.stringify({ clientVersion: VERSION, notes: [] }) });
  const page = await world.openPage('quick', { ready: false });
  const created = page.korvanel.createNote({ body: 'typed fast' });
  const store = await created;
  assert.equal(store.notes.length, 1);
  assert.equal(JSON.parse(world.host.protectedText).notes[0].body, 'typed fast');
});

test('createNote', async (t) => {
  const cases = [
    ['a blank body fails', {}, { body: '  ' }, { error: 'Note text is required.' }],
    ['a blank body with allowEmpty: created, synced in 1400 ms', {}, { body: ' ', allowEmpty: true },
      { title: 'Без названия', body: '', sync: [[1400]] }],
    ['a body with text: synced in 350 ms', {}, { body: '  First line\nsecond  ' },
      { title: 'First line', body: 'First line\nsecond', sync: [[350]] }],
    ['signed in without a title: the pending title, and one is requested', SIGNED_IN, { body: 'Some words' },
      { title: AI_TITLE_PENDING, generated: 1 }],
    ['signed in with a title: kept', SIGNED_IN, { body: 'Some words', title: '  Mine ' }, { title: 'Mine', generated: 0 }],
    ['signed out without a title: the fallback title', {}, { body: '**Bold** start' }, { title: 'Bold start', generated: 0 }],
    ['payload fields', {}, { body: 'x', spaceId: 'work', important: 'yes', tasks: [{ text: 'do' }] },
      { spaceId: 'work', important: false, tasks: 1 }],
    ['important exactly true', {}, { body: 'x', important: true }, { important: true }],
    ['a category that does not exist becomes uncategorized', {}, { body: 'x', spaceId: 'nope' }, { spaceId: 'uncategorized' }],
  ];
  for (const [name, fields, payload, expected] of cases) {
    await t.test(name, async () => {
      const { k, spies, stored } = await pageWith(fields);
      if (expected.error) {
        await assert.rejects(k.createNote(payload), { message: expected.error });
        assert.equal((await k.getStore()).notes.length, 1);
        assert.deepEqual(spies.scheduleSync, []);
        return;
      }
      const store = plain(await k.createNote(payload));
      const created = store.notes[0];
      assert.equal(store.notes.length, 2);
      assert.equal(store.notes[1].id, 'welcome');
      assert.equal(store.selectedNoteId, created.id);
      assert.deepEqual(store.notePendingSync, { [created.id]: true });
      assert.match(created.id, /^[0-9a-f-]{36}$/);
      assert.deepEqual([created.createdAt, created.updatedAt, created.baseRevision], [NOW, NOW, 0]);
      assert.deepEqual(stored().notes[0].id, created.id);
      if ('title' in expected) assert.equal(created.title, expected.title);
      if ('body' in expected) assert.equal(created.body, expected.body);
      if ('sync' in expected) assert.deepEqual(spies.scheduleSync, expected.sync);
      if ('generated' in expected) assert.equal(spies.generateMissingTitle.length, expected.generated);
      if ('spaceId' in expected) assert.equal(created.spaceId, expected.spaceId);
      if ('important' in expected) assert.equal(created.important, expected.important);
      if ('tasks' in expected) assert.equal(created.tasks.length, expected.tasks);
    });
  }
});

test('updateNote', async (t) => {
  const image = `![](korvanel-image:${UUID})`;
  const cases = [
    ['a deleted note with a new title changes nothing', {}, note({ id: 'n', deletedAt: NOW }), { title: 'New' },
      (n, s) => {
        assert.equal(n.title, 'T');
        assert.deepEqual(s.notePendingSync, {});
      }],
    ['a deleted note with archived true is changed', {}, note({ id: 'n', deletedAt: NOW }), { title: 'New', archived: true },
      (n, s) => {
        assert.deepEqual([n.title, n.archived], ['New', true]);
        assert.deepEqual(s.notePendingSync, { n: true });
      }],
    ['a deleted note restored by a deletedAt of null is changed', {}, note({ id: 'n', deletedAt: NOW }), { deletedAt: null },
      (n) => assert.equal(n.deletedAt, null)],
    ['emptying the body leaves no image identifiers', {}, note({ id: 'n', body: image, imageIds: [UUID] }), { body: null },
      (n) => {
        assert.equal(n.body, '');
        assert.deepEqual(n.imageIds, []);
        assert.equal(n.title, 'T');
      }],
    ['a body change takes the image identifiers of the body; a patch of imageIds has none', {}, note({ id: 'n', imageIds: ['old'] }),
      { body: `text ${image}`, imageIds: ['x'] }, (n) => assert.deepEqual(n.imageIds, [UUID])],
    ['without a body the image identifiers stay', {}, note({ id: 'n', imageIds: ['old'] }), { imageIds: ['x'], title: 'N' },
      (n) => assert.deepEqual(n.imageIds, ['old'])],
    ['signed in, a title equal to the fallback title becomes the pending title', SIGNED_IN, note({ id: 'n', title: 'Hello' }),
      { body: 'Hello\nworld' }, (n, s, spies) => {
        assert.equal(n.title, AI_TITLE_PENDING);
        assert.deepEqual(spies.generateMissingTitle, [['n']]);
      }],
    ['signed in, the pending title is kept and requested again', SIGNED_IN, note({ id: 'n', title: AI_TITLE_PENDING }),
      { body: 'more text' }, (n, s, spies) => {
        assert.equal(n.title, AI_TITLE_PENDING);
        assert.equal(spies.generateMissingTitle.length, 1);
      }],
    ['signed out, an emptied title becomes the fallback title', {}, note({ id: 'n' }), { title: ' ', body: 'Line one\nTwo' },
      (n, s, spies) => {
        assert.equal(n.title, 'Line one');
        assert.equal(spies.generateMissingTitle.length, 0);
      }],
    ['the body is trimmed and cleaned of placeholders', {}, note({ id: 'n' }), { body: '  начни заметку...\nText  ' },
      (n) => assert.equal(n.body, 'Text')],
    ['the change rule: pending, base from the server revision, the operation time', {}, note({ id: 'n', serverRevision: 5, baseRevision: 3 }),
      { pinned: true }, (n, s) => {
        assert.deepEqual([n.pinned, n.baseRevision, n.serverRevision, n.updatedAt], [true, 5, 5, LATER]);
        assert.deepEqual(s.notePendingSync, { n: true });
      }],
    ['the change rule: base kept when the server revision is 0', {}, note({ id: 'n', serverRevision: 0, baseRevision: 3 }), {},
      (n) => assert.equal(n.baseRevision, 3)],
    ['values of the wrong type in the patch are normalised', {}, note({ id: 'n' }), { tags: 'x', important: 'yes', tasks: [{ text: '' }] },
      (n) => assert.deepEqual([n.tags, n.important, n.tasks], [[], false, []])],
  ];
  for (const [name, fields, stored, patch, check] of cases) {
    await t.test(name, async () => {
      const { world, page, k, spies } = await pageWith(Object.assign({ notes: [stored, note({ id: 'other' })] }, fields));
      await world.clock.advance(1000);
      const store = plain(await k.updateNote('n', patch));
      check(store.notes[0], store, spies);
      assert.deepEqual(store.notes[1], plain(page.internal('normalizeNote')(note({ id: 'other' }))));
      assert.deepEqual(spies.scheduleSync, [[900]]);
    });
  }
  await t.test('no matching note: saved all the same and a sync is scheduled', async () => {
    const { world, k, spies } = await pageWith();
    const writes = world.host.callsOf('write_app_store').length;
    await k.updateNote('missing', { title: 'x' });
    assert.equal(world.host.callsOf('write_app_store').length, writes + 1);
    assert.deepEqual(spies.scheduleSync, [[900]]);
  });
});

test('moving and archiving the notes of categories', async (t) => {
  const notes = [
    note({ id: 'a', spaceId: 'work' }),
    note({ id: 'b', spaceId: 'work', archived: true }),
    note({ id: 'c', spaceId: 'ideas', deletedAt: NOW }),
    note({ id: 'd', spaceId: 'uncategorized' }),
  ];
  const cases = [
    ['move with a target that names no category goes to uncategorized', (k) => k.moveNotesFromSpaces(['work'], 'nowhere'), (s) => {
      assert.deepEqual(s.notes.map((n) => n.spaceId), ['uncategorized', 'uncategorized', 'ideas', 'uncategorized']);
      assert.deepEqual(Object.keys(s.notePendingSync), ['a', 'b']);
    }, [[900]]],
    ['move includes archived and deleted notes', (k) => k.moveNotesFromSpaces([' work ', 'ideas', 5], 'ideas'), (s) => {
      assert.deepEqual(s.notes.map((n) => n.spaceId), ['ideas', 'ideas', 'ideas', 'uncategorized']);
    }, [[900]]],
    ['move with an empty list saves nothing', (k) => k.moveNotesFromSpaces([], 'work'), (s, writes) => {
      assert.equal(writes, 0);
      assert.deepEqual(s.notePendingSync, {});
    }, []],
    ['move with no note in the categories saves nothing', (k) => k.moveNotesFromSpaces(['empty']), (s, writes) => {
      assert.equal(writes, 0);
    }, []],
    ['archive leaves notes already in the archive untouched and reselects', (k) => k.archiveNotesFromSpaces(['work', 'ideas']), (s) => {
      assert.deepEqual(s.notes.map((n) => [n.id, n.archived, n.deletedAt]), [
        ['a', true, LATER], ['b', true, null], ['c', false, NOW], ['d', false, null]]);
      assert.deepEqual(Object.keys(s.notePendingSync), ['a']);
      assert.equal(s.selectedNoteId, 'd');
    }, [[900]]],
    ['archive of a list that is not a list saves nothing', (k) => k.archiveNotesFromSpaces('work'), (s, writes) => {
      assert.equal(writes, 0);
    }, []],
  ];
  for (const [name, run, check, sync] of cases) {
    await t.test(name, async () => {
      const { world, k, spies } = await pageWith({ notes, selectedNoteId: 'a' });
      await world.clock.advance(1000);
      const writes = world.host.callsOf('write_app_store').length;
      const store = plain(await run(k));
      check(store, world.host.callsOf('write_app_store').length - writes);
      assert.deepEqual(spies.scheduleSync, sync);
    });
  }
});

test('archive, restore and select', async (t) => {
  const notes = [note({ id: 'a', archived: true, deletedAt: NOW }), note({ id: 'b' }), note({ id: 'c' })];
  await t.test('archiving an archived note renews its deletion time; the first live note is selected', async () => {
    const { world, k, spies } = await pageWith({ notes, selectedNoteId: 'c' });
    await world.clock.advance(1000);
    const store = plain(await k.archiveNote('a'));
    assert.deepEqual([store.notes[0].deletedAt, store.notes[0].updatedAt], [LATER, LATER]);
    assert.equal(store.selectedNoteId, 'b');
    assert.equal(spies.syncNow.length, 1);
  });
  await t.test('archiving the selected note selects the first live note', async () => {
    const { k } = await pageWith({ notes, selectedNoteId: 'b' });
    const store = plain(await k.archiveNote('b'));
    assert.equal(store.notes[1].archived, true);
    assert.equal(store.selectedNoteId, 'c');
  });
  await t.test('restoring clears the archive state and selects the note', async () => {
    const { k, spies } = await pageWith({ notes, selectedNoteId: 'b' });
    const store = plain(await k.restoreNote('a'));
    assert.deepEqual([store.notes[0].archived, store.notes[0].deletedAt], [false, null]);
    assert.equal(store.selectedNoteId, 'a');
    assert.deepEqual(store.notePendingSync, { a: true });
    assert.equal(spies.syncNow.length, 1);
  });
  await t.test('selecting an identifier that names no note selects the first live note', async () => {
    const { k } = await pageWith({ notes, selectedNoteId: 'c' });
    assert.equal((await k.selectNote('zzz')).selectedNoteId, 'b');
    assert.equal((await k.selectNote('a')).selectedNoteId, 'a');
  });
  await t.test('a failing sync after archiving is ignored', async () => {
    const { page, k } = await pageWith({ notes });
    page.replaceInternal('syncNow', () => Promise.reject(new Error('offline')));
    assert.equal((await k.archiveNote('b')).notes[1].archived, true);
  });
});

test('the quick capture', async (t) => {
  await t.test('the note goes to uncategorized whatever the payload says, and the window closes', async () => {
    const { world, k } = await pageWith();
    const store = await k.saveQuickCapture({ body: ' idea ', spaceId: 'work' });
    assert.equal(store.notes[0].spaceId, 'uncategorized');
    assert.equal(store.notes[0].body, 'idea');
    assert.equal(world.host.callsOf('close_quick_window').length, 1);
  });
  await t.test('a failing close is ignored', async () => {
    const { world, k } = await pageWith();
    world.host.handle('close_quick_window', () => {
      throw 'no quick window';
    });
    assert.equal((await k.saveQuickCapture({ body: 'x' })).notes[0].body, 'x');
  });
  await t.test('a failing creation keeps the window open and fails with its text', async () => {
    const { world, k } = await pageWith();
    await assert.rejects(k.saveQuickCapture({ body: '  ' }), { message: 'Note text is required.' });
    assert.equal(world.host.callsOf('close_quick_window').length, 0);
  });
  await t.test('opening and closing answer the command and fail with its text', async () => {
    const { world, k } = await pageWith();
    assert.equal(await k.openQuickCapture(), null);
    world.host.handle('close_quick_window', () => {
      throw 'no window';
    });
    await assert.rejects(k.closeQuickCapture(), (error) => error === 'no window');
  });
});

test('updateSettings', async (t) => {
  const cases = [
    ['theme and switch raise their flags', {}, { theme: 'light', aiEnabled: true }, (s) => {
      assert.deepEqual([s.theme, s.aiEnabled, s.settingsDirty, s.settingsUpdatedAt], ['light', true, true, NOW]);
      assert.deepEqual(s.settingsPending, { spaces: false, spaceDeletedAt: false, aiEnabled: true, desktopTheme: true });
    }],
    ['any theme but light is dark; a switch not exactly true is off', { theme: 'light', aiEnabled: true }, { theme: 'LIGHT', aiEnabled: 'yes' }, (s) => {
      assert.deepEqual([s.theme, s.aiEnabled], ['dark', false]);
    }],
    ['address and shortcut raise no flag', {}, { apiBaseUrl: ' https://api.korvanel.app/// ', quickShortcut: ' Ctrl+Alt+K ' }, (s, calls) => {
      assert.deepEqual([s.apiBaseUrl, s.quickShortcut, s.settingsDirty, s.settingsUpdatedAt], ['https://api.korvanel.app', 'Ctrl+Alt+K', false, '']);
      assert.deepEqual(calls, [{ accelerator: 'Ctrl+Alt+K' }]);
    }],
    ['blank address and shortcut are ignored', {}, { apiBaseUrl: '  ', quickShortcut: '' }, (s, calls) => {
      assert.deepEqual([s.apiBaseUrl, s.quickShortcut], ['https://api.korvanel.app', 'Ctrl+Alt+N']);
      assert.deepEqual(calls, [{ accelerator: 'Ctrl+Alt+N' }]);
    }],
    ['flags still pending from before count', { settingsPending: { spaces: true } }, {}, (s) => {
      assert.equal(s.settingsDirty, true);
      assert.equal(s.settingsUpdatedAt, NOW);
      assert.equal(s.settingsPending.spaces, true);
    }],
    ['nothing pending, nothing changed: not dirty', {}, {}, (s) => assert.equal(s.settingsDirty, false)],
    ['a missing patch counts as empty', {}, undefined, (s, calls) => assert.equal(calls.length, 1)],
    ['a category list: removed ones get tombstones, tombstoned ones stay out', { spaceDeletedAt: { old: NOW } }, {
      spaces: [{ id: 'uncategorized', name: 'Без категории' }, { id: 'ideas', name: 'Идеи 2' }, { id: 'old', name: 'Back' },
        { id: 'space-1', name: 'New', parentId: 'ideas' }],
    }, (s) => {
      assert.deepEqual(s.spaces.map((space) => [space.id, space.name, space.parentId]), [
        ['uncategorized', 'Без категории', ''], ['ideas', 'Идеи 2', ''], ['space-1', 'New', 'ideas']]);
      assert.deepEqual(s.spaceDeletedAt, { old: NOW, work: NOW });
      assert.deepEqual(s.settingsPending, { spaces: true, spaceDeletedAt: true, aiEnabled: false, desktopTheme: false });
    }],
    ['dropping uncategorized gives it no tombstone', {}, { spaces: [{ id: 'ideas', name: 'Идеи' }] }, (s) => {
      assert.deepEqual(s.spaces.map((space) => space.id), ['ideas']);
      assert.deepEqual(s.spaceDeletedAt, { work: NOW });
    }],
  ];
  for (const [name, fields, patch, check] of cases) {
    await t.test(name, async () => {
      const { world, k, spies } = await pageWith(fields);
      const calls = world.host.callsOf('register_quick_shortcut').length;
      const store = plain(await k.updateSettings(patch));
      check(store, world.host.callsOf('register_quick_shortcut').slice(calls));
      assert.deepEqual(JSON.parse(world.host.protectedText).theme, store.theme);
      assert.equal(spies.syncNow.length, 1);
    });
  }
  await t.test('a refused new shortcut is not stored, the previous one is registered again, the host says why', async () => {
    const { world, k } = await pageWith({ quickShortcut: 'Control+Alt+K' });
    world.host.handle('register_quick_shortcut', ({ accelerator }) => {
      if (accelerator === 'Control+Alt+T') throw 'shortcut Control+Alt+T is already taken by another program';
      return null;
    });
    const calls = world.host.callsOf('register_quick_shortcut').length;
    await assert.rejects(k.updateSettings({ quickShortcut: 'Control+Alt+T', theme: 'light' }), {
      message: 'shortcut Control+Alt+T is already taken by another program',
    });
    assert.deepEqual(world.host.callsOf('register_quick_shortcut').slice(calls),
      [{ accelerator: 'Control+Alt+T' }, { accelerator: 'Control+Alt+K' }]);
    const stored = plain(await k.getStore());
    assert.deepEqual([stored.quickShortcut, stored.theme], ['Control+Alt+K', 'dark']);
  });
  await t.test('re-registering the stored shortcut may fail quietly', async () => {
    const { world, k } = await pageWith({ quickShortcut: 'Control+Alt+K' });
    world.host.handle('register_quick_shortcut', () => {
      throw 'unsupported shortcut';
    });
    assert.equal((await k.updateSettings({ quickShortcut: 'Control+Alt+K', theme: 'light' })).theme, 'light');
  });
  await t.test('a save made while the shortcut registers is kept', async () => {
    const { world, page, k } = await pageWith();
    let release;
    world.host.handle('register_quick_shortcut', () => new Promise((resolve) => {
      release = resolve;
    }));
    const pending = k.updateSettings({ theme: 'light' });
    await world.settle();
    const other = page.internal('getStore')();
    other.notes[0] = Object.assign({}, other.notes[0], { title: 'edited meanwhile' });
    page.internal('saveStore')(other);
    release(null);
    const store = await pending;
    assert.equal(store.theme, 'light');
    assert.equal(store.notes[0].title, 'edited meanwhile');
  });
});

test('operations that only answer the store', async () => {
  const { world, k } = await pageWith({ authChoiceCompleted: true });
  const writes = world.host.callsOf('write_app_store').length;
  for (const name of ['acceptSuggestion', 'hideSuggestion', 'analyzeNote']) {
    assert.equal((await k[name]('welcome')).selectedNoteId, 'welcome');
  }
  assert.equal(world.host.callsOf('write_app_store').length, writes);
  assert.equal((await k.setAuthChoiceCompleted('true')).authChoiceCompleted, false);
  assert.equal((await k.setAuthChoiceCompleted(true)).authChoiceCompleted, true);
});

test('store-change listeners are called in registration order', async () => {
  const { k } = await pageWith();
  const order = [];
  k.onStoreChanged(() => order.push(1));
  k.onStoreChanged('not a function');
  k.onStoreChanged(() => order.push(2));
  assert.equal(k.onStoreChanged(() => order.push(3)), undefined);
  await k.selectNote('welcome');
  assert.deepEqual(order, [1, 2, 3]);
});

test('an operation answers the store as a fresh read gives it, and its answer is the caller\'s own', async () => {
  const DUE = new Date(START_TIME + 3600000).toISOString();
  const notes = [
    note({ id: 'a', title: 'A', tasks: [{ id: 'ta', text: 'call back', dueAt: DUE }] }),
    note({ id: 'b', title: 'B', spaceId: 'work' }),
  ];
  const spaces = [{ id: 'uncategorized', name: 'U' }, { id: 'work', name: 'Work' }];
  const session = { accessToken: 'tok', refreshToken: 'ref', expiresAt: null, user: { name: 'u' }, expired: false, authError: '' };
  const operations = [
    ['createNote', (k) => k.createNote({ body: 'new one', title: 'N' })],
    ['updateNote', (k) => k.updateNote('a', { body: 'typed', tags: ['x'] })],
    ['moveNotesFromSpaces', (k) => k.moveNotesFromSpaces(['work'], 'uncategorized')],
    ['moveNotesFromSpaces, nothing to move', (k) => k.moveNotesFromSpaces(['none'], 'uncategorized')],
    ['archiveNotesFromSpaces', (k) => k.archiveNotesFromSpaces(['work'])],
    ['archiveNotesFromSpaces, nothing to archive', (k) => k.archiveNotesFromSpaces(['none'])],
    ['archiveNote', (k) => k.archiveNote('b')],
    ['restoreNote', (k) => k.restoreNote('b')],
    ['restoreNoteVersion', (k) => k.restoreNoteVersion('b', { title: 'old', body: 'old body' })],
    ['setAuthChoiceCompleted', (k) => k.setAuthChoiceCompleted(true)],
    ['selectNote', (k) => k.selectNote('b')],
  ];
  for (const [name, run] of operations) {
    const { world, page, k } = await pageWith({ notes, spaces, auth: session });
    await k.getStore();
    const answer = await run(k);
    // Read straight from the text, so that nothing of the page is refreshed by the comparison.
    assert.deepStrictEqual(plain(answer), plain(page.internal('normalizeStore')(JSON.parse(world.host.protectedText))), name);
    // Changing the answer reaches neither the stored document, the armed reminder nor the session
    // the next request is sent with; its notes are frozen, so a change in place is refused.
    const before = world.host.protectedText;
    const reminded = answer.notes.find((item) => item.id === 'a');
    if (reminded) assert.throws(() => { reminded.tasks[0].text = 'changed by the caller'; }, TypeError, name);
    if (reminded) assert.throws(() => { reminded.title = 'changed by the caller'; }, TypeError, name);
    answer.auth.accessToken = 'changed by the caller';
    answer.notes.length = 0;
    assert.equal(world.host.protectedText, before, name);
    assert.deepEqual(plain(page.internal('authHeaders')()), { Authorization: 'Bearer tok' }, name);
    await world.clock.advance(3600000);
    assert.deepEqual(world.notifications.map((item) => [item.title, item.body]), [['call back', 'A']], name);
  }
});
