// Generated titles, search and formatting, note versions and their restore, final deletion and the
// clearing of the archive, and outside links, against a scripted service.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createWorld, plain } from './harness.mjs';

const BASE = 'https://api.korvanel.app';
const PENDING_TITLE = 'Заголовок на подходе...';
const SESSION = { accessToken: 'tok', refreshToken: 'ref', expiresAt: null, user: {}, expired: false, authError: '' };
const json = (status, record) => ({ status, body: record === undefined ? '' : JSON.stringify(record) });
const IMAGE_A = '11111111-1111-4111-8111-111111111111';
const IMAGE_B = '22222222-2222-4222-8222-222222222222';

function note(id, fields = {}) {
  return Object.assign({
    id,
    title: `title ${id}`,
    body: `body ${id}`,
    tags: ['t'],
    tasks: [],
    imageIds: [],
    createdAt: '2026-03-01T10:00:00.000Z',
    updatedAt: '2026-03-01T10:00:00.000Z',
    serverRevision: 0,
  }, fields);
}

// A page whose store holds `fields`, and a scripted service: replies queued per "METHOD /path" (values
// or functions of the arguments; a thrown text fails the command), else 404.
async function device({ signedIn = true, fields = {} } = {}) {
  const world = createWorld();
  const page = await world.openPage();
  const store = page.internal('getStore')();
  Object.assign(store, signedIn ? { auth: Object.assign({}, SESSION) } : { auth: null }, fields);
  page.internal('saveStore')(store);
  const replies = {};
  const log = [];
  const queue = (key, ...list) => {
    replies[key] = (replies[key] || []).concat(list);
  };
  world.host.handle('http_request', (args) => {
    const url = new URL(args.url);
    const key = `${args.method} ${url.pathname}`;
    log.push({ key, url: args.url, headers: args.headers, body: args.body });
    const queued = replies[key];
    if (queued && queued.length) {
      const reply = queued.shift();
      return typeof reply === 'function' ? reply(args) : reply;
    }
    if (key === 'POST /v1/auth/refresh') return json(200, { access_token: 'tok-2', refresh_token: 'ref-2', user: {} });
    return json(404, { error: 'not_found' });
  });
  world.host.handle('stream_events', () => new Promise(() => {}));
  return { world, page, korvanel: page.korvanel, queue, log, store: () => page.internal('getStore')() };
}

const failsWith = (text) => (error) => {
  assert.equal(typeof error === 'string' ? error : error.message, text);
  return true;
};

const noteIn = (store, id) => store.notes.find((item) => item.id === id);

test('a generated title replaces the placeholder, marks the note pending and schedules a sync', async () => {
  const fields = {
    notes: [note('n1', { title: PENDING_TITLE, body: '**Купить** молоко\n- [ ] хлеб', serverRevision: 4, baseRevision: 2 })],
    notePendingSync: {},
    aiEnabled: false,
  };
  const { world, page, queue, log, store } = await device({ fields });
  const sync = page.spyInternal('scheduleSync');
  const listened = [];
  page.korvanel.onStoreChanged((saved) => listened.push(noteIn(saved, 'n1').title));
  queue('POST /v1/ai/title', json(200, { title: '  Покупки  ' }));
  await world.clock.advance(60000);
  await page.internal('generateMissingTitle')('n1');
  assert.deepEqual(log.map((entry) => entry.key), ['POST /v1/ai/title']);
  assert.deepEqual(JSON.parse(log[0].body), { body: 'Купить молоко\nхлеб' });
  assert.deepEqual(log[0].headers, [
    { name: 'Content-Type', value: 'application/json' },
    { name: 'Authorization', value: 'Bearer tok' },
  ]);
  const saved = noteIn(store(), 'n1');
  assert.equal(saved.title, 'Покупки');
  assert.equal(saved.baseRevision, 4);
  assert.equal(saved.updatedAt, new Date(world.clock.now()).toISOString());
  assert.equal(store().notePendingSync.n1, true);
  assert.deepEqual(sync, [[250]]);
  assert.deepEqual(listened, ['Покупки']);
});

test('a generated title is dropped when the note changed meanwhile or the answer is of no use', async () => {
  const cases = [
    { label: 'typed title wins', reply: json(200, { title: 'Сервер' }), typed: 'Мой заголовок', title: 'Мой заголовок' },
    { label: 'placeholder answer', reply: json(200, { title: ` ${PENDING_TITLE} ` }), title: PENDING_TITLE },
    { label: 'empty answer', reply: json(200, { title: '   ' }), title: PENDING_TITLE },
    { label: 'no title', reply: json(200, {}), title: PENDING_TITLE },
    { label: 'service failure', reply: json(500, { error: 'down' }), title: PENDING_TITLE },
    { label: 'not JSON', reply: { status: 200, body: '<html>' }, title: PENDING_TITLE },
    { label: 'JSON null', reply: { status: 200, body: 'null' }, title: PENDING_TITLE },
    { label: 'command failure', reply: () => {
      throw 'connection refused';
    }, title: PENDING_TITLE },
    { label: 'note removed', reply: json(200, { title: 'Сервер' }), removed: true, title: undefined },
  ];
  for (const item of cases) {
    const fields = { notes: [note('n1', { title: PENDING_TITLE }), note('n2')], notePendingSync: {} };
    const { page, queue, store } = await device({ fields });
    const save = page.internal('saveStore');
    queue('POST /v1/ai/title', (args) => {
      const current = store();
      if (item.typed) {
        current.notes = current.notes.map((entry) => (entry.id === 'n1' ? Object.assign({}, entry, { title: item.typed }) : entry));
      }
      if (item.removed) current.notes = current.notes.filter((entry) => entry.id !== 'n1');
      save(current);
      return typeof item.reply === 'function' ? item.reply(args) : item.reply;
    });
    const sync = page.spyInternal('scheduleSync');
    const saves = page.spyInternal('saveStore');
    assert.equal(await page.internal('generateMissingTitle')('n1'), undefined, item.label);
    assert.equal(noteIn(store(), 'n1')?.title, item.title, item.label);
    assert.deepEqual(saves, [], item.label);
    assert.deepEqual(sync, [], item.label);
  }
});

test('no title is asked for without a sign-in, a placeholder, a preview text or the note', async () => {
  const cases = [
    { label: 'signed out', signedIn: false, notes: [note('n1', { title: PENDING_TITLE })] },
    { label: 'a real title', notes: [note('n1', { title: 'Готово' })] },
    { label: 'only an image', notes: [note('n1', { title: PENDING_TITLE, body: `![](korvanel-image:${IMAGE_A})` })] },
    { label: 'only a placeholder line', notes: [note('n1', { title: PENDING_TITLE, body: 'пиши тут...' })] },
    { label: 'unknown note', notes: [note('n2', { title: PENDING_TITLE })] },
  ];
  for (const item of cases) {
    const { page, log } = await device({ signedIn: item.signedIn !== false, fields: { notes: item.notes } });
    await page.internal('generateMissingTitle')('n1');
    assert.deepEqual(log, [], item.label);
  }
});

test('createNote and updateNote start the generation for a signed-in untitled note', async () => {
  const { world, korvanel, queue, store } = await device({ fields: { notes: [] } });
  queue('POST /v1/ai/title', json(200, { title: 'Первая' }), json(200, { title: 'Вторая' }));
  const created = plain(await korvanel.createNote({ body: 'о чём-то' }));
  const id = created.selectedNoteId;
  assert.equal(noteIn(created, id).title, PENDING_TITLE);
  await world.settle();
  assert.equal(noteIn(store(), id).title, 'Первая');
  await korvanel.updateNote(id, { title: '', body: 'другое' });
  await world.settle();
  assert.equal(noteIn(store(), id).title, 'Вторая');
});

test('search and formatting need the switch and a sign-in', async () => {
  const gates = [
    { aiEnabled: false, signedIn: true },
    { aiEnabled: true, signedIn: false },
    { aiEnabled: false, signedIn: false },
    { aiEnabled: 'true', signedIn: true },
  ];
  for (const gate of gates) {
    const { korvanel, log } = await device({ signedIn: gate.signedIn, fields: { aiEnabled: gate.aiEnabled } });
    await assert.rejects(korvanel.aiSearch({ query: 'q', notes: [] }), failsWith('Enable AI and sign in with Google.'));
    await assert.rejects(korvanel.formatNoteText({ text: 'текст' }), failsWith('Включи ИИ и войди через Google.'));
    assert.deepEqual(log, [], JSON.stringify(gate));
  }
});

test('aiSearch sends its request unchanged and hands on the reply', async () => {
  const { korvanel, queue, log } = await device({ fields: { aiEnabled: true } });
  const request = { query: 'молоко', notes: [{ id: 'n1', title: 'a', body: 'b', spaceName: '', tags: [], createdAt: 'x' }] };
  queue('POST /v1/ai/search', json(200, { results: [] }));
  assert.deepEqual(plain(await korvanel.aiSearch(request)), { results: [] });
  assert.equal(log[0].body, JSON.stringify(request));
  assert.equal(log[0].url, `${BASE}/v1/ai/search`);

  queue('POST /v1/ai/search', json(401, {}), json(200, { results: [{ id: 'n1', reason: 'r' }] }));
  assert.deepEqual(plain(await korvanel.aiSearch(request)).results, [{ id: 'n1', reason: 'r' }]);
  assert.deepEqual(log.slice(1).map((entry) => entry.key), ['POST /v1/ai/search', 'POST /v1/auth/refresh', 'POST /v1/ai/search']);
  assert.equal(log.at(-1).headers[1].value, 'Bearer tok-2');

  for (const [reply, text] of [[json(502, { message: 'busy' }), 'busy'], [json(500), 'AI search failed.']]) {
    queue('POST /v1/ai/search', reply);
    await assert.rejects(korvanel.aiSearch(request), failsWith(text));
  }
});

test('formatNoteText sends the trimmed text and gives the reply; nothing is saved', async () => {
  const { page, korvanel, queue, log } = await device({ fields: { aiEnabled: true } });
  for (const request of [{ text: '  \n ' }, {}, undefined, { text: null }]) {
    await assert.rejects(korvanel.formatNoteText(request), failsWith('Нет текста для форматирования.'));
  }
  assert.deepEqual(log, []);
  const saves = page.spyInternal('saveStore');
  queue('POST /v1/voice/format', json(200, { formatted_text: '**a**', title: 'T' }));
  assert.deepEqual(plain(await korvanel.formatNoteText({ text: '  a  ' })), { formatted_text: '**a**', title: 'T' });
  assert.equal(log[0].body, '{"text":"a"}');
  assert.deepEqual(saves, []);
  for (const [reply, text] of [[json(422, { error: 'too_long' }), 'too_long'], [json(500, 'x'), 'Не удалось отформатировать заметку.']]) {
    queue('POST /v1/voice/format', reply);
    await assert.rejects(korvanel.formatNoteText({ text: 'a' }), failsWith(text));
  }
});

test('getNoteVersions: local answers, the request, the reply unchanged', async () => {
  const inside = await device();
  assert.deepEqual(plain(await inside.korvanel.getNoteVersions('   ')), { enabled: true, history_days: 0, versions: [] });
  assert.deepEqual(inside.log, []);
  const reply = { enabled: true, history_days: 30, versions: [{ id: 'v2', snapshot: { title: 'a' }, client_updated_at: 'x' }], extra: 1 };
  inside.queue('GET /v1/notes/a%20b/versions', json(200, reply));
  assert.deepEqual(plain(await inside.korvanel.getNoteVersions(' a b ')), reply);
  assert.equal(inside.log[0].url, `${BASE}/v1/notes/a%20b/versions`);
  inside.queue('GET /v1/notes/n1/versions', json(500));
  await assert.rejects(inside.korvanel.getNoteVersions('n1'), failsWith('Не удалось загрузить историю версий.'));

  const out = await device({ signedIn: false });
  assert.deepEqual(plain(await out.korvanel.getNoteVersions('n1')), { enabled: false, history_days: 0, versions: [] });
  assert.deepEqual(out.log, []);
});

test('restoreNoteVersion takes the snapshot\'s fields of the right kind and keeps the rest', async () => {
  const original = note('n1', {
    title: 'Старый',
    body: `текст ![](korvanel-image:${IMAGE_A})`,
    imageIds: [IMAGE_A],
    tags: ['a'],
    tasks: [{ id: 't1', text: 'старая задача' }],
    serverRevision: 7,
    baseRevision: 3,
  });
  const cases = [
    {
      label: 'whole snapshot',
      snapshot: { title: 'Новый', body: `другой ![](korvanel-image:${IMAGE_B})`, tags: ['b', 'c'], tasks: [{ id: 't2', text: 'новая' }] },
      expect: { title: 'Новый', body: `другой ![](korvanel-image:${IMAGE_B})`, imageIds: [IMAGE_B], tags: ['b', 'c'], tasks: ['новая'] },
    },
    {
      label: 'no tags, no tasks',
      snapshot: { title: 'Новый', body: 'только текст' },
      expect: { title: 'Новый', body: 'только текст', imageIds: [], tags: ['a'], tasks: ['старая задача'] },
    },
    {
      label: 'body not a text',
      snapshot: { body: 42, title: null, tags: 'x', tasks: {} },
      expect: { title: 'Старый', body: original.body, imageIds: [IMAGE_A], tags: ['a'], tasks: ['старая задача'] },
    },
    {
      label: 'empty lists and an empty title',
      snapshot: { title: '', tags: [], tasks: [] },
      expect: { title: '', body: original.body, imageIds: [IMAGE_A], tags: [], tasks: [] },
    },
    { label: 'no snapshot', snapshot: undefined, expect: { title: 'Старый', body: original.body, imageIds: [IMAGE_A], tags: ['a'], tasks: ['старая задача'] } },
  ];
  for (const item of cases) {
    const { world, page, korvanel, log, store } = await device({ fields: { notes: [original, note('n2')], notePendingSync: {} } });
    const sync = page.spyInternal('scheduleSync');
    await world.clock.advance(1000);
    const result = plain(await korvanel.restoreNoteVersion('n1', item.snapshot));
    const restored = noteIn(result, 'n1');
    const { tasks, ...fields } = item.expect;
    for (const [key, value] of Object.entries(fields)) assert.deepEqual(restored[key], value, `${item.label}: ${key}`);
    assert.deepEqual(restored.tasks.map((task) => task.text), tasks, item.label);
    assert.equal(restored.baseRevision, 7, item.label);
    assert.equal(restored.serverRevision, 7, item.label);
    assert.equal(restored.updatedAt, new Date(world.clock.now()).toISOString(), item.label);
    assert.deepEqual(plain(store().notePendingSync), { n1: true }, item.label);
    assert.deepEqual(plain(noteIn(result, 'n2')), plain(noteIn(plain(store()), 'n2')), item.label);
    assert.deepEqual(sync, [[350]], item.label);
    assert.deepEqual(log, [], item.label);
  }

  const { page, korvanel } = await device({ fields: { notes: [original] } });
  const saves = page.spyInternal('saveStore');
  const unchanged = plain(await korvanel.restoreNoteVersion('  ', { title: 'x' }));
  assert.equal(noteIn(unchanged, 'n1').title, 'Старый');
  assert.deepEqual(saves, []);
});

test('deleteNotePermanent: 2xx and 404 delete, other replies keep the note', async () => {
  const fields = () => ({
    notes: [note('a', { deletedAt: '2026-03-01T11:00:00.000Z' }), note('b', { archived: true }), note('c')],
    selectedNoteId: 'a',
    notePendingSync: { a: true, c: true },
  });
  for (const reply of [json(204), json(200, {}), json(404, { error: 'not_found' })]) {
    const { korvanel, queue, log } = await device({ fields: fields() });
    queue('DELETE /v1/notes/a', reply);
    const saved = plain(await korvanel.deleteNotePermanent('a'));
    assert.deepEqual(saved.notes.map((item) => item.id), ['b', 'c']);
    assert.equal(saved.selectedNoteId, 'c');
    assert.deepEqual(saved.notePendingSync, { c: true });
    assert.equal(log[0].key, 'DELETE /v1/notes/a');
    assert.equal(log[0].body, null);
  }
  for (const [reply, text] of [[json(500, { error: 'broken' }), 'broken'], [json(409), 'Note delete failed.']]) {
    const { korvanel, queue, store } = await device({ fields: fields() });
    queue('DELETE /v1/notes/a', reply);
    await assert.rejects(korvanel.deleteNotePermanent('a'), failsWith(text));
    assert.ok(noteIn(store(), 'a'));
  }
  // Signed out the note goes locally only; with no live note left nothing is selected.
  const out = await device({ signedIn: false, fields: { notes: [note('a', { archived: true })], selectedNoteId: 'a' } });
  const saved = plain(await out.korvanel.deleteNotePermanent('a'));
  assert.deepEqual(saved.notes, []);
  assert.equal(saved.selectedNoteId, null);
  assert.deepEqual(out.log, []);
});

test('clearArchive deletes the archive on the service in store order, then here', async () => {
  const fields = {
    notes: [note('live'), note('x1', { archived: true }), note('x2', { deletedAt: '2026-03-02T09:00:00.000Z' }), note('x3', { archived: true })],
    selectedNoteId: 'x2',
  };
  const { page, korvanel, queue, log, store } = await device({ fields });
  queue('DELETE /v1/notes/x1', json(204));
  queue('DELETE /v1/notes/x2', json(404));
  // A note saved by the other page while the requests run is kept.
  queue('DELETE /v1/notes/x3', () => {
    const current = store();
    current.notes.push(note('new'));
    page.internal('saveStore')(current);
    return json(204);
  });
  const saved = plain(await korvanel.clearArchive());
  assert.deepEqual(log.map((entry) => entry.key), ['DELETE /v1/notes/x1', 'DELETE /v1/notes/x2', 'DELETE /v1/notes/x3']);
  assert.deepEqual(saved.notes.map((item) => item.id), ['live', 'new']);
  assert.equal(saved.selectedNoteId, 'live');
});

test('clearArchive stops at the first refused deletion before removing anything here', async () => {
  const fields = { notes: [note('x1', { archived: true }), note('x2', { archived: true }), note('x3', { archived: true })] };
  const failures = [
    [json(500, { message: 'maintenance' }), 'maintenance'],
    [json(403), 'Note delete failed.'],
    [() => {
      throw 'connection reset';
    }, 'connection reset'],
  ];
  for (const [reply, text] of failures) {
    const { page, korvanel, queue, log, store } = await device({ fields });
    const saves = page.spyInternal('saveStore');
    queue('DELETE /v1/notes/x1', json(204));
    queue('DELETE /v1/notes/x2', reply, reply);
    await assert.rejects(korvanel.clearArchive(), failsWith(text));
    assert.deepEqual(log.filter((entry) => entry.key.startsWith('DELETE')).map((entry) => entry.key),
      text === 'Note delete failed.'
        ? ['DELETE /v1/notes/x1', 'DELETE /v1/notes/x2', 'DELETE /v1/notes/x2']
        : ['DELETE /v1/notes/x1', 'DELETE /v1/notes/x2']);
    assert.deepEqual(saves.filter((args) => args[0].notes.length !== 3), []);
    assert.deepEqual(plain(store().notes.map((item) => item.id)), ['x1', 'x2', 'x3']);
  }
});

test('clearArchive with an empty archive sends nothing and saves the store unchanged', async () => {
  const { korvanel, log, store } = await device({ fields: { notes: [note('a'), note('b')], selectedNoteId: 'b' } });
  const before = plain(store());
  const saved = plain(await korvanel.clearArchive());
  assert.deepEqual(log, []);
  assert.deepEqual(saved.notes, before.notes);
  assert.equal(saved.selectedNoteId, 'b');
});

test('openExternalLink hands a trimmed address to the browser', async () => {
  const { world, korvanel } = await device();
  for (const blank of ['', '   ', undefined, null]) {
    await assert.rejects(korvanel.openExternalLink(blank), failsWith('Link URL is empty.'));
  }
  assert.deepEqual(world.host.callsOf('open_url'), []);
  assert.equal(await korvanel.openExternalLink('  https://example.org/a b  '), undefined);
  assert.deepEqual(world.host.callsOf('open_url'), [{ url: 'https://example.org/a b' }]);
  world.host.handle('open_url', () => {
    throw 'failed to open browser';
  });
  await assert.rejects(korvanel.openExternalLink('mailto:a@b'), (error) => error === 'failed to open browser');
});

// Two pages on one store and one scripted service; the quick page may die the moment it asks to close.
async function quickCaptureWorld({ quickDiesOnClose }) {
  const world = createWorld();
  const main = await world.openPage('main');
  const store = main.internal('getStore')();
  store.auth = Object.assign({}, SESSION);
  main.internal('saveStore')(store);
  let titles = 0;
  let waiting = 0;  // title answers whose real timer has not fired yet
  world.host.handle('http_request', (args, page) => {
    const url = new URL(args.url);
    if (url.pathname === '/v1/ai/title') {
      titles += 1;
      waiting += 1;
      const title = `Generated ${titles}`;
      // A page that has gone never hears back.
      return new Promise((resolve) => setTimeout(resolve, 10)).then(() => {
        waiting -= 1;
        return page.closed ? new Promise(() => {}) : json(200, { title });
      });
    }
    if (url.pathname === '/v1/sync/pull') return json(200, { changes: [], next_cursor: 'c', has_more: false });
    return json(200, {});
  });
  world.host.handle('stream_events', () => new Promise(() => {}));
  const quick = await world.openPage('quick');
  if (quickDiesOnClose) world.host.handle('close_quick_window', (args, page) => { setTimeout(() => page.close(), 0); return null; });
  await quick.korvanel.getStore();
  const pushed = () => world.host.callsOf('http_request').filter((args) => args.url.endsWith('/v1/sync/push'))
    .flatMap((args) => JSON.parse(args.body).notes.map((record) => record.title));
  // The title service answers on a real timer: rounds of real waits and fake time until no answer is on its way
  // and three rounds in a row change nothing, so a loaded machine only makes the test slower, never wrong.
  const settle = async () => {
    let last = '';
    for (let round = 0, quiet = 0; round < 600 && (quiet < 3 || waiting > 0); round += 1) {
      await new Promise((resolve) => setTimeout(resolve, 30));
      await world.settle();
      await world.clock.advance(5000);
      await world.settle();
      const now = JSON.stringify([titles, world.host.callsOf('http_request').length, main.internal('getStore')().notes.map((n) => n.title)]);
      quiet = now === last ? quiet + 1 : 0;
      last = now;
    }
  };
  return { world, main, quick, pushed, settle, titles: () => titles };
}

test('a quick capture gets its generated title and its push even when the quick page dies on closing', async () => {
  for (const quickDiesOnClose of [true, false]) {
    const { world, main, quick, pushed, settle, titles } = await quickCaptureWorld({ quickDiesOnClose });
    const other = await world.openPage('other');
    await quick.korvanel.saveQuickCapture({ body: 'Buy milk tomorrow' });
    // More saves while the main page's request runs ask for no second title.
    for (const theme of ['light', 'dark']) {
      const next = other.internal('getStore')();
      next.theme = theme;
      other.internal('saveStore')(next);
    }
    other.close();
    await settle();
    const store = plain(main.internal('getStore')());
    const name = `quick page dies on closing: ${quickDiesOnClose}`;
    assert.equal(store.notes.length, 2, name);
    assert.match(store.notes[0].title, /^Generated \d$/, name);
    assert.deepEqual(store.notePendingSync, {}, name);
    assert.ok(pushed().includes(store.notes[0].title), name);
    // The main page asks once for the note its quick page left untitled, unless the quick page's own answer
    // (when it lives on) reached the store first; which one comes first is the machine's timing.
    if (quickDiesOnClose) assert.equal(titles(), 2, name);
    else assert.ok(titles() === 1 || titles() === 2, `${name}: ${titles()} title requests`);
  }
});

test('a save of the other page that only carries the same pending marks along arms no sync', async () => {
  const { world, main, quick } = await quickCaptureWorld({ quickDiesOnClose: false });
  const store = quick.internal('getStore')();
  store.notes[0] = Object.assign({}, store.notes[0], { serverRevision: 0 });
  store.notePendingSync = { [store.notes[0].id]: true };
  quick.internal('saveStore')(store);
  await world.settle();
  assert.equal(world.clock.pending().filter((timer) => timer.page === 'main').length > 0, true);
  await main.internal('syncNow')().catch(() => {});
  const again = quick.internal('getStore')();
  again.theme = again.theme === 'light' ? 'dark' : 'light';
  quick.internal('saveStore')(again, { notify: false });
  await world.settle();
  assert.deepEqual(world.clock.pending().filter((timer) => timer.page === 'main' && timer.delay === 900), []);
});

test('the other page\'s saves ask for each missing title once per change of its note, and arm one sync each at most', async () => {
  const notes = Array.from({ length: 20 }, (_, index) => note(`p${index}`, { title: PENDING_TITLE, serverRevision: 3 }));
  const { world, page, log } = await device({ fields: { notes, notePendingSync: { p0: true } } });
  // The title service is down: every attempt fails.
  const other = await world.openPage('other');
  const syncs = page.spyInternal('scheduleSync');
  const titleRequests = () => log.filter((entry) => entry.key === 'POST /v1/ai/title').length;
  for (const theme of ['light', 'dark', 'light', 'dark', 'light']) {
    const store = other.internal('getStore')();
    store.theme = theme;
    other.internal('saveStore')(store);
    await world.settle();
  }
  assert.equal(titleRequests(), 20, 'one attempt per note');
  assert.equal(syncs.length, 1, 'the same pending notes arm one sync');
  // A change of one note is a new chance for that note alone.
  // Stored records are shared and frozen: a change is a new record, as every operation of the page makes it.
  const store = other.internal('getStore')();
  store.notes = store.notes.map((entry, index) =>
    (index === 5 ? { ...entry, body: 'changed body', updatedAt: '2026-03-02T09:00:00.000Z' } : entry));
  other.internal('saveStore')(store);
  await world.settle();
  assert.equal(titleRequests(), 21);
  assert.ok(syncs.length <= 2);
});
