// The list's search keeps most bodies un-normalised and looks for the query in them in place: over generated notes
// (markup, markers, checklists, capitals, ё, a final sigma, characters whose lower case is longer, synonyms) and
// queries taken across the joins of title, body, tags and category name, it lists exactly the notes whose one
// normalised search text holds the query.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import fc from 'fast-check';

import { bodyPreview, normalizeSearchText } from '../../../src/renderer/body/body-format.js';
import { isUnitWiseForm, unitWiseFinder } from '../../../src/renderer/body/search-match.js';
import { noteMatchesQuery, searchQuery } from '../../../src/renderer/workspace/list/notes.js';
import { filteredNotes } from '../../../src/renderer/workspace/list/listing.js';

const UUID = '0f8fad5b-d9cb-469f-a165-70867728950e';
const RUNS = Number(process.env.KORVANEL_PROPERTY_RUNS || 400);

// Words the normaliser treats unit by unit, and words it does not (a synonym, a final sigma, a lower case longer
// than its capital, a pair outside the basic plane): most notes are of the first, as most bodies are.
const WORDS = ['план', 'Встреча', 'ОТЧЁТ', 'ёлка', 'Ёж', 'елка', 'ẞ', 'K', '1', '42', ' ', '  ', '\n', '\t', 'a', 'Z', 'я', '😀'];
const RARE_WORDS = ['Slack', 'слак', 'СЛАК', 'xiaomi', 'Сяоми', 'oppo', 'ванплас', 'ΟΔΟΣ', 'Σ', 'İstanbul', '𐐀', '\n\n\n'];
const MARKUP = [
  '[[kv:b]]', '[[/kv:b]]', '[[kv:c=red]]', '[[/kv:c]]', '**', '//', '\\', '- [ ] ', '- [x] ', '- ', '\n- ',
  `![](korvanel-image:${UUID})`, `[Файл](korvanel-file:${UUID})`, '](korvanel-file:', 'пиши тут...', '\r\n',
];
const text = (pieces, maxLength) => fc.array(fc.constantFrom(...pieces), { maxLength }).map((parts) => parts.join(''));
const plainText = fc.oneof({ arbitrary: text(WORDS, 8), weight: 4 }, { arbitrary: text([...WORDS, ...RARE_WORDS], 8), weight: 1 });
const bodyText = fc.oneof({ arbitrary: plainText, weight: 3 }, { arbitrary: text([...WORDS, ...RARE_WORDS, ...MARKUP], 10), weight: 1 });
const SPACES = [
  { id: 'a', name: 'Работа', parentId: '' },
  { id: 'b', name: 'Slack Ёлки', parentId: '' },
  { id: 'c', name: '', parentId: '' },
];

const generatedNote = fc.record({
  title: plainText,
  body: bodyText,
  tags: fc.array(plainText, { maxLength: 3 }),
  spaceId: fc.constantFrom('a', 'b', 'c', 'gone'),
});

const spaceName = (note) => SPACES.find((space) => space.id === note.spaceId)?.name ?? '';
const searchText = (note) => normalizeSearchText(`${note.title} ${bodyPreview(note.body)} ${note.tags.join(' ')} ${spaceName(note)}`);

// A query: generated words, or a stretch of a note's raw title, body, tags and category name in any case, so that
// many queries find something and many reach across a join.
const query = (notes) => fc.oneof(
  plainText,
  fc.record({ index: fc.nat(), start: fc.nat(), length: fc.integer({ min: 1, max: 12 }), upper: fc.boolean() }).map(({ index, start, length, upper }) => {
    const note = notes[index % notes.length];
    const raw = `${note.title} ${note.body} ${note.tags.join(' ')} ${spaceName(note)}`;
    const from = start % raw.length;
    const piece = raw.slice(from, from + length);
    return upper ? piece.toUpperCase() : piece;
  }),
);

const notesAndQueries = fc.array(generatedNote, { minLength: 1, maxLength: 8 })
  .chain((notes) => fc.tuple(fc.constant(notes), fc.array(query(notes), { minLength: 1, maxLength: 6 })));

let serial = 0;
const stored = (notes) => notes.map((note) => ({
  id: `n${(serial += 1)}`, archived: false, pinned: false, tasks: [], imageIds: [], createdAt: '2026-03-01T09:00:00Z', ...note,
}));

test('a note is found exactly when its one normalised search text holds the query', () => {
  fc.assert(fc.property(notesAndQueries, ([generated, queries]) => {
    const notes = stored(generated);
    for (const typed of queries) {
      const wanted = normalizeSearchText(typed.trim());
      if (wanted === '') continue;
      const sought = searchQuery(wanted);
      for (const note of notes) {
        assert.equal(noteMatchesQuery(note, spaceName(note), sought), searchText(note).includes(wanted), JSON.stringify({ note, typed }));
      }
      const listed = filteredNotes({ store: { notes, spaces: SPACES }, filter: 'all', query: typed, smartFilters: {} });
      assert.deepEqual(
        listed.map((note) => note.id).sort(),
        notes.filter((note) => searchText(note).includes(wanted)).map((note) => note.id).sort(),
      );
    }
  }), { numRuns: RUNS });
});

// Another branch of the normaliser's rules may fold more letters: whatever it does, a text is searched in place only
// where its normal form is its image unit by unit, and then the search in place finds what the normal form holds.
const FOLDS = [
  ['as it is', normalizeSearchText],
  ['folding ё', (value) => normalizeSearchText(value).replace(/ё/g, 'е')],
  ['collapsing blanks', (value) => normalizeSearchText(value).replace(/\s+/g, ' ')],
];

for (const [name, normalize] of FOLDS) {
  test(`a text searched in place gives the results of its normal form, normaliser ${name}`, () => {
    fc.assert(fc.property(bodyText, fc.array(plainText, { minLength: 1, maxLength: 4 }), (raw, queries) => {
      const form = normalize(raw);
      if (!isUnitWiseForm(raw, form, normalize)) return;
      for (const typed of [...queries, raw.slice(1, 6).toUpperCase()]) {
        const wanted = normalize(typed);
        if (wanted === '') continue;
        const find = unitWiseFinder(wanted, normalize);
        assert.equal(find.in(raw), form.includes(wanted), JSON.stringify({ raw, typed }));
        assert.equal(find.image(raw), form);
      }
    }), { numRuns: RUNS });
  });
}

test('texts the normaliser does not treat unit by unit are told apart', () => {
  const cases = [
    ['plain Cyrillic with capitals', 'Встреча ОТЧЁТ', true],
    ['a final sigma', 'ΟΔΟΣ', false],
    ['a capital dotted I, longer in lower case', 'İstanbul', false],
    ['a synonym, which adds its other spelling', 'чат в Slack', false],
    ['a capital of a pair outside the basic plane', '𐐀', false],
  ];
  for (const [name, raw, unitWise] of cases) {
    assert.equal(isUnitWiseForm(raw, normalizeSearchText(raw), normalizeSearchText), unitWise, name);
  }
});
