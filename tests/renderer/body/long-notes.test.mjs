// Notes of several million characters, and long lines made of nothing but what the readers look for: written and
// read back whole. The writer and the readers go through a text once; one that went back over what it had already
// built or searched would not finish these cases in any useful time.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  bodyFromBlocks, bodyFromPlainText, bodyPreview, imageIdsFromBody, parseBodyBlocks, scanMarkers,
  stripInvalidImageMarkers,
} from '../../../src/renderer/body/body-format.js';
import { titleFromBody } from '../../../src/renderer/body/derive.js';
import { normalizeRichText, parseRichText, serializeRichText } from '../../../src/renderer/body/rich-text.js';

const UUID = '0f8fad5b-d9cb-469f-a165-70867728950e';
const FIVE_MB = 5 * 1024 * 1024;
const FORMATS = [
  { type: 'bold', color: '' }, { type: 'italic', color: '' }, { type: 'underline', color: '' },
  { type: 'color', color: 'red' }, { type: 'color', color: 'blue' },
];

// Ordinary prose with what the markup gives a meaning to: old tokens, a web address, backslashes, a dash line.
const PARAGRAPH = 'Заметка о 2**3 и {red: цвете}, путь C:\\dir\\}, __подчёркнуто__ и ссылка https://example.com/a//b.\n' +
  '- не пункт, а строка текста \\** и [скобки](не файл)\n';

function longModel(length) {
  const plainText = PARAGRAPH.repeat(Math.ceil(length / PARAGRAPH.length)).slice(0, length).trimEnd() + '.';
  const spans = [];
  for (let start = 0, index = 0; start + 200 < plainText.length; start += 317, index += 1) {
    spans.push({ start, end: start + 40 + (index % 7) * 25, ...FORMATS[index % FORMATS.length] });
  }
  return { plainText, spans };
}

test('a formatted note of 5 MB with a checklist and an image reads back as written', () => {
  const model = longModel(FIVE_MB);
  const items = Array.from({ length: 50000 }, (_, index) => ({ done: index % 3 === 0, text: `пункт ${index} **x**` }));
  const body = bodyFromBlocks([
    { type: 'text', value: serializeRichText(model) },
    { type: 'image', id: UUID },
    { type: 'checklist', items },
  ]);
  assert.ok(body.length > FIVE_MB);
  const blocks = parseBodyBlocks(body);
  assert.deepEqual(blocks.map((block) => block.type), ['text', 'image', 'checklist']);
  assert.deepEqual(parseRichText(blocks[0].value), normalizeRichText(model));
  assert.deepEqual(blocks[2].items, items);
  assert.equal(bodyFromBlocks(blocks), body);
  assert.deepEqual(imageIdsFromBody(body), [UUID]);
  assert.equal(titleFromBody(body), `${model.plainText.slice(0, 61)}...`);
  const preview = bodyPreview(body);
  assert.ok(preview.startsWith('Заметка о 2**3 и {red: цвете}'));
  assert.ok(preview.endsWith(`пункт ${items.length - 1} **x**`));
});

test('long lines of what the readers look for are text, read back character for character', async (t) => {
  const line = (piece) => piece.repeat(Math.ceil(FIVE_MB / 4 / piece.length));
  const cases = [
    ['opening brackets with no closing one', line('[a')],
    ['image marker heads with no identifier end', line('![](korvanel-image:')],
    ['file marker joins with no name', line('](korvanel-file:')],
    ['file names that never reach a join', line('[name] ')],
    ['old bold tokens', line('**')],
    ['current opening tokens', line('[[kv:b]]')],
    ['old colour openings', line('{red:')],
    ['a run of backslashes before a token', `${line('\\')}**`],
    ['blank lines holding a blank', `${line(' \n')}x`],
  ];
  for (const [name, text] of cases) {
    await t.test(name, () => {
      const blocks = parseBodyBlocks(bodyFromPlainText(text));
      assert.equal(blocks.length, 1);
      assert.equal(parseRichText(blocks[0].value).plainText, text.trim());
    });
  }
});

test('a long line of markers is cut into every one of them', () => {
  const count = 100000;
  const image = `![](korvanel-image:${UUID})`;
  const file = `[f](korvanel-file:${UUID})`;
  const body = `[${(image + file).repeat(count)}`;
  const parts = scanMarkers(body);
  assert.equal(parts.filter((part) => part.kind === 'image').length, count);
  assert.equal(parts.filter((part) => part.kind === 'file').length, count);
  assert.equal(parts[0].text, '[');
  assert.equal(stripInvalidImageMarkers(body.replaceAll(UUID, 'x')).length, 1 + (file.length - UUID.length + 1) * count);
});
