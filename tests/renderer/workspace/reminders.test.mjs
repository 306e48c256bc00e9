// The reminders panel: order, creation and "done" with a frozen clock, in a time zone whose clocks change
// (Europe/Berlin, around the last Sundays of March and October 2026). Run from any zone, this file runs
// itself again under TZ=Europe/Berlin.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { test, beforeEach } from 'node:test';

const ZONE = 'Europe/Berlin';

if (process.env.TZ !== ZONE) {
  test(`the reminder cases pass in ${ZONE}`, () => {
    // A runner's own child reports to it in another form; this one is a runner of its own.
    const { NODE_TEST_CONTEXT, ...env } = process.env;
    const run = spawnSync(process.execPath, ['--test', fileURLToPath(import.meta.url)], {
      env: { ...env, TZ: ZONE },
      encoding: 'utf8',
    });
    assert.equal(run.status, 0, run.stdout + run.stderr);
    assert.match(run.stdout, /^# pass [1-9]/m, 'the cases ran');
  });
} else {
  await berlinCases();
}

async function berlinCases() {
  const { page, fakeClock, installKorvanel } = await import('./support/workspace.mjs');
  const { state } = await import('../../../src/renderer/workspace/state.js');
  const { setupRoots } = await import('../../../src/renderer/workspace/dom.js');
  const reminders = await import('../../../src/renderer/workspace/panels/reminders.js');
  const { parseBodyBlocks, parseRichText } = await import('../../../src/renderer/body/index.js');
  const { allReminders, localDueTime, createTextReminder, markReminderDone, openSelectedNoteReminder, renderRemindersPanel, renderReminderRow } = reminders;

  const at = (iso) => Date.parse(iso);
  const toastText = () => page.elements.get('toast')?.textContent ?? '';
  const note = (id, tasks, extra = {}) => ({ id, title: id, body: '', spaceId: 'uncategorized', archived: false, deletedAt: null, tasks, ...extra });
  const task = (id, dueAt, extra = {}) => ({ id, text: id, dueAt, done: false, source: 'manual', createdAt: '2026-01-01T00:00:00.000Z', updatedAt: '2026-01-02T00:00:00.000Z', ...extra });

  let calls;
  let store;
  // A page interface that keeps one store and answers it, as the bridge does.
  function installStore(initial) {
    store = structuredClone(initial);
    calls = installKorvanel({
      updateNote: async (id, patch) => {
        store = { ...store, notes: store.notes.map((n) => (n.id === id ? { ...n, ...patch } : n)) };
        return structuredClone(store);
      },
      createNote: async (payload) => {
        const created = note(`new-${store.notes.length}`, payload.tasks, { title: payload.title, body: payload.body, spaceId: payload.spaceId });
        store = { ...store, notes: [created, ...store.notes], selectedNoteId: created.id };
        return structuredClone(store);
      },
      selectNote: async (id) => {
        store = { ...store, selectedNoteId: id };
        return structuredClone(store);
      },
    });
    state.store = structuredClone(store);
  }

  beforeEach(() => {
    page.reset();
    setupRoots(document);
    fakeClock.install();
    Object.assign(state, { remindersOpen: true, reminderText: '', reminderDate: '', reminderTime: '', reminderNoteId: '', filter: 'all' });
  });

  test('date and time fields are read as local wall-clock time, also on the days the clocks change', () => {
    const cases = [
      // date, time, the UTC time it is
      ['2026-03-28', '09:00', '2026-03-28T08:00:00.000Z'], // the day before: winter time
      ['2026-03-29', '01:30', '2026-03-29T00:30:00.000Z'], // change day, before the change
      ['2026-03-29', '03:30', '2026-03-29T01:30:00.000Z'], // change day, after it
      ['2026-03-29', '09:00', '2026-03-29T07:00:00.000Z'], // not an hour off from midnight + 9 h
      ['2026-03-29', '02:30', '2026-03-29T01:30:00.000Z'], // inside the gap: moved on by the hour skipped
      ['2026-10-24', '09:00', '2026-10-24T07:00:00.000Z'], // summer time
      ['2026-10-25', '02:30', '2026-10-25T00:30:00.000Z'], // the repeated hour: its first pass
      ['2026-10-25', '03:30', '2026-10-25T02:30:00.000Z'],
      ['2026-10-25', '23:59', '2026-10-25T22:59:00.000Z'],
      ['2026-10-26', '00:00', '2026-10-25T23:00:00.000Z'],
      ['2026-10-25', '12:00:30', '2026-10-25T11:00:30.000Z'],
    ];
    for (const [date, time, expected] of cases) assert.equal(localDueTime(date, time)?.toISOString(), expected, `${date} ${time}`);
    for (const [date, time] of [['2026-02-31', '09:00'], ['2026-13-01', '09:00'], ['2026-03-29', '24:00'], ['2026-03-29', '09:60'], ['', '09:00'], ['2026-03-29', ''], ['29.03.2026', '09:00'], ['2026-03-29', '9']]) {
      assert.equal(localDueTime(date, time), null, `${date} ${time}`);
    }
  });

  test('the panel lists the coming reminders of live notes, earliest first, across the change of the clocks', () => {
    fakeClock.time = at('2026-03-28T12:00:00.000Z');
    installStore({
      selectedNoteId: 'a',
      notes: [
        note('a', [task('tomorrow-9', '2026-03-29T07:00:00.000Z'), task('done', '2026-03-28T20:00:00.000Z', { done: true }), task('past', '2026-03-28T11:00:00.000Z')]),
        note('b', [task('today-18', '2026-03-28T17:00:00.000Z'), task('early-tomorrow', '2026-03-29T00:30:00.000Z', { text: '' })]),
        note('archived', [task('archived', '2026-03-28T13:00:00.000Z')], { archived: true }),
        note('deleted', [task('deleted', '2026-03-28T13:00:00.000Z')], { deletedAt: '2026-03-28T10:00:00.000Z' }),
      ],
    });
    assert.deepEqual(allReminders().map((entry) => entry.task.id), ['today-18', 'early-tomorrow', 'tomorrow-9']);
    const html = renderRemindersPanel();
    assert.deepEqual([...html.matchAll(/<time[^>]*>([^<]*)<\/time>/g)].map((m) => m[1]), ['28 мар., 18:00', '29 мар., 01:30', '29 мар., 09:00']);
    assert.match(html, /<strong>Напоминание<\/strong><span>b<\/span>/, 'a task without text');
    assert.match(html, /Все задачи с датой из заметок/);
    assert.match(html, /id="reminder-text" class="settings-input" type="text" maxlength="160"/);
    // Once their time has passed they leave the list.
    fakeClock.time = at('2026-03-29T08:00:00.000Z');
    const empty = renderRemindersPanel();
    assert.equal(empty.match(/нет активных напоминаний/gi)?.length, 1, 'the empty list says so once');
    assert.match(empty, /<div class="empty-state compact">Нет активных напоминаний\.<\/div>/);
    state.remindersOpen = false;
    assert.equal(renderRemindersPanel(), '');
  });

  test('a row escapes its texts', () => {
    const row = renderReminderRow({ note: note('"x"', [], { title: '<img src=x onerror=alert(1)>' }), task: task('t"1', '2026-03-29T07:00:00.000Z', { text: '<b>жирно</b>' }) });
    assert.doesNotMatch(row, /<img|<b>/);
    assert.match(row, /data-open-reminder-note="&quot;x&quot;"/);
    assert.match(row, /data-task-id="t&quot;1"/);
  });

  test('a free reminder becomes a note of its own, with its markup characters kept as typed; the selection stays', async () => {
    fakeClock.time = at('2026-10-24T10:00:00.000Z');
    fakeClock.randomValue = 0.5;
    installStore({ selectedNoteId: 'a', notes: [note('a', [])] });
    const typed = '  [[kv:b]]позвонить[[/kv:b]] - [ ] маме ![](korvanel-image:x)  ';
    Object.assign(state, { reminderText: typed, reminderDate: '2026-10-25', reminderTime: '09:00' });
    let prevented = false;
    await createTextReminder({ preventDefault: () => { prevented = true; } });
    assert.equal(prevented, true);
    const created = calls.find(([name]) => name === 'createNote')[1];
    const text = typed.trim();
    assert.equal(created.title, text);
    assert.equal(created.spaceId, 'uncategorized');
    assert.equal(created.allowEmpty, true);
    const blocks = parseBodyBlocks(created.body);
    assert.deepEqual(blocks.map((block) => block.type), ['text'], 'no checklist, image or markup read from the text');
    assert.equal(parseRichText(blocks[0].value).plainText, text, 'the text reads back as typed');
    assert.deepEqual(parseRichText(blocks[0].value).spans, []);
    assert.deepEqual(created.tasks, [{
      id: `task-${at('2026-10-24T10:00:00.000Z').toString(36)}-iiiii`, text, dueAt: '2026-10-25T08:00:00.000Z', done: false,
      source: 'manual', createdAt: '2026-10-24T10:00:00.000Z', updatedAt: '2026-10-24T10:00:00.000Z',
    }]);
    assert.equal(state.store.selectedNoteId, 'a', 'the previously selected note is selected again');
    assert.deepEqual([state.remindersOpen, state.reminderText, state.reminderDate, state.reminderTime], [true, '', '', '']);
    assert.equal(toastText(), 'Напоминание добавлено.');
  });

  test('a reminder for a note joins its tasks and closes the panel; missing fields only ask again', async () => {
    fakeClock.time = at('2026-03-28T12:00:00.000Z');
    const kept = task('kept', '2026-04-01T07:00:00.000Z', { source: 'ai' });
    installStore({ selectedNoteId: 'b', notes: [note('a', [kept]), note('b', [])] });
    for (const [text, date, time] of [['текст', '', '09:00'], ['текст', '2026-03-29', ''], ['   ', '2026-03-29', '09:00'], ['текст', '2026-02-30', '09:00']]) {
      Object.assign(state, { reminderNoteId: 'a', reminderText: text, reminderDate: date, reminderTime: time });
      await createTextReminder({ preventDefault() {} });
      assert.equal(toastText(), 'Укажи текст и время.');
      assert.deepEqual([state.reminderText, state.reminderDate, state.reminderTime, state.remindersOpen], [text, date, time, true], 'the fields keep their values');
    }
    assert.equal(calls.filter(([name]) => name === 'updateNote' || name === 'createNote').length, 0);

    Object.assign(state, { reminderNoteId: 'a', reminderText: 'Созвон', reminderDate: '2026-03-29', reminderTime: '10:15' });
    await createTextReminder({ preventDefault() {} });
    const [, id, patch] = calls.find(([name]) => name === 'updateNote');
    assert.equal(id, 'a');
    assert.deepEqual(patch.tasks[0], kept);
    assert.equal(patch.tasks[1].dueAt, '2026-03-29T08:15:00.000Z');
    assert.deepEqual([state.remindersOpen, state.reminderNoteId, state.reminderText], [false, '', '']);
    assert.equal(toastText(), 'Напоминание добавлено.');
  });

  test('a reminder for a note that has gone meanwhile becomes a note of its own', async () => {
    installStore({ selectedNoteId: 'b', notes: [note('b', [])] });
    Object.assign(state, { reminderNoteId: 'gone', reminderText: 'x', reminderDate: '2026-03-29', reminderTime: '10:00' });
    await createTextReminder({ preventDefault() {} });
    assert.equal(calls.filter(([name]) => name === 'createNote').length, 1);
    assert.equal(state.remindersOpen, true);
  });

  test('"done" marks that task only; every other field of every task stays as stored', async () => {
    const other = task('other', '2026-04-01T07:00:00.000Z', { source: 'ai', extra: 1 });
    installStore({ selectedNoteId: 'a', notes: [note('a', [task('t', '2026-03-29T07:00:00.000Z'), other])] });
    await markReminderDone('a', 't');
    const [, , patch] = calls.find(([name]) => name === 'updateNote');
    assert.deepEqual(patch.tasks, [{ ...task('t', '2026-03-29T07:00:00.000Z'), done: true }, other]);
    await markReminderDone('missing', 't');
    assert.equal(calls.filter(([name]) => name === 'updateNote').length, 1);
  });

  test('opening for the selected note starts the text from its title, else its text, else "Напоминание"', () => {
    const cases = [
      [{ title: '  Купить хлеб ', body: 'x' }, 'Купить хлеб'],
      [{ title: '  ', body: '[[kv:b]]Позвонить[[/kv:b]]\nвторая' }, 'Позвонить\nвторая'],
      [{ title: '', body: '' }, 'Напоминание'],
    ];
    for (const [fields, expected] of cases) {
      installStore({ selectedNoteId: 'a', notes: [note('a', [], fields)] });
      Object.assign(state, { remindersOpen: false, reminderDate: '2026-03-29', reminderTime: '09:00' });
      openSelectedNoteReminder();
      assert.deepEqual([state.remindersOpen, state.reminderNoteId, state.reminderText, state.reminderDate], [true, 'a', expected, '2026-03-29']);
    }
  });
}
