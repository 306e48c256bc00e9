import { test } from 'node:test';
import assert from 'node:assert/strict';
import { aiSearchCandidates, localAISearchFallback, runAISearch, clearAISearch, closeSearchState } from '../../../src/renderer/workspace/list/ai-search.js';
import { NOW, view } from './list-fixture.mjs';

const candidate = (id, fields) => ({ id, title: '', body: '', spaceName: '', tags: [], createdAt: '', ...fields });

test('local fallback', async (t) => {
  const candidates = [
    candidate('a', { title: 'Бюджет', body: 'поездка в горы' }),
    candidate('b', { body: 'горы и море, бюджет поездки' }),
    candidate('c', { spaceName: 'Поездки' }),
    candidate('d', { tags: ['горы'] }),
    candidate('e', { body: 'ничего общего' }),
  ];
  const cases = [
    ['stop words, short words and case are dropped', 'Найди заметки про я Бюджет ГОРЫ', [
      { id: 'a', reason: 'Совпало по словам: бюджет, горы' },
      { id: 'b', reason: 'Совпало по словам: бюджет, горы' },
      { id: 'd', reason: 'Совпало по словам: горы' },
    ]],
    ['words are substrings, first three in query order', 'поездк море горы бюджет', [
      { id: 'b', reason: 'Совпало по словам: поездк, море, горы' },
      { id: 'a', reason: 'Совпало по словам: поездк, горы, бюджет' },
      { id: 'c', reason: 'Совпало по словам: поездк' },
      { id: 'd', reason: 'Совпало по словам: горы' },
    ]],
    ['repeated words count once', 'море море', [{ id: 'b', reason: 'Совпало по словам: море' }]],
    ['only stop words: nothing', 'найди про что это', []],
  ];
  for (const [name, query, expected] of cases) await t.test(name, () => assert.deepEqual(localAISearchFallback(query, candidates), expected));
  await t.test('at most 12 results', () => {
    const many = Array.from({ length: 20 }, (_, index) => candidate(`n${index}`, { body: 'горы' }));
    assert.equal(localAISearchFallback('горы', many).length, 12);
  });
});

test('candidates: the stream, chips and dates narrow them, query and tag do not, at most 80', () => {
  const base = view({ query: 'не важно', selectedTag: 'звонки' });
  assert.deepEqual(aiSearchCandidates(base, NOW).map((c) => c.id).slice(0, 3), ['pinned-old', 'plan', 'report']);
  assert.deepEqual(aiSearchCandidates(view({ filter: 'work' }), NOW).map((c) => c.id), ['plan', 'report']);
  assert.deepEqual(aiSearchCandidates(view({ filter: 'archive' }), NOW), []);
  const photo = aiSearchCandidates(view({ filter: 'ideas' }), NOW)[0];
  assert.deepEqual(photo, { id: 'photo', title: '', body: '', spaceName: 'Идеи', tags: [], createdAt: '2026-03-07T10:00:00Z' });
  const notes = Array.from({ length: 120 }, (_, index) => ({ id: `n${index}`, title: `t${index}`, body: '', tags: [], spaceId: 'uncategorized',
    createdAt: new Date(NOW - index * 60000).toISOString() }));
  const limited = aiSearchCandidates(view({ store: { notes, spaces: [] } }), NOW);
  assert.equal(limited.length, 80);
  assert.equal(limited[79].id, 'n79');
});

function deferred() {
  let resolve;
  const promise = new Promise((done) => (resolve = done));
  return { promise, resolve };
}

test('generated search: results, fallback, errors, and replies that come too late', async (t) => {
  await t.test('a reply with results is shown for its query', async () => {
    const state = view({ query: ' звонок ' });
    const draws = [];
    await runAISearch(state, { aiSearch: async (request) => ({ results: [{ id: 'call', reason: request.query }] }) }, () => draws.push(state.aiSearchLoading));
    assert.deepEqual(draws, [true, false]);
    assert.equal(state.aiSearchActive, true);
    assert.equal(state.aiSearchQuery, 'звонок');
    assert.deepEqual(state.aiSearchResults, [{ id: 'call', reason: 'звонок' }]);
  });
  await t.test('an empty reply falls back to keywords, aliases included', async () => {
    const state = view({ query: 'найди slack' });
    await runAISearch(state, { aiSearch: async () => ({ results: [] }) }, () => {});
    assert.deepEqual(state.aiSearchResults, [
      { id: 'call', reason: 'Совпало по словам: slack, слак' },
      { id: 'alias', reason: 'Совпало по словам: slack, слак' },
    ]);
  });
  await t.test('texts without query, with the switch off, on failure', async () => {
    const page = { aiSearch: async () => { throw new Error('Enable AI and sign in with Google.'); } };
    const cases = [
      [view({ query: '  ' }), 'Напиши запрос для ИИ-поиска.'],
      [view({ query: 'x', store: { notes: [], aiEnabled: false } }), 'Включи ИИ в настройках.'],
      [view({ query: 'x' }), 'Enable AI and sign in with Google.'],
    ];
    for (const [state, message] of cases) {
      await runAISearch(state, page, () => {});
      assert.equal(state.aiSearchError, message);
      assert.equal(state.aiSearchActive, false);
      assert.equal(state.aiSearchLoading, false);
    }
    const silent = view({ query: 'x' });
    await runAISearch(silent, { aiSearch: async () => { throw new Error(''); } }, () => {});
    assert.equal(silent.aiSearchError, 'ИИ-поиск не сработал.');
  });
  await t.test('a late reply after the query changed is dropped', async () => {
    const state = view({ query: 'первый' });
    const reply = deferred();
    const run = runAISearch(state, { aiSearch: () => reply.promise }, () => {});
    state.query = 'второй';
    clearAISearch(state, () => {}, false);
    reply.resolve({ results: [{ id: 'plan', reason: 'старый' }] });
    await run;
    assert.equal(state.aiSearchActive, false);
    assert.deepEqual(state.aiSearchResults, []);
  });
  await t.test('of two runs, only the newer reply is shown, whatever order they come back in', async () => {
    const state = view({ query: 'запрос' });
    const first = deferred();
    const second = deferred();
    const replies = [first.promise, second.promise];
    const page = { aiSearch: () => replies.shift() };
    const older = runAISearch(state, page, () => {});
    const newer = runAISearch(state, page, () => {});
    second.resolve({ results: [{ id: 'report', reason: 'новый' }] });
    await newer;
    first.resolve({ results: [{ id: 'plan', reason: 'старый' }] });
    await older;
    assert.deepEqual(state.aiSearchResults, [{ id: 'report', reason: 'новый' }]);
  });
  await t.test('a late failure after a reset shows nothing', async () => {
    const state = view({ query: 'x' });
    const reply = deferred();
    const run = runAISearch(state, { aiSearch: () => reply.promise.then(() => { throw 'late'; }) }, () => {});
    closeSearchState(state, () => {}, false);
    reply.resolve();
    await run;
    assert.equal(state.aiSearchError, '');
    assert.equal(state.query, '');
  });
});
