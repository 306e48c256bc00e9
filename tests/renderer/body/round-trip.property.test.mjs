// Generated texts and block lists made of every markup character, token and marker piece and of surrogate pairs:
// what is written reads back as itself, and a written body read and written again is the same text.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import fc from 'fast-check';

import { bodyFromBlocks, bodyFromPlainText, parseBodyBlocks } from '../../../src/renderer/body/body-format.js';
import { escapeRichText, normalizeRichText, parseRichText, serializeRichText } from '../../../src/renderer/body/rich-text.js';

const UUID = '0f8fad5b-d9cb-469f-a165-70867728950e';
const RUNS = Number(process.env.KORVANEL_PROPERTY_RUNS || 400);

// Pieces chosen so that generated texts hit every sequence the format gives a meaning to, and their near misses.
const PIECES = [
  '[', ']', '(', ')', '{', '}', '*', '/', '_', '\\', '-', '!', ':', '=', ' ', '\t', '\n', '\n\n\n', 'x', 'X', 'a', 'я',
  '\r', '\r\n', '\r\r\n', '\n\r', '\r\n\r\n\r\n',
  '😀', '𝒜', '\ud83d\ude00\ud83d\ude00', '[[kv:b]]', '[[/kv:b]]', '[[kv:i]]', '[[/kv:i]]', '[[kv:u]]', '[[/kv:u]]',
  '[[kv:c=red]]', '[[kv:c=blue]]', '[[/kv:c]]', '[[kv:c=pink]]', '**', '//', '__', '{red:', '{green:', '}', '\\\\',
  '![](korvanel-image:', `![](korvanel-image:${UUID})`, '](korvanel-file:', `[f](korvanel-file:${UUID})`, UUID,
  '- [ ] ', '- [x] ', '-', '- ', '[ ]', 'пиши тут...', 'Начни заметку…', 'http://a.b/c', 'www.x.ru', '\u2028',
];

const markupText = fc.array(fc.constantFrom(...PIECES), { maxLength: 14 }).map((parts) => parts.join(''));
const lineText = markupText.map((text) => text.replace(/\n/g, ' '));
const formatSpan = fc.record({
  start: fc.nat({ max: 60 }),
  end: fc.nat({ max: 60 }),
  type: fc.constantFrom('bold', 'italic', 'underline', 'color'),
  color: fc.constantFrom('red', 'blue', 'green', 'yellow'),
}).map((span) => (span.type === 'color' ? span : { ...span, color: '' }));
const richModel = fc.record({ plainText: markupText, spans: fc.array(formatSpan, { maxLength: 6 }) });

const block = fc.oneof(
  richModel.map((model) => ({ type: 'text', value: serializeRichText(model) })),
  fc.constantFrom(UUID, 'not-an-id', ` ${UUID.toUpperCase()} `).map((id) => ({ type: 'image', id })),
  fc.record({ type: fc.constant('file'), id: fc.constantFrom(UUID, 'bad'), name: markupText }),
  fc.record({
    type: fc.constant('checklist'),
    items: fc.array(fc.record({ done: fc.boolean(), text: lineText }), { maxLength: 4 }),
  }),
);
const blocks = fc.array(block, { maxLength: 6 });

// What a note stores: the page interface trims the whole body.
const stored = (list) => bodyFromBlocks(list).trim();

// The blocks a reader must give back: the writer's documented cleaning (bad identifiers, empty pieces, file names,
// one line per item, line ends and blank-line runs) and the merging of neighbouring texts, nothing else.
function expectedBlocks(list) {
  const out = [];
  for (const item of list) {
    const id = item.id ? item.id.trim() : '';
    if ((item.type === 'image' || item.type === 'file') && id !== UUID && id !== UUID.toUpperCase()) continue;
    if (item.type === 'image') out.push({ type: 'image', id });
    if (item.type === 'file') out.push({ type: 'file', id, name: item.name.replace(/[\]\r\n]/g, ' ').trim() || 'Файл' });
    if (item.type === 'checklist' && item.items.length > 0) {
      out.push({ type: 'checklist', items: item.items.map((entry) => ({ done: entry.done, text: entry.text.replace(/[\r\n\u2028\u2029]/g, ' ').trim() })) });
    }
    if (item.type !== 'text') continue;
    const value = item.value.replace(/\r+\n/g, '\n').replace(/\n{3,}/g, '\n\n').replace(/^[\r\n]+|[\r\n]+$/g, '');
    if (value === '') continue;
    const last = out[out.length - 1];
    if (last && last.type === 'text') last.value += `\n\n${value}`;
    else out.push({ type: 'text', value });
  }
  const first = out[0];
  if (first && first.type === 'text') first.value = first.value.trimStart();
  const end = out[out.length - 1];
  if (end && end.type === 'text') end.value = end.value.trimEnd();
  const kept = out.filter((item) => item.type !== 'text' || item.value !== '');
  return kept.length > 0 ? kept : [{ type: 'text', value: '' }];
}

// Text blocks compared by what they show: their plain text and formats.
const shown = (list) => list.map((item) => (item.type === 'text' ? { type: 'text', rich: parseRichText(item.value) } : item));

test('formatted text: read after write gives the model back, in normal form', () => {
  fc.assert(fc.property(richModel, (model) => {
    assert.deepEqual(parseRichText(serializeRichText(model)), normalizeRichText(model));
  }), { numRuns: RUNS });
});

test('plain text: every character the user typed reads back exactly', () => {
  fc.assert(fc.property(markupText, (text) => {
    assert.equal(parseRichText(escapeRichText(text)).plainText, text);
    const back = parseBodyBlocks(bodyFromPlainText(text));
    const expected = expectedBlocks([{ type: 'text', value: escapeRichText(text) }]);
    assert.deepEqual(shown(back), shown(expected));
  }), { numRuns: RUNS });
});

test('bodies: blocks read back as written, and write∘read∘write is a fixed point', () => {
  fc.assert(fc.property(blocks, (list) => {
    const body = stored(list);
    const back = parseBodyBlocks(body);
    assert.deepEqual(shown(back), shown(expectedBlocks(list)));
    assert.equal(stored(back), body);
  }), { numRuns: RUNS });
});

// Bodies come from other writers too (quick capture, the service): read and written once, any text is at rest.
test('any stored text: read and written once, it reads and writes back as the same text', () => {
  fc.assert(fc.property(markupText, (text) => {
    const once = stored(parseBodyBlocks(text));
    assert.equal(stored(parseBodyBlocks(once)), once);
  }), { numRuns: RUNS });
});
