// Reading and saving the store: the page's document in memory, the host's copy that a save sends only what changed
// to, the import of an older version's local-storage copy, the other window's saves arriving by the host's event, and
// the save counter that keeps a start from rolling back.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createWorld, plain, START_TIME, VERSION } from './harness.mjs';

const STORE_KEY = 'korvanel-tauri-store';
const ACCESS = 'access-token-7f3a9c';
const REFRESH = 'refresh-token-41d2e8';

function session(accessToken = ACCESS, refreshToken = REFRESH) {
  return { accessToken, refreshToken, expiresAt: 123, user: { email: 'u@example.org' }, expired: false, authError: '' };
}

function documentText(fields) {
  return JSON.stringify(Object.assign({ clientVersion: VERSION }, fields));
}

function hostDoc(world) {
  return JSON.parse(world.host.protectedText);
}

function note(id, fields = {}) {
  return Object.assign({ id, title: 'T ' + id, body: 'body ' + id, createdAt: '2026-01-01T00:00:00.000Z', updatedAt: '2026-01-01T00:00:00.000Z' }, fields);
}

function save(page, change, options) {
  const store = page.internal('getStore')();
  change(store);
  return page.internal('saveStore')(store, options);
}

const writes = (world) => world.host.callsOf('write_app_store');

test('start-up import', async (t) => {
  await t.test('the host copy becomes the page\'s document; local storage stays empty', async () => {
    const world = createWorld({ protectedStore: documentText({ theme: 'light', notes: [note('a')] }) });
    const page = await world.openPage();
    const store = page.internal('getStore')();
    assert.equal(store.theme, 'light');
    assert.deepEqual(plain(store.notes.map((item) => item.id)), ['a']);
    assert.equal(world.storage.get(STORE_KEY) ?? null, null);
    assert.equal(writes(world).length, 0, 'the import writes nothing');
  });
  await t.test('an older version\'s local copy that is newer is imported once, written to the host and removed', async () => {
    const world = createWorld({
      protectedStore: documentText({ saveCounter: 3, notes: [note('old')], auth: session(), tokenSealKey: 'ab'.repeat(32) }),
      localStorage: { [STORE_KEY]: documentText({ saveCounter: 5, notes: [note('new')], auth: { sealedTokens: 'kv1.xyz', expiresAt: 1 } }) },
    });
    const page = await world.openPage();
    const store = page.internal('getStore')();
    assert.deepEqual(plain(store.notes.map((item) => item.id)), ['new']);
    assert.equal(store.auth.accessToken, ACCESS, 'the session in clear comes from the host copy');
    assert.equal(world.storage.get(STORE_KEY) ?? null, null);
    const written = hostDoc(world);
    assert.deepEqual(plain(written.notes.map((item) => item.id)), ['new']);
    assert.equal('tokenSealKey' in written, false);
    assert.equal(written.auth.sealedTokens, undefined);
    const again = await world.openPage('later');
    assert.deepEqual(plain(again.internal('getStore')().notes.map((item) => item.id)), ['new']);
  });
  await t.test('an older local copy goes, the host copy stays', async () => {
    const world = createWorld({
      protectedStore: documentText({ saveCounter: 7, notes: [note('host')] }),
      localStorage: { [STORE_KEY]: documentText({ saveCounter: 2, notes: [note('local')] }) },
    });
    const page = await world.openPage();
    assert.deepEqual(plain(page.internal('getStore')().notes.map((item) => item.id)), ['host']);
    assert.equal(world.storage.get(STORE_KEY) ?? null, null);
    assert.equal(writes(world).length, 0);
  });
  await t.test('a local copy whose write to the host fails stays for the next start', async () => {
    const world = createWorld({ localStorage: { [STORE_KEY]: documentText({ notes: [note('local')] }) } });
    world.host.handle('write_app_store', () => {
      throw 'No space left on device (os error 28)';
    });
    const page = await world.openPage();
    assert.deepEqual(plain(page.internal('getStore')().notes.map((item) => item.id)), ['local']);
    assert.ok(world.storage.get(STORE_KEY));
  });
  await t.test('no copy at all: the theme seed, else a new dark store', async () => {
    for (const [seed, theme] of [['light', 'light'], ['dark', 'dark'], ['blue', 'dark'], [null, 'dark']]) {
      const world = createWorld({ installTheme: seed });
      const page = await world.openPage();
      assert.equal(page.internal('getStore')().theme, theme, String(seed));
      assert.equal(writes(world).length, 0, 'the first save writes the host copy');
    }
  });
  await t.test('an unreadable host copy or a failing read leaves the seed to decide', async () => {
    for (const answer of [() => 'not json', () => {
      throw 'could not read';
    }]) {
      const world = createWorld({ installTheme: 'light' });
      world.host.handle('read_app_store', answer);
      const page = await world.openPage();
      assert.equal(page.internal('getStore')().theme, 'light');
    }
  });
});

test('getStore answers a copy whose notes are frozen: no caller\'s change reaches the document', async () => {
  const world = createWorld({ protectedStore: documentText({ notes: [note('a', { tags: ['x'] })], auth: session() }) });
  const page = await world.openPage();
  const first = page.internal('getStore')();
  assert.throws(() => { first.notes[0].title = 'changed'; }, (error) => error.name === 'TypeError');
  assert.throws(() => { first.notes[0].tags.push('y'); }, (error) => error.name === 'TypeError');
  first.notes.push(note('b'));
  first.auth.accessToken = 'changed';
  first.spaces.length = 0;
  first.theme = 'light';
  const second = page.internal('getStore')();
  assert.deepEqual(plain(second.notes.map((item) => item.id)), ['a']);
  assert.equal(second.auth.accessToken, ACCESS);
  assert.ok(second.spaces.length > 0);
  assert.equal(second.theme, 'dark');
  // A caller changes a note by replacing it.
  second.notes[0] = Object.assign({}, second.notes[0], { title: 'replaced' });
  const saved = page.internal('saveStore')(second);
  assert.equal(saved.notes[0].title, 'replaced');
  saved.notes.length = 0;
  assert.equal(page.internal('getStore')().notes.length, 1);
});

test('a save sends the host only what changed, and the host\'s text is the document\'s JSON', async () => {
  const notes = Array.from({ length: 50 }, (_, index) => note('n' + index));
  const world = createWorld({ protectedStore: documentText({ notes }) });
  const page = await world.openPage();
  save(page, () => undefined);
  const first = writes(world).at(-1).parts;
  assert.equal(first.base, 0, 'the host holds the text it read in parts');
  assert.equal(first.notes.length, 50, 'the stored notes were not in their normal form: each goes once');
  await world.settle();
  await page.korvanel.updateNote('n7', { body: 'новый текст' });
  const edit = writes(world).at(-1).parts;
  assert.equal(typeof edit.base, 'number');
  assert.deepEqual(plain(edit.notes.map(([name]) => name)), ['n7']);
  assert.equal(edit.order, undefined, 'the order did not change');
  await page.korvanel.createNote({ body: 'first line' });
  const created = writes(world).at(-1).parts;
  assert.equal(created.notes.length, 1);
  assert.equal(created.order.length, 51);
  await world.settle();
  const store = page.internal('getStore')();
  assert.equal(world.host.protectedText, JSON.stringify(store));
  assert.equal(hostDoc(world).notes.find((item) => item.id === 'n7').body, 'новый текст');
  assert.equal(world.storage.get(STORE_KEY) ?? null, null, 'local storage never holds the document');
});

test('the first save after a start sends only the changed note of a document the program wrote', async () => {
  const notes = Array.from({ length: 50 }, (_, index) => note('n' + index, { tasks: [{ id: 't' + index, text: 'задача' }] }));
  const written = createWorld({ protectedStore: documentText({ notes }) });
  save(await written.openPage(), () => undefined);
  await written.settle();
  const world = createWorld({ protectedStore: written.host.protectedText });
  const page = await world.openPage();
  assert.equal(page.internal('getStore')().notes.length, 50);
  await page.korvanel.updateNote('n7', { body: 'новый текст' });
  const first = writes(world).at(-1).parts;
  assert.equal(first.base, 0);
  assert.deepEqual(plain(first.notes.map(([name]) => name)), ['n7']);
  assert.equal(first.order, undefined, 'the order did not change');
  await world.settle();
  assert.equal(world.host.protectedText, JSON.stringify(page.internal('getStore')()));
  assert.equal(hostDoc(world).notes[7].body, 'новый текст');

  // A text the host could not cut (white space between the notes) stays whole: the first save sends every part.
  const spaced = createWorld({ protectedStore: JSON.stringify(JSON.parse(written.host.protectedText), null, 1) });
  const spacedPage = await spaced.openPage();
  await spacedPage.korvanel.updateNote('n7', { body: 'новый текст' });
  const whole = writes(spaced).at(-1).parts;
  assert.equal(whole.base, undefined);
  assert.equal(whole.notes.length, 50);
  await spaced.settle();
  assert.equal(spaced.host.protectedText, JSON.stringify(spacedPage.internal('getStore')()));
});

test('the start-up read takes a document held in parts in pieces, and reads it whole when they do not fit', async () => {
  const notes = Array.from({ length: 10 }, (_, index) => note('n' + index));
  const written = createWorld({ protectedStore: documentText({ theme: 'light', notes }) });
  save(await written.openPage(), () => undefined);
  await written.settle();
  const stored = written.host.protectedText;
  const reads = (world) => world.host.callsOf('read_app_store').map((args) => plain(args));

  const world = createWorld({ protectedStore: stored });
  const page = await world.openPage();
  const slices = page.internal('START_READ_SLICES');
  // The first piece also asks for the copies kept aside at earlier starts.
  assert.deepEqual(reads(world), Array.from({ length: slices },
    (_, slice) => (slice === 0 ? { since: 0, slice, slices, kept: true } : { since: 0, slice, slices })));
  assert.equal(JSON.stringify(page.internal('getStore')()), stored);
  assert.equal(page.internal('hostParts').order.length, 10);
  save(page, (store) => { store.theme = 'dark'; });
  assert.deepEqual(plain(writes(world).at(-1).parts.notes), [], 'the host holds every note already');

  for (const [what, change] of [
    ['a piece of another revision', (reply, args) => (args.slice === 2 ? Object.assign(reply, { revision: 5 }) : reply)],
    ['a cut that does not fit', (reply, args) => (args.slice === 1 ? Object.assign(reply, { text: reply.text + ' ' }) : reply)],
  ]) {
    const mixed = createWorld({ protectedStore: stored });
    mixed.host.handle('read_app_store', (args) => change(mixed.host.store.read(args), args));
    const mixedPage = await mixed.openPage();
    assert.deepEqual(reads(mixed).at(-1), { since: 0, kept: true }, what);
    assert.equal(mixedPage.internal('getStore')().notes.length, 10, what);
  }

  // A text the host holds whole comes in the first piece; the others answer nothing.
  const spaced = createWorld({ protectedStore: JSON.stringify(JSON.parse(stored), null, 1) });
  const spacedPage = await spaced.openPage();
  assert.equal(reads(spaced).length, slices);
  assert.equal(JSON.stringify(spacedPage.internal('getStore')()), stored);
  assert.equal(spacedPage.internal('hostParts'), null);
});

test('a whole text is cut only where the host says: a cut that does not fit leaves every part to send', () => {
  const world = createWorld();
  return world.openPage().then((page) => {
    const partsOfText = page.internal('partsOfText');
    const text = '{"a":1,"notes":[{"id":"x"},{"id":"y"}],"b":2}';
    const order = JSON.stringify(['x', 'y']);
    const cut = partsOfText(text, { order, sizes: '16,10,10,8' });
    assert.deepEqual(plain({ ...cut, texts: [...cut.texts] }),
      { before: '{"a":1,"notes":[', after: '],"b":2}', order: ['x', 'y'], texts: [['x', '{"id":"x"}'], ['y', '{"id":"y"}']] });
    for (const split of [
      undefined,
      { order, sizes: '16,10,10' },
      { order, sizes: '16,10,10,7' },
      { order, sizes: '16,10,9,9' },
      { order, sizes: '15,10,10,9' },
      { order: '["x","x"]', sizes: '16,10,10,8' },
      { order: '[1,"y"]', sizes: '16,10,10,8' },
      { order: 'not json', sizes: '16,10,10,8' },
      { order, sizes: '16,10,10,8.5' },
    ]) {
      assert.equal(partsOfText(text, split), null, JSON.stringify(split));
    }
  });
});

test('a save re-arms reminders and calls listeners unless told not to; a failing listener fails nothing', async () => {
  const world = createWorld();
  const page = await world.openPage();
  const heard = [];
  page.korvanel.onStoreChanged(() => {
    throw new Error('a broken view');
  });
  page.korvanel.onStoreChanged((store) => heard.push(store.theme));
  save(page, (store) => { store.theme = 'light'; });
  save(page, (store) => { store.theme = 'dark'; }, { notify: false });
  assert.deepEqual(heard, ['light']);
  await world.settle();
  assert.equal(world.errors.length, 1);
  assert.equal(hostDoc(world).theme, 'dark');
});

// The host reads each lone surrogate of a message as U+FFFD, and the page's id rule takes an identifier holding one
// for none: such a note is kept under an identifier of its own, and nothing stops the saves of every other note.
test('notes whose identifiers hold lone surrogates are kept under identifiers of their own, and every later edit is saved', async () => {
  const ids = ['evil-\ud800', 'evil-\udfff', 'evil-\ufffd', 'plain'];
  const world = createWorld({ protectedStore: documentText({ notes: ids.map((id) => note(id)) }) });
  let page = await world.openPage();
  await page.korvanel.updateNote('plain', { body: 'после' });
  await page.korvanel.updateNote('evil-\ufffd', { body: 'злая правка' });
  await world.settle();
  const expected = ['body evil-\ud800', 'body evil-\udfff', 'злая правка', 'после'];
  assert.deepEqual(hostDoc(world).notes.map((item) => item.body), expected);
  const stored = hostDoc(world).notes.map((item) => item.id);
  assert.deepEqual(stored.slice(2), ['evil-\ufffd', 'plain']);
  for (const id of stored) assert.ok(id.isWellFormed(), `a well-formed identifier: ${JSON.stringify(id)}`);
  assert.equal(new Set(stored).size, 4, 'every note has an identifier of its own');

  const restarted = createWorld({ protectedStore: world.host.protectedText });
  page = await restarted.openPage();
  assert.deepEqual(plain(page.internal('getStore')().notes.map((item) => item.body)), expected);
  await page.korvanel.updateNote(stored[0], { body: 'ещё' });
  await page.korvanel.createNote({ body: 'новая' });
  await restarted.settle();
  assert.deepEqual(hostDoc(restarted).notes.map((item) => item.body), ['новая', 'ещё', 'body evil-\udfff', 'злая правка', 'после']);
  const named = writes(restarted).at(-1).parts.order;
  assert.equal(new Set(named).size, 5, 'every note has a name of its own towards the host');
});

test('no rollback: a failed write keeps the page\'s document, and the next save sends what the host lacks', async () => {
  const world = createWorld();
  const page = await world.openPage();
  save(page, (store) => { store.theme = 'light'; });
  await world.settle();
  world.host.handle('write_app_store', () => {
    throw 'No space left on device (os error 28)';
  });
  save(page, (store) => { store.notes = [note('kept')].concat(store.notes); });
  await world.settle();
  assert.equal(page.internal('getStore')().notes[0].id, 'kept');
  world.host.handle('write_app_store', (args) => world.host.store.write(args));
  save(page, (store) => { store.theme = 'dark'; });
  assert.deepEqual(plain(writes(world).at(-1).parts.notes.map(([name]) => name)), ['kept']);
  await world.settle();
  assert.equal(hostDoc(world).notes[0].id, 'kept');
  assert.equal(hostDoc(world).theme, 'dark');
});

// A failed write was dropped: the user kept typing into notes that never reached the disk.
test('a failed write is shown with the host\'s reason until a write succeeds, by its reply or the host\'s event', async () => {
  const world = createWorld();
  const main = await world.openPage('main');
  const quick = await world.openPage('quick');
  const heard = { main: [], quick: [] };
  for (const page of [main, quick]) page.korvanel.onStoreHealth((state) => heard[page.label].push(plain(state)));
  const saving = { saving: true, reason: '', unreadable: null };
  const full = { saving: false, reason: 'No space left on device (os error 28)', unreadable: null };
  assert.deepEqual(heard.main, [saving], 'a listener hears the state at once');
  world.host.handle('write_app_store', () => {
    throw 'No space left on device (os error 28)';
  });
  save(main, (store) => { store.theme = 'light'; });
  save(main, (store) => { store.theme = 'dark'; });
  await world.settle();
  assert.deepEqual(heard.main, [saving, full], 'told once while the reason stays');
  world.host.handle('write_app_store', (args) => world.host.store.write(args));
  save(main, (store) => { store.theme = 'light'; });
  await world.settle();
  assert.deepEqual(heard.main, [saving, full, saving]);

  // The host's own retry succeeds while no page writes: its event tells every page.
  world.host.emit('korvanel-store-saving', { saved: false, reason: 'Read-only file system (os error 30)' });
  assert.equal(heard.quick.at(-1).reason, 'Read-only file system (os error 30)');
  world.host.emit('korvanel-store-saving', { saved: true });
  assert.deepEqual(heard.quick.at(-1), saving);
  assert.deepEqual(heard.main.at(-1), saving);
});

test('a stored file the host kept aside as damaged is told by the start-up read, once', async () => {
  const world = createWorld({ protectedStore: documentText({ notes: [note('a')] }) });
  world.host.handle('read_app_store', (args) => {
    const reply = world.host.store.read(args);
    if (args.kept === true) reply.damaged = { copy: '/data/KORVANEL/store.damaged-2027-01-02T10-00-00Z.json', previous: true };
    return reply;
  });
  const page = await world.openPage();
  const heard = [];
  page.korvanel.onStoreHealth((state) => heard.push(plain(state)));
  assert.deepEqual(heard, [{ saving: true, reason: '', unreadable: { copy: '/data/KORVANEL/store.damaged-2027-01-02T10-00-00Z.json', previous: true } }]);
  assert.deepEqual(plain(page.internal('getStore')().notes.map((item) => item.id)), ['a'], 'the document read is taken');
});

test('the other window hears every save by the host\'s event; its own saves it does not hear back', async () => {
  const world = createWorld();
  const main = await world.openPage('main');
  const quick = await world.openPage('quick');
  const heard = { main: [], quick: [] };
  main.korvanel.onStoreChanged((store) => heard.main.push(store.notes.length));
  quick.korvanel.onStoreChanged((store) => heard.quick.push(store.notes.length));
  await quick.korvanel.createNote({ body: 'from the quick window' });
  assert.deepEqual(heard.main, [], 'it arrives with the event, not at once');
  await world.settle();
  assert.deepEqual(heard, { main: [2], quick: [2] });
  assert.equal(main.internal('getStore')().notes[0].body, 'from the quick window');
  await main.korvanel.updateNote(main.internal('getStore')().notes[0].id, { body: 'edited in main' });
  await world.settle();
  assert.deepEqual(heard, { main: [2, 2], quick: [2, 2] });
  assert.equal(quick.internal('getStore')().notes[0].body, 'edited in main');
});

test('saves of both windows at once both stand', async () => {
  const world = createWorld({ protectedStore: documentText({ notes: [note('a'), note('b')] }) });
  const main = await world.openPage('main');
  const quick = await world.openPage('quick');
  save(main, () => undefined);
  await world.settle();
  // Neither has heard of the other's save when it makes its own.
  await main.korvanel.updateNote('a', { body: 'main edit' });
  await quick.korvanel.createNote({ body: 'quick note' });
  await world.settle();
  for (const page of [main, quick]) {
    const store = page.internal('getStore')();
    assert.deepEqual(plain(store.notes.map((item) => item.body)), ['quick note', 'main edit', 'body b'], page.label);
    assert.equal(Object.keys(store.notePendingSync).length, 2, page.label);
  }
  assert.deepEqual(hostDoc(world).notes.map((item) => item.body), ['quick note', 'main edit', 'body b']);
});

test('every save counts above every document the page has seen', async () => {
  const world = createWorld({ protectedStore: documentText({ saveCounter: 41 }) });
  const page = await world.openPage();
  assert.equal(save(page, () => undefined).saveCounter, 42);
  assert.equal(save(page, (store) => { store.saveCounter = 3; }).saveCounter, 43);
  const other = await world.openPage('other');
  await world.settle();
  assert.equal(save(other, () => undefined).saveCounter, 44);
});

test('sign-in tokens never stand in local storage, and both windows see the session', async () => {
  const world = createWorld();
  const main = await world.openPage('main');
  const quick = await world.openPage('quick');
  save(main, (store) => { store.auth = session(); });
  await world.settle();
  assert.equal(quick.internal('getStore')().auth.accessToken, ACCESS);
  assert.equal(world.storage.entries.size, 0);
  const restarted = await world.openPage('after a restart');
  assert.equal(restarted.internal('getStore')().auth.refreshToken, REFRESH);
});

test('a whole text written by another caller is taken whole', async () => {
  const world = createWorld();
  const page = await world.openPage();
  save(page, () => undefined);
  await world.settle();
  await world.host.invoke(page, 'write_app_store', { raw: documentText({ theme: 'light', notes: [note('z')] }) });
  await world.settle();
  assert.deepEqual(plain(page.internal('getStore')().notes.map((item) => item.id)), ['z']);
  save(page, (store) => { store.theme = 'dark'; });
  assert.equal(writes(world).at(-1).parts.base, undefined, 'the host holds no parts of this page now');
});

test('a whole text that arrives while this page\'s save is unanswered keeps the page\'s change on top of it', async () => {
  const world = createWorld({ protectedStore: documentText({ notes: [note('a')] }) });
  const page = await world.openPage();
  save(page, () => undefined);
  await world.settle();
  const held = [];
  world.host.handle('write_app_store', (args) => new Promise((resolve, reject) => held.push(() => {
    try {
      resolve(world.host.store.write(args));
    } catch (error) {
      reject(error);
    }
  })));
  await page.korvanel.createNote({ body: 'typed just now' });
  // Another caller replaces the whole text before the host has answered the page's save.
  world.host.store.write({ raw: documentText({ notes: [note('a'), note('z')] }) });
  await world.settle();
  while (held.length) {
    held.shift()();
    await world.settle();
  }
  const bodies = (notes) => notes.map((item) => item.body).sort();
  assert.deepEqual(plain(bodies(page.internal('getStore')().notes)), ['body a', 'body z', 'typed just now']);
  assert.deepEqual(bodies(hostDoc(world).notes), ['body a', 'body z', 'typed just now']);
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
