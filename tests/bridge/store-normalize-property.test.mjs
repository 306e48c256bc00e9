// The store normalisation over any JSON: the result is a valid store, and normalising it again changes nothing.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fc from 'fast-check';
import { createWorld, plain } from './harness.mjs';

const page = await createWorld().openPage();
const normalizeStore = (value) => plain(page.internal('normalizeStore')(value));
const STORE_KEYS = [
  'version', 'theme', 'apiBaseUrl', 'googleClientId', 'authChoiceCompleted', 'auth', 'clientVersion',
  'storageUsage', 'syncCursor', 'lastSyncAt', 'settingsUpdatedAt', 'remoteSettingsUpdatedAt',
  'settingsDirty', 'settingsPending', 'notePendingSync', 'spaceDeletedAt', 'aiEnabled', 'security',
  'reminderNotifications', 'quickShortcut', 'spaces', 'notes', 'selectedNoteId',
];

const json = (value) => JSON.parse(JSON.stringify(value));
const anyValue = fc.jsonValue({ maxDepth: 3 });
const text = fc.oneof(fc.string({ maxLength: 8 }), fc.constantFrom(' a ', 'uncategorized', 'ideas', 'work', ''));
const field = fc.oneof(anyValue, text, fc.constantFrom(null, true, 0, -1, 1e21, '2024-01-02T03:04:05.000Z', 'not a date'));
// Records shaped like the store's own, with any value in any field, so that every rule is reached.
const space = fc.record({ id: text, name: text, accent: field, icon: field, parentId: text }, { requiredKeys: [] });
const task = fc.record({ id: field, text: field, dueAt: field, done: field, source: field, createdAt: field }, { requiredKeys: [] });
const note = fc.record({
  id: text, title: field, body: field, tags: fc.oneof(field, fc.array(field, { maxLength: 4 })), spaceId: text,
  suggestedSpaceId: field, suggestions: field, tasks: fc.oneof(field, fc.array(task, { maxLength: 3 })),
  archived: field, important: field, pinned: field, imageIds: field, deletedAt: field, serverRevision: field,
  baseRevision: field, createdAt: field, updatedAt: field,
}, { requiredKeys: [] });
const NOTE_KEYS = new Set([
  'id', 'title', 'body', 'tags', 'spaceId', 'suggestedSpaceId', 'suggestionReason', 'suggestions', 'tasks',
  'archived', 'important', 'pinned', 'imageIds', 'deletedAt', 'serverRevision', 'baseRevision', 'createdAt',
  'updatedAt', 'tasksWithoutText',
]);
const TASK_KEYS = new Set(['id', 'text', 'dueAt', 'done', 'source', 'createdAt', 'updatedAt']);
const otherKeys = (known) => fc.dictionary(fc.string({ maxLength: 6 }).filter((key) => !known.has(key)), anyValue, { maxKeys: 3 });
const laterTask = fc.tuple(task, otherKeys(TASK_KEYS)).map(([fields, other]) => json(Object.assign({}, other, fields)));
const laterNote = fc.tuple(note, otherKeys(NOTE_KEYS), fc.array(laterTask, { maxLength: 3 }))
  .map(([fields, other, tasks]) => json(Object.assign({}, other, fields, { tasks })));

const storeLike = fc.record({
  version: field, theme: fc.oneof(field, fc.constant('light')), apiBaseUrl: field, clientVersion: field,
  auth: field, settingsPending: field, notePendingSync: fc.oneof(field, fc.array(text)),
  spaceDeletedAt: fc.oneof(field, fc.dictionary(text, field)), security: field, quickShortcut: field,
  spaces: fc.oneof(field, fc.array(fc.oneof(space, field), { maxLength: 5 })),
  notes: fc.oneof(field, fc.array(fc.oneof(note, laterNote, field), { maxLength: 5 })),
  selectedNoteId: fc.oneof(field, text), storageUsage: field, settingsDirty: field, aiEnabled: field,
}, { requiredKeys: [] });
const anyStore = fc.oneof(anyValue, storeLike, fc.tuple(storeLike, fc.dictionary(fc.string(), anyValue))
  .map(([store, extra]) => Object.assign({}, extra, store)));

function assertValidStore(store) {
  const keys = Object.keys(store);
  for (const key of STORE_KEYS) {
    assert.ok(keys.includes(key), `missing ${key}`);
  }
  assert.ok(store.theme === 'light' || store.theme === 'dark');
  assert.ok(Array.isArray(store.spaces) && Array.isArray(store.notes));
  const spaceIds = store.spaces.map((space) => space.id);
  assert.equal(new Set(spaceIds).size, spaceIds.length, 'category identifiers repeat');
  for (const space of store.spaces) {
    for (const key of ['id', 'name', 'accent', 'icon', 'parentId']) assert.equal(typeof space[key], 'string');
    assert.ok(space.id !== '' && space.name !== '');
  }
  for (const item of store.notes) {
    assert.ok(item !== null && typeof item === 'object' && !Array.isArray(item));
    assert.equal(typeof item.id, 'string');
    assert.notEqual(item.id, '');
    // "uncategorized" stands even when the list leaves it out.
    assert.ok(spaceIds.includes(item.spaceId) || item.spaceId === 'uncategorized', `note in a missing category ${item.spaceId}`);
    assert.equal(typeof item.body, 'string');
    assert.ok(Array.isArray(item.tags) && Array.isArray(item.tasks) && Array.isArray(item.imageIds));
    for (const flag of ['archived', 'important', 'pinned']) assert.equal(typeof item[flag], 'boolean');
  }
  assert.ok(store.selectedNoteId === null || store.notes.some((item) => item.id === store.selectedNoteId));
  assert.equal(typeof store.authChoiceCompleted, 'boolean');
  assert.equal(typeof store.settingsDirty, 'boolean');
}

test('any JSON normalises to a valid store, and a second normalisation changes nothing', () => {
  fc.assert(fc.property(anyStore, (input) => {
    const once = normalizeStore(json(input));
    assertValidStore(once);
    const twice = normalizeStore(json(once));
    assert.deepEqual(json(twice), json(once));
  }), { numRuns: 3000 });
});

// The keys a newer version wrote stay with their notes and tasks, as they were read; tasks without text stay too.
test('keys of notes and tasks that this version does not know survive normalisation, as do tasks without text', () => {
  fc.assert(fc.property(fc.array(laterNote, { maxLength: 4 }), (notes) => {
    const store = normalizeStore({ notes });
    assert.equal(store.notes.length, notes.length);
    notes.forEach((input, index) => {
      const output = store.notes[index];
      for (const key of Object.keys(input)) if (!NOTE_KEYS.has(key)) assert.deepEqual(output[key], input[key], key);
      const kept = [...output.tasks, ...(output.tasksWithoutText || [])];
      for (const given of input.tasks) {
        const others = Object.keys(given).filter((key) => !TASK_KEYS.has(key));
        assert.ok(kept.some((taskOut) => others.every((key) => JSON.stringify(taskOut[key]) === JSON.stringify(given[key]))),
          'a task lost what it held');
      }
    });
  }), { numRuns: 1000 });
});

test('inputs the property run found normalise to themselves', () => {
  const cases = [
    // A pending-settings value that is no record once became {} and then a record of four false flags.
    ['pending settings that are no record', { settingsPending: null }, (store) => assert.deepEqual(store.settingsPending,
      { spaces: false, spaceDeletedAt: false, aiEnabled: false, desktopTheme: false })],
    // The child of a deleted category kept its parent's identifier until the next normalisation.
    ['a child of a deleted category', {
      spaceDeletedAt: { work: '2024-01-01T00:00:00.000Z' },
      spaces: [{ id: 'a', name: 'A', parentId: 'work' }, { id: 'work', name: 'W' }],
    }, (store) => assert.deepEqual(store.spaces.map((space) => [space.id, space.parentId]), [['a', '']])],
  ];
  for (const [name, input, check] of cases) {
    const once = normalizeStore(input);
    check(once);
    assert.deepEqual(json(normalizeStore(json(once))), json(once), name);
  }
});
