// Category queries over one fixture: the tree, note counts, paths, option lists and deletion targets.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  rootSpaces, childSpaces, spaceById, descendantSpaceIds, visibleSpaceIds, countBySpace, countForSpace,
  spacePathName, categoryOptionsHTML, categoryParentOptionsHTML, firstMoveTargetForDelete,
} from '../../../src/renderer/workspace/sidebar/spaces.js';
import { categoryDeletionMessage } from '../../../src/renderer/workspace/dialogs/confirm-requests.js';

const space = (id, name, parentId = '') => ({ id, name, accent: '#9b9b92', icon: 'folder', parentId });
const SPACES = [
  space('uncategorized', 'Без категории'),
  space('ideas', 'Идеи'),
  space('work', 'Работа'),
  space('w-a', 'Отчёты', 'work'),
  space('w-b', 'Встречи', 'work'),
  space('orphan', 'Сирота', 'gone'),          // its parent was deleted
  space('deep', 'Глубоко', 'w-a'),            // parent is itself a subcategory
  space('self', 'Сам', 'self'),
  space('under-uncat', 'Под', 'uncategorized'),
];
const note = (spaceId, extra = {}) => ({ id: `${spaceId}-${Math.random()}`, spaceId, archived: false, deletedAt: null, ...extra });
const NOTES = [
  note('uncategorized'), note('work'), note('w-a'), note('w-a'), note('w-b'),
  note('w-b', { archived: true }), note('work', { deletedAt: '2026-01-01T00:00:00.000Z' }), note('orphan'),
];
const ids = (list) => list.map((item) => item.id);

test('the tree shows every category once: invalid parents make roots', () => {
  assert.deepEqual(ids(rootSpaces(SPACES)), ['uncategorized', 'ideas', 'work', 'orphan', 'deep', 'self', 'under-uncat']);
  assert.deepEqual(ids(childSpaces(SPACES, 'work')), ['w-a', 'w-b']);
  assert.deepEqual(ids(childSpaces(SPACES, 'w-a')), []);
  assert.deepEqual(ids(childSpaces(SPACES, 'uncategorized')), []);
  assert.deepEqual(ids(childSpaces(SPACES, '')), []);
  assert.equal(spaceById(SPACES, 'w-b').name, 'Встречи');
  assert.equal(spaceById(SPACES, 'nope'), null);
});

test('visible ids and counts: a root sums its subcategories, a subcategory counts its own', () => {
  const cases = [
    ['work', ['work', 'w-a', 'w-b'], 4],
    ['w-a', ['w-a'], 2],
    ['w-b', ['w-b'], 1],
    ['orphan', ['orphan'], 1],
    ['uncategorized', ['uncategorized'], 1],
    ['ideas', ['ideas'], 0],
    ['missing', ['missing'], 0],
  ];
  const counts = countBySpace(NOTES);
  for (const [id, visible, count] of cases) {
    assert.deepEqual([...visibleSpaceIds(SPACES, id)], visible, id);
    assert.equal(countForSpace(SPACES, id, counts), count, id);
  }
  assert.deepEqual([...descendantSpaceIds(SPACES, 'work')], ['work', 'w-a', 'w-b']);
});

test('path names', () => {
  const cases = [['w-a', 'Работа / Отчёты'], ['work', 'Работа'], ['orphan', 'Сирота'], ['deep', 'Глубоко'], ['nope', '']];
  for (const [id, expected] of cases) assert.equal(spacePathName(SPACES, id), expected, id);
});

test('category options: roots then their subcategories, exclusions, the selected one', () => {
  const html = categoryOptionsHTML(SPACES, 'w-b', ['ideas', 'w-a']);
  const options = [...html.matchAll(/<option value="([^"]*)"( selected)?>([^<]*)<\/option>/g)]
    .map((m) => [m[1], m[3], Boolean(m[2])]);
  assert.deepEqual(options.slice(0, 4), [
    ['uncategorized', 'Без категории', false],
    ['work', 'Работа', false],
    ['w-b', 'Работа / Встречи', true],
    ['orphan', 'Сирота', false],
  ]);
  assert.ok(!html.includes('value="ideas"') && !html.includes('value="w-a"'));
});

test('parent choices: never a subcategory, uncategorized or itself; only "Без родителя" for a parent', () => {
  const values = (html) => [...html.matchAll(/value="([^"]*)"/g)].map((m) => m[1]);
  assert.deepEqual(values(categoryParentOptionsHTML(SPACES, '', 'work')), ['']);
  const forChild = values(categoryParentOptionsHTML(SPACES, 'work', 'w-a'));
  assert.deepEqual(forChild, ['', 'ideas', 'work', 'orphan', 'deep', 'self', 'under-uncat']);
  assert.match(categoryParentOptionsHTML(SPACES, 'work', 'w-a'), /value="work" selected/);
  assert.ok(!values(categoryParentOptionsHTML(SPACES, '', 'ideas')).includes('ideas'));
});

test('first move target of a deletion is the first remaining category', () => {
  assert.equal(firstMoveTargetForDelete(SPACES, ['work', 'w-a', 'w-b']), 'uncategorized');
  const noUncategorized = SPACES.filter((item) => item.id !== 'uncategorized');
  assert.equal(firstMoveTargetForDelete(noUncategorized, ['ideas']), 'work');
  assert.equal(firstMoveTargetForDelete([], ['ideas']), 'uncategorized');
});

test('deletion messages', () => {
  const cases = [
    [5, 2, '5 заметок будут перенесены в «Без категории» вместе с 2 подкатегориями.'],
    [3, 0, '3 заметок будут перенесены в «Без категории».'],
    [0, 2, '2 подкатегорий будут удалены. Заметки не будут затронуты.'],
    [0, 0, 'Заметки не будут затронуты.'],
  ];
  for (const [notes, children, expected] of cases) assert.equal(categoryDeletionMessage(notes, children), expected);
});

test('the tree is worked out once per list of categories, whatever a redraw asks of it', () => {
  let walks = 0;
  // A list that counts the passes made over it (every pass starts with a filter of its records).
  const counted = (list) => new Proxy(list, {
    get(target, key, receiver) {
      if (key === 'filter') walks += 1;
      return Reflect.get(target, key, receiver);
    },
  });
  const many = [];
  for (let root = 0; root < 20; root += 1) {
    many.push(space(`r${root}`, `Корень ${root}`));
    for (let child = 0; child < 9; child += 1) many.push(space(`r${root}-${child}`, `Ветка ${child}`, `r${root}`));
  }
  // What one sidebar redraw and its menus ask, per category.
  const redraw = (spaces) => {
    const counts = countBySpace([]);
    for (const root of rootSpaces(spaces)) {
      countForSpace(spaces, root.id, counts);
      for (const child of childSpaces(spaces, root.id)) spacePathName(spaces, child.id);
    }
    categoryOptionsHTML(spaces, 'r3-4');
    firstMoveTargetForDelete(spaces, ['r0']);
  };
  const spaces = counted(many);
  redraw(spaces);
  redraw(spaces);
  assert.equal(walks, 1, 'one pass for the list, none per question');
  const changed = counted([...many, space('new', 'Новая')]);
  redraw(changed);
  assert.equal(walks, 2, 'a changed list is worked out once again');
  assert.deepEqual(ids(childSpaces(changed, 'r1')), ids(childSpaces(many, 'r1')));
  childSpaces(changed, 'r1').pop();
  assert.equal(childSpaces(changed, 'r1').length, 9, 'the lists handed out are copies');
});
