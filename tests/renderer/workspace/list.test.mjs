import { test } from 'node:test';
import assert from 'node:assert/strict';
import { filteredNotes, selectedNote } from '../../../src/renderer/workspace/list/listing.js';
import { normalizeTag, visibleTags, allTags } from '../../../src/renderer/workspace/list/tags.js';
import { archiveExpiryText, archivedNotes, isInArchive } from '../../../src/renderer/workspace/list/archive.js';
import { noteListTitle } from '../../../src/renderer/workspace/list/notes.js';
import { NOTES, NOW, view } from './list-fixture.mjs';

const ids = (notes) => notes.map((note) => note.id);
const smart = (flags) => ({ important: false, images: false, tasks: false, reminders: false, overdue: false, ...flags });
const LIVE_ORDER = ['pinned-old', 'plan', 'report', 'photo', 'call', 'overdue', 'alias', 'same-time-a', 'same-time-b'];

const LISTINGS = [
  ['all notes: pinned first, newest creation next, equal times in store order', {}, LIVE_ORDER],
  ['a root category holds its subcategory', { filter: 'work' }, ['plan', 'report']],
  ['a subcategory alone', { filter: 'space-sub' }, ['report']],
  ['the archive holds expired notes too', { filter: 'archive' }, ['archived-fresh', 'archived-old']],
  ['query matches title, preview, tags and category name', { query: 'отчёт' }, ['plan', 'report']],
  ['е in the query finds ё in the notes', { query: 'отчет' }, ['plan', 'report']],
  ['ё and Ё in the query find е and ё in the notes', { query: 'ВСТРЁЧА' }, ['plan']],
  ['Ё in the query finds ё in the notes', { query: 'закреплЁнн' }, ['pinned-old']],
  ['query by category name', { query: 'идеи' }, ['photo']],
  ['query by tag text', { query: 'work plan' }, ['plan']],
  ['a two-word query is one substring', { query: 'встреча с' }, ['plan']],
  ['words apart do not match', { query: 'встреча отчёт' }, []],
  ['Cyrillic alias finds both spellings', { query: 'слак' }, ['call', 'alias']],
  ['Latin spelling finds only Latin text', { query: 'slack' }, ['call']],
  ['the query in the archive', { filter: 'archive', query: 'отчёт' }, ['archived-fresh']],
  ['date range, both bounds inclusive', { dateFrom: '06.03.2026', dateTo: '08.03.2026' }, ['report', 'photo', 'call']],
  ['partial date does not limit', { dateFrom: '06.03' }, LIVE_ORDER],
  ['date range with query', { query: 'отчёт', dateTo: '08.03.2026' }, ['report']],
  ['tag chosen in any spelling', { selectedTag: '#WORK plan' }, ['plan']],
  ['the hidden voice tag still filters', { selectedTag: 'voice' }, ['alias']],
  ['important chip', { smartFilters: smart({ important: true }) }, ['report']],
  ['images chip', { smartFilters: smart({ images: true }) }, ['photo']],
  ['reminders chip: only reminders still ahead', { smartFilters: smart({ reminders: true }) }, ['call']],
  ['chips and category together', { filter: 'work', smartFilters: smart({ important: true }) }, ['report']],
  ['generated result in force: service order, query ignored, dates kept',
    { query: 'звонки', aiSearchActive: true, aiSearchQuery: 'звонки', aiSearchResults: [{ id: 'call' }, { id: 'plan' }, { id: 'archived-fresh' }] },
    ['call', 'plan']],
  ['generated result ignores the category', { filter: 'ideas', query: 'q', aiSearchActive: true, aiSearchQuery: 'q', aiSearchResults: [{ id: 'plan' }] }, ['plan']],
  ['generated result in the archive lists nothing', { filter: 'archive', query: 'q', aiSearchActive: true, aiSearchQuery: 'q', aiSearchResults: [{ id: 'archived-fresh' }] }, []],
  ['generated result for another query is not in force', { query: 'позвонить', aiSearchActive: true, aiSearchQuery: 'звонки', aiSearchResults: [{ id: 'plan' }] }, ['call']],
  ['generated result with a date range', { query: 'q', dateFrom: '07.03.2026', aiSearchActive: true, aiSearchQuery: 'q', aiSearchResults: [{ id: 'call' }, { id: 'plan' }] }, ['plan']],
];

test('filteredNotes over one store', async (t) => {
  for (const [name, fields, expected] of LISTINGS) {
    await t.test(name, () => assert.deepEqual(ids(filteredNotes(view(fields), NOW)), expected));
  }
});

test('filteredNotes computes a listing once per change of its inputs', () => {
  const state = view({ query: 'отчёт' });
  const first = filteredNotes(state, NOW);
  assert.equal(filteredNotes(state, NOW), first);
  state.query = 'план';
  assert.notEqual(filteredNotes(state, NOW), first);
  state.store = { ...state.store, notes: [...NOTES] };
  assert.deepEqual(ids(filteredNotes(state, NOW)), ['plan']);
});

test('editing a note does not move it; a pinned note of last year leads', () => {
  const edited = NOTES.map((note) => (note.id === 'same-time-b' ? { ...note, body: 'новое', updatedAt: '2026-03-10T11:00:00Z' } : note));
  assert.deepEqual(ids(filteredNotes(view({ store: { notes: edited, spaces: [] } }), NOW)), LIVE_ORDER);
});

test('a listing follows each answer of the page interface: a fresh list of the same notes, an edit, a move', () => {
  const state = view();
  const first = filteredNotes(state, NOW);
  // Each answer holds a fresh notes list and fresh copies of the categories around the same notes.
  state.store = { ...state.store, notes: [...state.store.notes], spaces: structuredClone(state.store.spaces) };
  assert.equal(filteredNotes(state, NOW), first);
  // An edit replaces the note: the listing holds the new one, in the old place.
  const edit = (changes) => state.store.notes.map((note) => (note.id === 'call' ? { ...note, ...changes } : note));
  state.store = { ...state.store, notes: edit({ title: 'Перезвонить', updatedAt: '2026-03-10T11:00:00Z' }) };
  const edited = filteredNotes(state, NOW);
  assert.deepEqual(ids(edited), LIVE_ORDER);
  assert.equal(edited.find((note) => note.id === 'call').title, 'Перезвонить');
  // A pin, a new creation time or a renamed category changes the order or the matches.
  state.store = { ...state.store, notes: edit({ pinned: true }) };
  assert.deepEqual(ids(filteredNotes(state, NOW)), ['call', ...LIVE_ORDER.filter((id) => id !== 'call')]);
  state.store = { ...state.store, notes: edit({ pinned: false, createdAt: '2026-01-01T10:00:00Z' }) };
  assert.deepEqual(ids(filteredNotes(state, NOW)).at(-1), 'call');
  state.query = 'мысли';
  assert.deepEqual(ids(filteredNotes(state, NOW)), []);
  state.store = { ...state.store, spaces: state.store.spaces.map((space) => (space.id === 'ideas' ? { ...space, name: 'Мысли' } : space)) };
  assert.deepEqual(ids(filteredNotes(state, NOW)), ['photo']);
});

test('a query typed on, letter by letter, and taken back lists what the whole query lists', () => {
  const state = view();
  const typed = (text) => {
    for (let length = 1; length <= text.length; length += 1) {
      state.query = text.slice(0, length);
      filteredNotes(state, NOW);
    }
    return ids(filteredNotes(state, NOW));
  };
  assert.deepEqual(typed('слак'), ['call', 'alias']);
  assert.deepEqual(typed('slack'), ['call']);
  assert.deepEqual(typed('отчёт'), ['plan', 'report']);
  // Taken back to "о": the listing of a fresh look (a date bound that limits nothing makes it one).
  state.query = 'о';
  const fresh = ids(filteredNotes(view({ query: 'о', dateFrom: '01.01.2000' }), NOW));
  assert.ok(fresh.length > 2);
  assert.deepEqual(ids(filteredNotes(state, NOW)), fresh);
  assert.deepEqual(typed('встреча отчёт'), []);
});

test('selectedNote: the selected note while listed, else the first listed', () => {
  assert.equal(selectedNote(view(), NOW).id, 'plan');
  assert.equal(selectedNote(view({ filter: 'ideas' }), NOW).id, 'photo');
  assert.equal(selectedNote(view({ query: 'ничего такого' }), NOW), null);
});

test('normalizeTag', async (t) => {
  const cases = [
    ['  #Work Plan  ', 'work-plan'],
    ['##Тег', 'тег'],
    ['a  b!!c', 'a-b-c'],
    ['--x--', 'x'],
    ['snake_case-ok', 'snake_case-ok'],
    ['!!!', ''],
    ['Ünïcode日本', 'ünïcode日本'],
    ['щ'.repeat(40), 'щ'.repeat(32)],
    [null, ''],
  ];
  for (const [input, expected] of cases) await t.test(JSON.stringify(input), () => assert.equal(normalizeTag(input), expected));
});

test('visibleTags drops voice and repeats; allTags sorts the live tags in Russian order', () => {
  assert.deepEqual(visibleTags({ tags: ['Б', 'voice', '#б', 'а'] }), ['б', 'а']);
  assert.deepEqual(allTags(NOTES, isInArchive), ['звонки', 'voice', 'work-plan']);
});

test('archive expiry texts with an injected clock', async (t) => {
  const hours = (n) => new Date(NOW - n * 3600 * 1000).toISOString();
  const cases = [
    ['deleted 36 hours ago', { deletedAt: hours(36) }, 'Удалится через 6 д.'],
    ['deleted 6 days 20 hours ago', { deletedAt: hours(6 * 24 + 20) }, 'Удалится через 4 ч.'],
    ['under an hour left', { deletedAt: hours(7 * 24 - 0.25) }, 'Удалится через 1 ч.'],
    ['retention over', { deletedAt: hours(8 * 24) }, 'Удалится при очистке'],
    ['without deletedAt: from the update time', { updatedAt: hours(24) }, 'Удалится через 6 д.'],
    ['without either time: from now', {}, 'Удалится через 7 д.'],
    ['an unreadable time', { deletedAt: 'вчера' }, 'Удалится через 7 дн.'],
  ];
  for (const [name, fields, expected] of cases) await t.test(name, () => assert.equal(archiveExpiryText(fields, NOW), expected));
});

test('archivedNotes leaves out expired notes', () => {
  assert.deepEqual(ids(archivedNotes(NOTES, NOW)), ['archived-fresh']);
});

test('noteListTitle', async (t) => {
  const cases = [
    ['the trimmed title', { title: '  Заголовок ' }, 'Заголовок'],
    ['a title that is an image marker', { title: '![](korvanel-image:x)' }, 'Изображение'],
    ['first preview line', { title: '', body: '\n\nпервая\nвторая' }, 'первая'],
    ['image only', { title: '', body: '', imageIds: ['11111111-2222-4333-8444-555555555555'] }, 'Изображение'],
    ['nothing', { title: '', body: '' }, 'Без названия'],
  ];
  for (const [name, fields, expected] of cases) await t.test(name, () => assert.equal(noteListTitle({ id: name, ...fields }), expected));
});
