// The app store document: defaults, key order, every normalisation rule and the archive retention.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createWorld, plain, START_TIME, VERSION } from './harness.mjs';

const NOW = new Date(START_TIME).toISOString();
const UUID = '0f8fad5b-d9cb-469f-a165-70867728950e';

const STORE_KEYS = [
  'version', 'theme', 'apiBaseUrl', 'googleClientId', 'authChoiceCompleted', 'auth', 'clientVersion',
  'storageUsage', 'syncCursor', 'lastSyncAt', 'settingsUpdatedAt', 'remoteSettingsUpdatedAt',
  'settingsDirty', 'settingsPending', 'notePendingSync', 'spaceDeletedAt', 'aiEnabled', 'security',
  'reminderNotifications', 'quickShortcut', 'spaces', 'notes', 'selectedNoteId',
];
const NOTE_KEYS = [
  'id', 'title', 'body', 'tags', 'spaceId', 'suggestedSpaceId', 'suggestionReason', 'suggestions', 'tasks',
  'archived', 'important', 'pinned', 'imageIds', 'deletedAt', 'serverRevision', 'baseRevision', 'createdAt',
  'updatedAt',
];
const TASK_KEYS = ['id', 'text', 'dueAt', 'done', 'source', 'createdAt', 'updatedAt'];
const SPACE_KEYS = ['id', 'name', 'accent', 'icon', 'parentId'];
const DEFAULT_SPACES = [
  { id: 'uncategorized', name: 'Без категории', accent: '#9b9b92', icon: 'folder', parentId: '' },
  { id: 'ideas', name: 'Идеи', accent: '#d6b164', icon: 'bulb', parentId: '' },
  { id: 'work', name: 'Работа', accent: '#4d78e8', icon: 'briefcase', parentId: '' },
];

const page = await createWorld().openPage();
const fn = (name) => (...args) => plain(page.internal(name)(...args));
const normalizeStore = fn('normalizeStore');
const normalizeNote = fn('normalizeNote');
const normalizeTask = fn('normalizeTask');
const sanitizeSpaces = fn('sanitizeSpaces');

function note(fields) {
  return Object.assign({ id: 'n1', title: 't', body: 'b', spaceId: 'uncategorized', createdAt: NOW, updatedAt: NOW }, fields);
}

test('a new store holds the table defaults in order, not yet normalised', () => {
  const store = plain(page.internal('createInitialStore')());
  assert.deepEqual(Object.keys(store), STORE_KEYS);
  assert.equal(store.version, 2);
  assert.equal(store.theme, 'dark');
  assert.equal(store.apiBaseUrl, 'https://api.korvanel.app');
  assert.equal(store.clientVersion, VERSION);
  assert.deepEqual(store.settingsPending, {});
  assert.equal(store.quickShortcut, 'Ctrl+Alt+N');
  assert.deepEqual(store.spaces, DEFAULT_SPACES.map(({ parentId, ...space }) => space));
  assert.equal(store.selectedNoteId, 'welcome');
  assert.deepEqual(store.notes, [{
    id: 'welcome',
    title: 'Добро пожаловать в KORVANEL',
    body: 'Легкий блокнот для заметок, идей и быстрой синхронизации.',
    tags: ['старт'],
    spaceId: 'uncategorized',
    suggestedSpaceId: null,
    suggestionReason: '',
    suggestions: { spaceId: '', important: null, tasks: [], reason: '', hidden: true },
    tasks: [],
    archived: false,
    important: false,
    pinned: false,
    imageIds: [],
    deletedAt: null,
    createdAt: NOW,
    updatedAt: NOW,
  }]);
});

test('normalising null gives a normalised new store with the canonical key orders', () => {
  const store = normalizeStore(null);
  assert.deepEqual(Object.keys(store), [...STORE_KEYS, 'saveCounter']);
  assert.equal(store.theme, 'dark');
  assert.deepEqual(store.spaces, DEFAULT_SPACES);
  assert.equal(store.selectedNoteId, 'welcome');
  assert.deepEqual(store.settingsPending, { spaces: false, spaceDeletedAt: false, aiEnabled: false, desktopTheme: false });
  assert.deepEqual(store.security, { pinHash: '', pinSalt: '', pinEnabled: false, pinSetupCompleted: false });
  assert.deepEqual(Object.keys(store.notes[0]), NOTE_KEYS);
  assert.equal(store.notes[0].serverRevision, 0);
  assert.equal(store.notes[0].baseRevision, 0);
  assert.equal(store.saveCounter, 0);
});

test('other keys stay after the table keys, and the input is never changed', () => {
  const input = { extra: { a: 1 }, theme: 'light', lastFullPullAt: 'x', clientVersion: VERSION, notes: [note({})] };
  const before = JSON.stringify(input);
  const store = normalizeStore(input);
  assert.equal(JSON.stringify(input), before);
  assert.deepEqual(Object.keys(store), [...STORE_KEYS, 'lastFullPullAt', 'saveCounter', 'extra']);
  assert.deepEqual(store.extra, { a: 1 });
  assert.equal(store.lastFullPullAt, 'x');
});

test('a notes value that is no list gives no notes and is told, without reaching the saved text', async (t) => {
  const cases = [
    ['a record', { notes: { n1: note({}) } }, true],
    ['a text', { notes: '[]' }, true],
    ['null', { notes: null }, true],
    ['a list', { notes: [note({})] }, false],
    ['no notes key', {}, false],
    ['no document', null, false],
  ];
  for (const [name, input, told] of cases) {
    await t.test(name, () => {
      const store = page.internal('normalizeStore')(input);
      assert.equal(store[page.internal('NOTES_NOT_A_LIST')] === true, told);
      assert.equal(page.internal('hasNotesNotAList')(input), told);
      assert.ok(!JSON.stringify(store).includes('notesNotAList'));
      if (told) assert.deepEqual(plain(store.notes), []);
    });
  }
});

test('store-level rules', async (t) => {
  const cases = [
    ['no notes key: the welcome note, selected', {}, (s) => {
      assert.deepEqual(s.notes.map((n) => n.id), ['welcome']);
      assert.equal(s.selectedNoteId, 'welcome');
    }],
    ['empty notes: empty list, nothing selected', { notes: [] }, (s) => {
      assert.deepEqual(s.notes, []);
      assert.equal(s.selectedNoteId, null);
    }],
    ['notes not a list become []', { notes: 'x' }, (s) => assert.deepEqual(s.notes, [])],
    ['list elements that are no record are dropped', { notes: [null, 'x', 3, [note({})], note({ id: 'kept' })] }, (s) => {
      assert.deepEqual(s.notes.map((n) => n.id), ['kept']);
    }],
    ['empty spaces stay empty; every note goes to uncategorized', { spaces: [], notes: [note({ spaceId: 'work' })] }, (s) => {
      assert.deepEqual(s.spaces, []);
      assert.equal(s.notes[0].spaceId, 'uncategorized');
    }],
    ['spaces not a list give the built-in ones', { spaces: { a: 1 } }, (s) => assert.deepEqual(s.spaces, DEFAULT_SPACES)],
    ['a note in an unknown category moves to uncategorized', { notes: [note({ spaceId: 'gone' })] }, (s) => {
      assert.equal(s.notes[0].spaceId, 'uncategorized');
    }],
    ['light stays light', { theme: 'light' }, (s) => assert.equal(s.theme, 'light')],
    ['any other theme becomes dark', { theme: 'LIGHT' }, (s) => assert.equal(s.theme, 'dark')],
    ['trailing slashes leave the base address', { apiBaseUrl: 'https://api.korvanel.app///' }, (s) => {
      assert.equal(s.apiBaseUrl, 'https://api.korvanel.app');
    }],
    ['a base address of slashes only is the built-in one', { apiBaseUrl: '///' }, (s) => {
      assert.equal(s.apiBaseUrl, 'https://api.korvanel.app');
    }],
    ['an empty base address is the built-in one', { apiBaseUrl: '' }, (s) => assert.equal(s.apiBaseUrl, 'https://api.korvanel.app')],
    ['an older client version empties the cursor and the last full pull', {
      clientVersion: '0.1.100', syncCursor: 'c1', lastFullPullAt: NOW, lastSyncAt: NOW,
    }, (s) => {
      assert.equal(s.clientVersion, VERSION);
      assert.equal(s.syncCursor, '');
      assert.equal(s.lastFullPullAt, '');
      assert.equal(s.lastSyncAt, NOW);
    }],
    ['the same client version keeps the cursor', { clientVersion: VERSION, syncCursor: 'c1' }, (s) => {
      assert.equal(s.syncCursor, 'c1');
    }],
    ['pinEnabled is recomputed: true with an empty salt is false', {
      security: { pinHash: 'abc', pinSalt: '', pinEnabled: true, pinSetupCompleted: 'yes' },
    }, (s) => assert.deepEqual(s.security, { pinHash: 'abc', pinSalt: '', pinEnabled: false, pinSetupCompleted: false })],
    ['pinEnabled with both hash and salt', { security: { pinHash: 'h', pinSalt: 's', pinSetupCompleted: true } }, (s) => {
      assert.deepEqual(s.security, { pinHash: 'h', pinSalt: 's', pinEnabled: true, pinSetupCompleted: true });
    }],
    ['a blank shortcut is the default one', { quickShortcut: '  ' }, (s) => assert.equal(s.quickShortcut, 'Ctrl+Alt+N')],
    ['a shortcut is trimmed, not validated', { quickShortcut: ' Ctrl+Nope ' }, (s) => assert.equal(s.quickShortcut, 'Ctrl+Nope')],
    ['booleans are true only when exactly true', {
      authChoiceCompleted: 'true', aiEnabled: 1, settingsDirty: true,
    }, (s) => {
      assert.equal(s.authChoiceCompleted, false);
      assert.equal(s.aiEnabled, false);
      assert.equal(s.settingsDirty, true);
    }],
    ['false-like auth and storage usage become null', { auth: '', storageUsage: 0 }, (s) => {
      assert.equal(s.auth, null);
      assert.equal(s.storageUsage, null);
    }],
    ['a session object stays as it is', { auth: { accessToken: 'a', refreshToken: 'r', user: { id: 1 } } }, (s) => {
      assert.deepEqual(s.auth, { accessToken: 'a', refreshToken: 'r', user: { id: 1 } });
    }],
    ['pending settings: a list becomes no flag set', { settingsPending: [true] }, (s) => assert.deepEqual(s.settingsPending,
      { spaces: false, spaceDeletedAt: false, aiEnabled: false, desktopTheme: false })],
    ['pending settings: an object becomes the four flags', { settingsPending: { spaces: true, aiEnabled: 'yes', x: true } }, (s) => {
      assert.deepEqual(s.settingsPending, { spaces: true, spaceDeletedAt: false, aiEnabled: false, desktopTheme: false });
    }],
    ['pending notes keep trimmed keys whose value is exactly true', {
      notePendingSync: { ' a ': true, b: 'true', '  ': true, c: false, __proto__x: true },
    }, (s) => assert.deepEqual(s.notePendingSync, { a: true, __proto__x: true })],
    ['tombstones: keys trimmed, uncategorized and empty dropped, bad times become now', {
      spaceDeletedAt: { ' work ': '2026-01-01T00:00:00Z', uncategorized: NOW, '': NOW, x: 'not a time', y: null },
    }, (s) => {
      assert.deepEqual(s.spaceDeletedAt, { work: '2026-01-01T00:00:00.000Z', x: NOW, y: NOW });
      assert.deepEqual(s.spaces.map((space) => space.id), ['uncategorized', 'ideas']);
    }],
    ['a category re-created under a tombstoned identifier is dropped', {
      spaces: [...DEFAULT_SPACES, { id: 'space-1', name: 'Back' }], spaceDeletedAt: { 'space-1': NOW },
    }, (s) => assert.ok(!s.spaces.some((space) => space.id === 'space-1'))],
    ['a selected note that names no note selects the first live one', {
      notes: [note({ id: 'a', archived: true }), note({ id: 'b' })], selectedNoteId: 'zzz',
    }, (s) => assert.equal(s.selectedNoteId, 'b')],
    ['an archived selected note stays selected', {
      notes: [note({ id: 'a', archived: true }), note({ id: 'b' })], selectedNoteId: 'a',
    }, (s) => assert.equal(s.selectedNoteId, 'a')],
    ['a selection that is not a text selects the first live note', {
      notes: [note({ id: '5' })], selectedNoteId: 5,
    }, (s) => assert.equal(s.selectedNoteId, '5')],
    ['only deleted notes: nothing selected', {
      notes: [note({ id: 'a', deletedAt: NOW })], selectedNoteId: '',
    }, (s) => assert.equal(s.selectedNoteId, null)],
    ['the save counter is a non-negative whole number', { saveCounter: -3 }, (s) => assert.equal(s.saveCounter, 0)],
    ['a valid save counter stays', { saveCounter: 41 }, (s) => assert.equal(s.saveCounter, 41)],
    ['a __proto__ key of the document is dropped and changes no prototype', JSON.parse('{"__proto__": {"theme": "light"}}'), (s) => {
      assert.equal(s.theme, 'dark');
      assert.ok(!Object.keys(s).includes('__proto__'));
    }],
  ];
  for (const [name, input, check] of cases) {
    await t.test(name, () => check(normalizeStore(input)));
  }
});

test('legacy built-in categories get a tombstone once and mark the settings dirty', () => {
  const input = {
    spaces: [...DEFAULT_SPACES, { id: 'personal', name: 'Личное' }, { id: ' later ', name: 'Потом' }, { id: 'personal', name: 'x' }],
    settingsPending: { aiEnabled: true },
  };
  const first = normalizeStore(input);
  assert.deepEqual(first.spaces, DEFAULT_SPACES);
  assert.deepEqual(first.spaceDeletedAt, { personal: NOW, later: NOW });
  assert.equal(first.settingsDirty, true);
  assert.deepEqual(first.settingsPending, { spaces: true, spaceDeletedAt: true, aiEnabled: true, desktopTheme: false });
  const second = normalizeStore(Object.assign({}, first, { settingsDirty: false, settingsPending: {} }));
  assert.deepEqual(second.spaceDeletedAt, first.spaceDeletedAt);
  assert.equal(second.settingsDirty, false);
  assert.deepEqual(second.settingsPending, { spaces: false, spaceDeletedAt: false, aiEnabled: false, desktopTheme: false });
});

test('categories', async (t) => {
  const cases = [
    ['fields are trimmed and take their defaults', [{ id: ' a ', name: ' A ', accent: ' ', icon: '', parentId: ' ' }],
      [{ id: 'a', name: 'A', accent: '#9b9b92', icon: 'folder', parentId: '' }]],
    ['empty id or name, reserved and legacy identifiers are dropped',
      [{ id: '', name: 'x' }, { id: 'y', name: ' ' }, { id: 'quick', name: 'q' }, { id: 'inbox', name: 'i' },
        { id: 'personal', name: 'p' }, { id: 'later', name: 'l' }, 'text', null, { id: 'ok', name: 'Ok' }],
      [{ id: 'ok', name: 'Ok', accent: '#9b9b92', icon: 'folder', parentId: '' }]],
    ['the first of two equal identifiers wins', [{ id: 'a', name: 'First' }, { id: 'a', name: 'Second' }],
      [{ id: 'a', name: 'First', accent: '#9b9b92', icon: 'folder', parentId: '' }]],
    ['a valid parent stays', [{ id: 'p', name: 'P' }, { id: 'c', name: 'C', parentId: 'p' }],
      [{ id: 'p', name: 'P', accent: '#9b9b92', icon: 'folder', parentId: '' },
        { id: 'c', name: 'C', accent: '#9b9b92', icon: 'folder', parentId: 'p' }]],
    ['a parent that is itself nested, missing, itself or uncategorized makes a root; uncategorized loses its parent',
      [{ id: 'uncategorized', name: 'U', parentId: 'p' }, { id: 'p', name: 'P' }, { id: 'c', name: 'C', parentId: 'p' },
        { id: 'g', name: 'G', parentId: 'c' }, { id: 'm', name: 'M', parentId: 'missing' }, { id: 's', name: 'S', parentId: 's' },
        { id: 'u', name: 'U2', parentId: 'uncategorized' }],
      [['uncategorized', ''], ['p', ''], ['c', 'p'], ['g', ''], ['m', ''], ['s', ''], ['u', '']]],
    ['values of the wrong type become texts', [{ id: 7, name: { toString: 1 }, accent: 5 }, { id: 8, name: true }],
      [{ id: '8', name: 'true', accent: '#9b9b92', icon: 'folder', parentId: '' }]],
    ['not a list gives none', 'spaces', []],
  ];
  for (const [name, input, expected] of cases) {
    await t.test(name, () => {
      const spaces = sanitizeSpaces(input);
      for (const space of spaces) assert.deepEqual(Object.keys(space), SPACE_KEYS);
      if (expected.length && Array.isArray(expected[0])) {
        assert.deepEqual(spaces.map((space) => [space.id, space.parentId]), expected);
      } else {
        assert.deepEqual(spaces, expected);
      }
    });
  }
});

test('notes', async (t) => {
  const cases = [
    ['key order and defaults of an empty record', {}, (n) => {
      assert.deepEqual(Object.keys(n), NOTE_KEYS);
      assert.match(n.id, /^[0-9a-f-]{36}$/);
      assert.equal(n.title, '');
      assert.equal(n.body, '');
      assert.equal(n.spaceId, 'uncategorized');
      assert.equal(n.suggestedSpaceId, null);
      assert.deepEqual(n.suggestions, { spaceId: '', important: null, tasks: [], reason: '', hidden: true });
      assert.equal(n.createdAt, NOW);
      assert.equal(n.updatedAt, NOW);
    }],
    ['keys this version does not know follow the table keys, as they were read', {
      id: 'a', junk: 1, later: { deep: [1, { x: 'y' }] },
    }, (n) => {
      assert.deepEqual(Object.keys(n), [...NOTE_KEYS, 'junk', 'later']);
      assert.deepEqual([n.junk, n.later], [1, { deep: [1, { x: 'y' }] }]);
    }],
    ['the title is trimmed', { title: '  Hi  ' }, (n) => assert.equal(n.title, 'Hi')],
    ['placeholder lines leave the body', { body: 'Пиши тут...\nreal\n\n\n\nmore' }, (n) => assert.equal(n.body, 'real\n\nmore')],
    ['the tag Voice is dropped, others kept as they were', { tags: ['Voice', ' voice', 'VOICE', 'a', ''] }, (n) => {
      assert.deepEqual(n.tags, [' voice', 'a', '']);
    }],
    ['tags that are not texts become texts or are dropped', { tags: [1, true, null, { a: 1 }, ['x']] }, (n) => {
      assert.deepEqual(n.tags, ['1', 'true']);
    }],
    ['tags not a list become []', { tags: 'a,b' }, (n) => assert.deepEqual(n.tags, [])],
    ['an empty space becomes uncategorized', { spaceId: '' }, (n) => assert.equal(n.spaceId, 'uncategorized')],
    ['a service suggestion record stays; wrong fields take defaults', {
      suggestions: { spaceId: 'ideas', important: true, tasks: 'x', reason: 5, hidden: false, extra: 1 },
    }, (n) => assert.deepEqual(n.suggestions, { spaceId: 'ideas', important: true, tasks: [], reason: '', hidden: false, extra: 1 })],
    ['a suggestion that is not an object is the default record', { suggestions: 'x' }, (n) => {
      assert.deepEqual(n.suggestions, { spaceId: '', important: null, tasks: [], reason: '', hidden: true });
    }],
    ['suggested space and reason of the wrong type become texts', { suggestedSpaceId: 12, suggestionReason: 3 }, (n) => {
      assert.equal(n.suggestedSpaceId, '12');
      assert.equal(n.suggestionReason, '3');
    }],
    ['flags are true only when exactly true', { archived: 'true', important: true, pinned: 1 }, (n) => {
      assert.deepEqual([n.archived, n.important, n.pinned], [false, true, false]);
    }],
    ['image identifiers not a list come from the body', { body: `![](korvanel-image:${UUID})`, imageIds: null }, (n) => {
      assert.deepEqual(n.imageIds, [UUID]);
    }],
    ['a list of image identifiers stays; non-texts are dropped', { imageIds: ['x', 3, null] }, (n) => assert.deepEqual(n.imageIds, ['x'])],
    ['revisions: finite numbers, the base falling back to the server revision', { serverRevision: '7', baseRevision: 'x' }, (n) => {
      assert.equal(n.serverRevision, 7);
      assert.equal(n.baseRevision, 7);
    }],
    ['revisions: non-finite values are 0', { serverRevision: 'abc' }, (n) => {
      assert.equal(n.serverRevision, 0);
      assert.equal(n.baseRevision, 0);
    }],
    ['only updatedAt: it is also the creation time', { updatedAt: '2026-01-05T01:02:03Z' }, (n) => {
      assert.equal(n.createdAt, '2026-01-05T01:02:03.000Z');
      assert.equal(n.updatedAt, '2026-01-05T01:02:03.000Z');
    }],
    ['only createdAt: it is also the update time', { createdAt: '2026-01-05T01:02:03Z' }, (n) => {
      assert.equal(n.updatedAt, '2026-01-05T01:02:03.000Z');
    }],
    ['an unreadable creation time becomes now', { createdAt: 'soon', updatedAt: NOW }, (n) => assert.equal(n.createdAt, NOW)],
    ['deletedAt: false-like is null, a text stays', { deletedAt: 'whenever' }, (n) => assert.equal(n.deletedAt, 'whenever')],
    ['deletedAt that is not a text becomes a time', { deletedAt: { x: 1 } }, (n) => assert.equal(n.deletedAt, NOW)],
    ['texts that cannot be converted become empty texts, never a failure', JSON.parse(
      '{"id": {"toString": 1}, "title": {"toString": 1, "valueOf": 1}, "body": [{"toString": 1}], "spaceId": {"a": 1}}',
    ), (n) => {
      assert.match(n.id, /^[0-9a-f-]{36}$/);
      assert.equal(n.title, '');
      assert.equal(n.body, '');
      assert.equal(n.spaceId, '[object Object]');
    }],
    ['tasks: normalised, blank ones set aside as they were read, non-objects dropped', {
      tasks: [{ text: '  a  ' }, { id: 't2', text: '   ', dueAt: NOW, richText: [1] }, 'text', null, { text: 'b', done: true }],
    }, (n) => {
      assert.deepEqual(n.tasks.map((task) => [task.text, task.done]), [['a', false], ['b', true]]);
      assert.deepEqual(n.tasksWithoutText, [{ id: 't2', text: '   ', dueAt: NOW, richText: [1] }]);
    }],
    ['a task without text that arrives again is set aside once, as it came the last time', {
      tasksWithoutText: [{ id: 't2', text: '', v: 1 }, { text: '', v: 2 }],
      tasks: [{ id: 't2', text: '', v: 3 }, { text: '', v: 2 }],
    }, (n) => {
      assert.deepEqual(n.tasks, []);
      assert.deepEqual(n.tasksWithoutText, [{ id: 't2', text: '', v: 3 }, { text: '', v: 2 }]);
    }],
  ];
  for (const [name, input, check] of cases) {
    await t.test(name, () => check(normalizeNote(input)));
  }
});

test('tasks', async (t) => {
  const cases = [
    ['key order and defaults', { text: 'x' }, (task) => {
      assert.deepEqual(Object.keys(task), TASK_KEYS);
      assert.match(task.id, /^[0-9a-f-]{36}$/);
      assert.deepEqual([task.dueAt, task.done, task.source, task.createdAt, task.updatedAt], ['', false, 'manual', NOW, NOW]);
    }],
    ['a text of 200 characters is cut to 180', { text: 'я'.repeat(200) }, (task) => assert.equal(task.text, 'я'.repeat(180))],
    ['an unreadable due time becomes now', { text: 'x', dueAt: 'tomorrow-ish' }, (task) => assert.equal(task.dueAt, NOW)],
    ['a due time is rewritten in ISO form', { text: 'x', dueAt: '2026-03-05T10:00:00+03:00' }, (task) => {
      assert.equal(task.dueAt, '2026-03-05T07:00:00.000Z');
    }],
    ['detected stays, any other source is manual', { text: 'x', source: 'detected' }, (task) => assert.equal(task.source, 'detected')],
    ['the update time falls back to the creation time', { text: 'x', createdAt: '2026-01-01T00:00:00Z' }, (task) => {
      assert.equal(task.updatedAt, '2026-01-01T00:00:00.000Z');
    }],
    ['keys this version does not know follow, as they were read', { text: 'x', priority: 3, steps: [{ a: 1 }] }, (task) => {
      assert.deepEqual(Object.keys(task), [...TASK_KEYS, 'priority', 'steps']);
      assert.deepEqual([task.priority, task.steps], [3, [{ a: 1 }]]);
    }],
  ];
  for (const [name, input, check] of cases) {
    await t.test(name, () => check(normalizeTask(input)));
  }
});

test('deleted notes expire after the retention', async (t) => {
  const isExpired = page.internal('isExpiredDeletedNote');
  const ago = (ms) => new Date(START_TIME - ms).toISOString();
  const day = 86400000;
  const cases = [
    ['7 days and 1 ms old is expired', { deletedAt: ago(7 * day + 1) }, undefined, true],
    ['exactly 7 days old is not yet', { deletedAt: ago(7 * day) }, undefined, false],
    ['an invalid time never expires', { deletedAt: 'not a time' }, undefined, false],
    ['no deletion never expires', { deletedAt: null }, undefined, false],
    ['a retention under one day counts as one day', { deletedAt: ago(day + 1) }, 0, true],
    ['a retention under one day: 23 hours is kept', { deletedAt: ago(day - 3600000) }, 0, false],
    ['a longer retention keeps it', { deletedAt: ago(8 * day) }, 10, false],
    ['a retention of null is not given: 7 days', { deletedAt: ago(2 * day) }, null, false],
    ['an empty retention is not given: 7 days', { deletedAt: ago(2 * day) }, '', false],
    ['not given, 8 days old is expired', { deletedAt: ago(8 * day) }, null, true],
  ];
  for (const [name, noteValue, days, expected] of cases) {
    await t.test(name, () => assert.equal(isExpired(noteValue, days), expected));
  }
  assert.equal(page.internal('archiveRetentionDays')(), 7);
});

test('time helpers', async (t) => {
  const timeValue = page.internal('timeValue');
  const validDate = page.internal('validDate');
  assert.equal(page.internal('nowISO')(), NOW);
  const cases = [
    ['a valid text', '2026-01-02T03:04:05Z', Date.parse('2026-01-02T03:04:05Z'), '2026-01-02T03:04:05.000Z'],
    ['an invalid text', 'nope', 0, NOW],
    ['missing', undefined, 0, NOW],
    ['an object that cannot become a primitive', JSON.parse('{"toString": 1, "valueOf": 1}'), 0, NOW],
  ];
  for (const [name, value, time, text] of cases) {
    await t.test(name, () => {
      assert.equal(timeValue(value), time);
      assert.equal(validDate(value), text);
    });
  }
  await t.test('a text in the written form is taken as it stands only when it names a real time', () => {
    for (const text of ['2026-01-02T03:04:05.678Z', '2024-02-29T23:59:59.999Z', '2000-02-29T00:00:00.000Z',
      '0000-01-01T00:00:00.000Z', '2026-12-31T00:00:00.000Z', '2023-02-29T00:00:00.000Z', '1900-02-29T00:00:00.000Z',
      '2026-04-31T00:00:00.000Z', '2026-13-01T00:00:00.000Z', '2026-00-10T00:00:00.000Z', '2026-01-00T00:00:00.000Z',
      '2026-01-01T24:00:00.000Z', '2026-01-01T23:60:00.000Z', '2026-01-01T23:59:60.000Z']) {
      const date = new Date(text);
      assert.equal(validDate(text), Number.isFinite(date.getTime()) ? date.toISOString() : NOW, text);
    }
  });
});

test('identifiers of notes, their marks, categories, tombstones and the selection follow one rule: trimmed', () => {
  const store = normalizeStore({
    spaces: [{ id: ' work ', name: 'Работа' }],
    spaceDeletedAt: { ' ideas ': NOW },
    notes: [note({ id: ' n1 ', spaceId: ' work' }), note({ id: 'n2\t', spaceId: 'ideas ' })],
    notePendingSync: { ' n1': true, 'n2 ': true },
    selectedNoteId: ' n2',
  });
  assert.deepEqual(store.notes.map((item) => [item.id, item.spaceId]), [['n1', 'work'], ['n2', 'uncategorized']]);
  assert.deepEqual(store.notePendingSync, { n1: true, n2: true });
  assert.deepEqual(store.spaces.map((space) => space.id), ['work']);
  assert.deepEqual(Object.keys(store.spaceDeletedAt), ['ideas']);
  assert.equal(store.selectedNoteId, 'n2');
  const marked = plain(page.internal('getStore')());
  page.internal('markNotePending')(marked, ' n3 ');
  page.internal('clearNotePending')(marked, ['n3\n']);
  assert.deepEqual(plain(marked.notePendingSync), {});
});

test('a text that is not well-formed is no identifier: its record is left out like one without an identifier', async (t) => {
  const idOf = page.internal('idOf');
  const cases = [
    ['a lone high surrogate at the end', 'evil-\ud800', ''],
    ['a lone low surrogate at the start', '\udc00x', ''],
    ['two high surrogates', 'a\ud83d\ud83d', ''],
    ['a pair the wrong way round', '\ude00\ud83d', ''],
    ['a whole pair stays', ' a\ud83d\ude00 ', 'a\ud83d\ude00'],
    ['U+FFFD itself is a character like any other', 'evil-\ufffd', 'evil-\ufffd'],
  ];
  for (const [name, input, expected] of cases) await t.test(name, () => assert.equal(idOf(input), expected));
  const store = normalizeStore({
    spaces: [{ id: 'work', name: 'Работа' }, { id: 'bad\udbff', name: 'Плохая' }],
    spaceDeletedAt: { 'gone\ud800': NOW },
    notes: [note({ id: 'n1', spaceId: 'bad\udbff' })],
    notePendingSync: { 'evil-\ud800': true, n1: true },
    selectedNoteId: 'evil-\ud800',
  });
  assert.deepEqual(store.spaces.map((space) => space.id), ['work']);
  assert.deepEqual(store.spaceDeletedAt, {});
  assert.deepEqual(store.notePendingSync, { n1: true });
  assert.deepEqual(store.notes.map((item) => [item.id, item.spaceId]), [['n1', 'uncategorized']]);
  assert.equal(store.selectedNoteId, 'n1');
});

test('a newer version\'s document keeps what this version does not know through an edit and a save', async () => {
  const later = { format: 'blocks-v9', blocks: [{ kind: 'table', rows: [['a', 'b']] }] };
  const dueTask = { id: 'task-1', text: 'позвонить', dueAt: '2026-03-05T07:00:00.000Z', done: false, source: 'manual',
    createdAt: NOW, updatedAt: NOW, repeat: 'weekly' };
  const emptyTask = { id: 'task-2', text: '', attachment: { kind: 'voice', id: 'v1' } };
  const stored = {
    version: 99, clientVersion: '0.1.110', laterSetting: { on: true },
    notes: [
      note({ id: 'kept', later, tasks: [dueTask, emptyTask] }),
      note({ id: 'edited', later, tasks: [emptyTask] }),
    ],
  };
  const world = createWorld({ protectedStore: JSON.stringify(stored) });
  const reader = await world.openPage();
  await reader.korvanel.updateNote('edited', { body: 'новый текст', junkOfThePage: 1 });
  const saved = JSON.parse(world.host.protectedText);
  assert.equal(saved.version, 99);
  assert.deepEqual(saved.laterSetting, { on: true });
  for (const id of ['kept', 'edited']) {
    const item = saved.notes.find((entry) => entry.id === id);
    assert.deepEqual(item.later, later, id);
    assert.deepEqual(item.tasksWithoutText, [emptyTask], id);
  }
  const kept = saved.notes.find((entry) => entry.id === 'kept');
  assert.deepEqual(kept.tasks, [dueTask]);
  const edited = saved.notes.find((entry) => entry.id === 'edited');
  assert.equal(edited.body, 'новый текст');
  assert.ok(!('junkOfThePage' in edited), 'an edit sets only the fields of a note');
});
