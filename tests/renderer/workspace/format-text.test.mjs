// Formatting by the service: the text sent, the unchanged test, the blocks of the reply and the preview text.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  formattedBlocksForNote, formattingDidNotChangeText, normalizeFormatCompareText, notePlainTextFromParts, textToFormat,
} from '../../../src/renderer/workspace/editor/format-text.js';
import { bodyFromBlocks, parseBodyBlocks } from '../../../src/renderer/body/body-format.js';
import { parseRichText, serializeRichText } from '../../../src/renderer/body/rich-text.js';
import { format } from '../../service-double/ai.mjs';

const text = (value) => ({ type: 'text', value });
const image = { type: 'image', id: '0f8fad5b-d9cb-469f-a165-70867728950e' };
const list = { type: 'checklist', items: [{ done: true, text: 'молоко' }, { done: false, text: ' ' }] };

test('the text sent: text blocks trimmed, empty ones left out, a blank line between', () => {
  assert.equal(textToFormat([text('  one \n'), image, text(''), text('two'), list]), 'one\n\ntwo');
  assert.equal(textToFormat([image, text('\n\n')]), '');
});

test('the unchanged test ignores markup, line-end form, trailing blanks and extra blank lines', () => {
  const cases = [
    ['[[kv:b]]Hello[[/kv:b]]\r\nworld  ', 'Hello\nworld', true],
    ['a\r\rb', 'a\n\nb', true],
    ['a\n\n\n\nb', 'a\n\nb', true],
    ['A\nb', 'a\nb', false],
    ['   ', '', false],
  ];
  for (const [formatted, sent, expected] of cases) assert.equal(formattingDidNotChangeText(formatted, [sent]), expected, JSON.stringify(formatted));
  assert.equal(normalizeFormatCompareText(' x \r\n\r\n\r\ny\t\n'), 'x\n\ny');
});

test('the reply takes the first text block; images, files and checklists keep their order', () => {
  const shape = (blocks) => blocks.map((block) => (block.type === 'text' ? `t:${block.value}` : block.type));
  assert.deepEqual(shape(formattedBlocksForNote([text('a'), text('b')], 'F')), ['t:F']);
  assert.deepEqual(shape(formattedBlocksForNote([image, text('a'), list, text('b')], 'F')), ['image', 't:F', 'checklist', 't:']);
  assert.deepEqual(shape(formattedBlocksForNote([image, list], 'F')), ['t:F', 'image', 'checklist']);
});

// What the service gets is the blocks' markup; its reply is that markup reworked (the double's formatter
// capitalises and squeezes blanks), so the reply is read back as markup.
test('formats and typed markup characters survive the service formatting', () => {
  const plain = 'привет,   жирный курсив черта цвет и 2**3 my__var see // note {red:x} }';
  const word = (text, type, color = '') => ({ start: plain.indexOf(text), end: plain.indexOf(text) + text.length, type, color });
  const spans = [word('жирный', 'bold'), word('курсив', 'italic'), word('черта', 'underline'), word('цвет', 'color', 'red')];
  const sent = textToFormat([text(serializeRichText({ plainText: plain, spans })), image]);
  const reply = format({ text: sent });
  const blocks = parseBodyBlocks(bodyFromBlocks(formattedBlocksForNote([text(sent), image], reply.formatted_text)));
  assert.deepEqual(blocks.map((block) => block.type), ['text', 'image']);
  const back = parseRichText(blocks[0].value);
  const expected = 'Привет, жирный курсив черта цвет и 2**3 my__var see // note {red:x} }';
  assert.equal(back.plainText, expected);
  const formatted = (type) => back.spans.filter((span) => span.type === type).map((span) => [expected.slice(span.start, span.end), span.color]);
  assert.deepEqual(
    ['bold', 'italic', 'underline', 'color'].map(formatted),
    [[['жирный', '']], [['курсив', '']], [['черта', '']], [['цвет', 'red']]],
  );
  assert.equal(notePlainTextFromParts('', formattedBlocksForNote([text(sent)], reply.formatted_text)), expected, 'the preview shows no token and no escape');
});

test('the preview text: title, text and checklist lines, repeats merged', () => {
  assert.equal(notePlainTextFromParts('Покупки', [text('Покупки'), text('[[kv:i]]список[[/kv:i]]'), list, image]), 'Покупки\n\nсписок\n\n- молоко');
  assert.equal(notePlainTextFromParts('', [text('a b'), text('A  B')]), 'A  B');
});
