// Formatting by the service: the text sent, the unchanged test, the blocks of the reply and the preview text.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  formattedBlocksForNote, formattingDidNotChangeText, normalizeFormatCompareText, notePlainTextFromParts, textToFormat,
} from '../../../src/renderer/workspace/editor/format-text.js';
import { bodyFromBlocks, parseBodyBlocks } from '../../../src/renderer/body/body-format.js';
import { stripTextFormatMarkers } from '../../../src/renderer/body/rich-text.js';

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

test('markup characters in the service text stay characters through the body', () => {
  const formatted = 'Итог: [[kv:b]] не разметка, а - [ ] тоже текст\n[image:abc]';
  const body = bodyFromBlocks(formattedBlocksForNote([text('x')], formatted));
  const blocks = parseBodyBlocks(body);
  assert.equal(blocks.length, 1);
  assert.equal(stripTextFormatMarkers(blocks[0].value), formatted);
});

test('the preview text: title, text and checklist lines, repeats merged', () => {
  assert.equal(notePlainTextFromParts('Покупки', [text('Покупки'), text('[[kv:i]]список[[/kv:i]]'), list, image]), 'Покупки\n\nсписок\n\n- молоко');
  assert.equal(notePlainTextFromParts('', [text('a b'), text('A  B')]), 'A  B');
});
