// The PIN lock (salted hashes, the older Base64 form, reset) and the reminder notifications.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import { createWorld, plain, START_TIME, VERSION } from './harness.mjs';

const STORE_KEY = 'korvanel-tauri-store';
const NOW = new Date(START_TIME).toISOString();
const DAY = 86400000;
const IMAGE = '0f8fad5b-d9cb-469f-a165-70867728950e';
const FILE = 'a3bb189e-8bf9-3888-9912-ace4e6543002';

function sha256Hex(text) {
  return crypto.createHash('sha256').update(text, 'utf8').digest('hex');
}

async function pageWith(fields = {}, options = {}) {
  const doc = Object.assign({ clientVersion: VERSION }, fields);
  const world = createWorld(Object.assign({ localStorage: { [STORE_KEY]: JSON.stringify(doc) } }, options));
  const page = await world.openPage();
  return { world, page, k: page.korvanel };
}

function due(ms) {
  return new Date(START_TIME + ms).toISOString();
}

function reminderNote(id, tasks, fields = {}) {
  return Object.assign({ id, title: `Note ${id}`, body: 'body', createdAt: NOW, updatedAt: NOW, tasks }, fields);
}

test('setPin accepts exactly four ASCII digits', async (t) => {
  const cases = [
    ['12a4', false], ['123', false], ['12345', false], ['', false], [undefined, false], ['١٢٣٤', false], [' 123', false],
    [1234, false], [['1', '2', '3', '4'], false], [{ toString: () => '1234' }, false],
    ['0000', true], ['9876', true],
  ];
  for (const [pin, accepted] of cases) {
    await t.test(JSON.stringify(pin), async () => {
      const { world, k } = await pageWith();
      const before = world.host.protectedText;
      if (!accepted) {
        await assert.rejects(k.setPin(pin), { message: 'PIN must be 4 digits.' });
        assert.equal(world.host.protectedText, before);
        return;
      }
      const store = plain(await k.setPin(pin));
      assert.deepEqual(Object.keys(store.security), ['pinHash', 'pinSalt', 'pinEnabled', 'pinSetupCompleted']);
      assert.match(store.security.pinSalt, /^[0-9a-f-]{36}$/);
      assert.equal(store.security.pinHash, sha256Hex(`${store.security.pinSalt}:${pin}`));
      assert.deepEqual([store.security.pinEnabled, store.security.pinSetupCompleted], [true, true]);
    });
  }
});

test('setting the same PIN twice gives two different hashes', async () => {
  const { k } = await pageWith();
  const first = (await k.setPin('1234')).security;
  const second = (await k.setPin('1234')).security;
  assert.notEqual(first.pinSalt, second.pinSalt);
  assert.notEqual(first.pinHash, second.pinHash);
});

test('verifyPin', async (t) => {
  const salt = 'c0ffee00-0000-4000-8000-000000000000';
  const cases = [
    ['no PIN set: any input unlocks', {}, ['', '0000', undefined], true],
    ['the current hash', { pinHash: sha256Hex(`${salt}:2468`), pinSalt: salt }, ['2468'], true],
    ['a wrong PIN', { pinHash: sha256Hex(`${salt}:2468`), pinSalt: salt }, ['2469', '', '24680'], false],
    ['the older Base64 form unlocks with its PIN', { pinHash: Buffer.from(`${salt}:1357`).toString('base64'), pinSalt: salt }, ['1357'], true],
    ['the older Base64 form refuses another PIN', { pinHash: Buffer.from(`${salt}:1357`).toString('base64'), pinSalt: salt }, ['1358'], false],
    ['a PIN that is not text is refused', { pinHash: sha256Hex(`${salt}:2468`), pinSalt: salt }, [2468, ['2468']], false],
    // Without a salt no PIN is on, whichever form the stored hash has: any input unlocks.
    ['a stored hash without a salt', { pinHash: sha256Hex(':2468'), pinSalt: '' }, ['2468', '0000', ''], true],
    ['an older Base64 hash without a salt', { pinHash: Buffer.from(':2468').toString('base64') }, ['1111'], true],
  ];
  for (const [name, security, pins, expected] of cases) {
    await t.test(name, async () => {
      const { k } = await pageWith({ security });
      for (const pin of pins) assert.equal(await k.verifyPin(pin), expected, `pin ${pin}`);
    });
  }
});

test('clearPin switches the PIN off and completes the setup step', async () => {
  const { k } = await pageWith();
  await k.setPin('1234');
  const store = plain(await k.clearPin());
  assert.deepEqual(store.security, { pinHash: '', pinSalt: '', pinEnabled: false, pinSetupCompleted: true });
  assert.equal(await k.verifyPin('9999'), true);
});

test('resetPin leaves a new store and removes the cached blobs of the old notes', async () => {
  const notes = [
    reminderNote('a', [], { body: `![](korvanel-image:${IMAGE})\n[Отчёт](korvanel-file:${FILE})`, imageIds: [IMAGE] }),
    reminderNote('b', [], { body: `again [Отчёт](korvanel-file:${FILE})`, imageIds: ['legacy-id'] }),
  ];
  const { world, k } = await pageWith({ notes, theme: 'light', auth: { accessToken: 'x' }, security: { pinHash: 'h', pinSalt: 's', pinSetupCompleted: true } });
  world.host.handle('delete_local_blob', (args) => {
    if (args.id === 'legacy-id') throw 'invalid local blob id';
    return null;
  });
  const seen = [];
  k.onStoreChanged((store) => seen.push(store.notes.length));
  const store = plain(await k.resetPin());
  const expected = plain(world.pages[0].internal('normalizeStore')(null));
  expected.saveCounter = store.saveCounter;
  assert.deepEqual(store, expected);
  assert.equal(store.security.pinSetupCompleted, false);
  assert.equal(JSON.parse(world.host.protectedText).notes[0].id, 'welcome');
  assert.deepEqual(world.host.callsOf('delete_local_blob'), [
    { kind: 'image-full', id: IMAGE }, { kind: 'image-thumb', id: IMAGE },
    { kind: 'image-full', id: 'legacy-id' }, { kind: 'image-thumb', id: 'legacy-id' },
    { kind: 'file', id: FILE },
  ]);
  assert.deepEqual(seen, [1]);
});

test('which reminders are armed', async (t) => {
  const cases = [
    ['due in 6 days is armed', [reminderNote('a', [{ id: 't', text: 'x', dueAt: due(6 * DAY) }])], [6 * DAY]],
    ['due in 8 days is not', [reminderNote('a', [{ id: 't', text: 'x', dueAt: due(8 * DAY) }])], []],
    ['exactly 7 days ahead is armed', [reminderNote('a', [{ id: 't', text: 'x', dueAt: due(7 * DAY) }])], [7 * DAY]],
    ['a past due time is not armed', [reminderNote('a', [{ id: 't', text: 'x', dueAt: due(-1) }])], []],
    ['a done task is never armed', [reminderNote('a', [{ id: 't', text: 'x', dueAt: due(1000), done: true }])], []],
    ['a task of an archived note is never armed', [reminderNote('a', [{ id: 't', text: 'x', dueAt: due(1000) }], { archived: true })], []],
    ['a task of a deleted note is never armed', [reminderNote('a', [{ id: 't', text: 'x', dueAt: due(1000) }], { deletedAt: NOW })], []],
    ['a task without a due time is no reminder', [reminderNote('a', [{ id: 't', text: 'x' }])], []],
    ['in the order of notes and tasks', [
      reminderNote('a', [{ id: 't1', text: 'x', dueAt: due(3000) }, { id: 't2', text: 'y', dueAt: due(1000) }]),
      reminderNote('b', [{ id: 't3', text: 'z', dueAt: due(2000) }]),
    ], [1000, 2000, 3000]],
  ];
  for (const [name, notes, delays] of cases) {
    await t.test(name, async () => {
      const { world, k } = await pageWith({ notes });
      await k.getStore();
      assert.deepEqual(world.clock.pending().map((timer) => timer.delay), delays);
      assert.equal(plain(world.pages[0].internal('reminderTimers').size), delays.length);
    });
  }
});

test('a reminder 8 days ahead is armed by a re-arm within its last 7 days', async () => {
  const { world, k } = await pageWith({ notes: [reminderNote('a', [{ id: 't', text: 'x', dueAt: due(8 * DAY) }])] });
  await k.getStore();
  assert.deepEqual(world.clock.pending(), []);
  await world.clock.advance(DAY + 1000);
  await k.selectNote('a');
  assert.deepEqual(world.clock.pending().map((timer) => timer.delay), [7 * DAY - 1000]);
});

test('a fired reminder notifies, marks its task done and its note pending, and schedules a sync', async () => {
  const notes = [
    reminderNote('a', [{ id: 't', text: 'Позвонить', dueAt: due(5000) }], { title: '', body: '**Call** mom\nlater', serverRevision: 4, baseRevision: 2 }),
  ];
  const { world, page, k } = await pageWith({ notes });
  const syncs = page.spyInternal('scheduleSync');
  await k.getStore();
  await world.clock.advance(5000);
  assert.deepEqual(world.notifications, [{ page: 'main', title: 'Позвонить', body: 'Call mom', tag: `a:t:${due(5000)}` }]);
  const store = plain(page.internal('getStore')());
  assert.equal(store.notes[0].tasks[0].done, true);
  assert.deepEqual(store.notePendingSync, { a: true });
  assert.deepEqual([store.notes[0].baseRevision, store.notes[0].updatedAt], [4, due(5000)]);
  assert.deepEqual(syncs, [[500]]);
  assert.deepEqual(world.clock.pending(), []);
});

test('notification permission', async (t) => {
  const cases = [
    ['granted: shown', { notificationPermission: 'granted' }, true],
    ['denied: nothing shown, the task stays open', { notificationPermission: 'denied' }, false],
    ['undecided, the user grants', { notificationPermission: 'default', notificationAnswer: 'granted' }, true],
    ['undecided, the user refuses', { notificationPermission: 'default', notificationAnswer: 'denied' }, false],
    ['no notification support', { notifications: false }, false],
  ];
  for (const [name, options, shown] of cases) {
    await t.test(name, async () => {
      const { world, page, k } = await pageWith({ notes: [reminderNote('a', [{ id: 't', text: 'x', dueAt: due(100) }])] }, options);
      await k.getStore();
      await world.clock.advance(100);
      assert.equal(world.notifications.length, shown ? 1 : 0);
      assert.equal(page.internal('getStore')().notes[0].tasks[0].done, shown);
    });
  }
});

test('a reminder whose task is gone when it fires saves nothing', async () => {
  const { world, page, k } = await pageWith({ notes: [reminderNote('a', [{ id: 't', text: 'x', dueAt: due(100) }])] });
  await k.getStore();
  // The task goes from the page's document without the timers hearing of it.
  const doc = page.internal('getStore')();
  doc.notes[0] = Object.assign({}, doc.notes[0], { tasks: [] });
  page.replaceInternal('doc', page.internal('normalizedDocument')(doc));
  const writes = world.host.callsOf('write_app_store').length;
  await world.clock.advance(100);
  assert.equal(world.notifications.length, 1, 'the timer keeps the task as it was armed');
  assert.equal(world.host.callsOf('write_app_store').length, writes);
  assert.deepEqual(plain(page.internal('getStore')().notePendingSync), {});
});

test('a changed reminder never fires in its old form', async () => {
  const { world, page, k } = await pageWith({ notes: [reminderNote('a', [{ id: 't', text: 'x', dueAt: due(100) }])] });
  await k.getStore();
  const store = page.internal('getStore')();
  store.notes[0] = Object.assign({}, store.notes[0], {
    tasks: [Object.assign({}, store.notes[0].tasks[0], { dueAt: due(5000) })],
  });
  page.internal('saveStore')(store);
  await world.clock.advance(1000);
  assert.equal(world.notifications.length, 0);
  await world.clock.advance(4000);
  assert.deepEqual(world.notifications.map((item) => item.tag), [`a:t:${due(5000)}`]);
});

test('both windows arm one reminder; whichever fires shows it under the shared tag and saves it done', async () => {
  const world = createWorld({ localStorage: { [STORE_KEY]: JSON.stringify({ clientVersion: VERSION, notes: [reminderNote('a', [{ id: 't', text: 'x', dueAt: due(100) }])] }) } });
  const main = await world.openPage('main');
  const quick = await world.openPage('quick');
  await main.korvanel.getStore();
  await quick.korvanel.getStore();
  assert.deepEqual(world.clock.pending().map((timer) => timer.page), ['main', 'quick']);
  await world.clock.advance(100);
  assert.ok(world.notifications.length >= 1);
  assert.deepEqual([...new Set(world.notifications.map((item) => item.tag))], [`a:t:${due(100)}`]);
  assert.equal(main.internal('getStore')().notes[0].tasks[0].done, true);
  assert.equal(quick.internal('getStore')().notes[0].tasks[0].done, true);
  assert.deepEqual(world.clock.pending(), []);
});
