// The note body: blocks written and read back, markers, checklist lines, placeholders, previews and search.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  bodyFromBlocks, bodyFromPlainText, bodyPreview, checklistText, escapeBodyText, imageIdsFromBody, isEditorPlaceholderText,
  normalizeSearchText, parseBodyBlocks, parseChecklistLine, splitTextAndChecklistBlocks, stripInvalidImageMarkers,
  trimBlockBoundaryBreaks,
} from '../../../src/renderer/body/body-format.js';
import { escapeRichText, parseRichText } from '../../../src/renderer/body/rich-text.js';

const UUID = '0f8fad5b-d9cb-469f-a165-70867728950e';
const FILE_UUID = 'A3BB189E-8BF9-3888-9912-ACE4E6543002';
const text = (value) => ({ type: 'text', value });
const image = (id) => ({ type: 'image', id });
const file = (id, name) => ({ type: 'file', id, name });
const checklist = (...items) => ({ type: 'checklist', items: items.map(([done, itemText]) => ({ done, text: itemText })) });

test('blocks written and read back', async (t) => {
  const cases = [
    ['the empty body', [text('')], '', [text('')]],
    ['text, image, file and a checklist write eight lines', [text('Hello'), image(UUID), file(FILE_UUID, 'Отчёт'), checklist([false, 'one'], [true, 'two'])],
      `Hello\n\n![](korvanel-image:${UUID})\n\n[Отчёт](korvanel-file:${FILE_UUID})\n\n- [ ] one\n- [x] two`,
      [text('Hello'), image(UUID), file(FILE_UUID, 'Отчёт'), checklist([false, 'one'], [true, 'two'])]],
    ['a file name with "]" and a line feed', [file(UUID, 'a]b\nc')], `[a b c](korvanel-file:${UUID})`, [file(UUID, 'a b c')]],
    ['a file name of blanks', [file(UUID, '   ')], `[Файл](korvanel-file:${UUID})`, [file(UUID, 'Файл')]],
    ['blocks with bad identifiers write nothing', [image('photo'), file('x', 'f'), text('t')], 't', [text('t')]],
    ['two text blocks read back as one', [text('a'), text('b')], 'a\n\nb', [text('a\n\nb')]],
    ['an item with empty text keeps its prefix', [text('x'), checklist([false, ''])], 'x\n\n- [ ] ', [text('x'), checklist([false, ''])]],
    ['a blank line between checklists keeps them apart', [checklist([false, 'a']), checklist([true, 'b'])], '- [ ] a\n\n- [x] b',
      [checklist([false, 'a']), checklist([true, 'b'])]],
    ['an item keeps no line break', [checklist([false, 'a\nb\u2028c'])], '- [ ] a b c', [checklist([false, 'a b c'])]],
    ['the boundary line breaks of a text are dropped', [text('\n\nmid\n\n')], 'mid', [text('mid')]],
  ];
  for (const [name, blocks, body, back] of cases) {
    await t.test(name, () => {
      assert.equal(bodyFromBlocks(blocks), body);
      assert.deepEqual(parseBodyBlocks(body), back);
    });
  }
});

test('reading bodies', async (t) => {
  const cases = [
    ['an image marker with a bad identifier is removed', `a ![](korvanel-image:nope) b`, [text('a  b')]],
    ['a file marker with a bad identifier goes, name and all', `a\n[doc](korvanel-file:nope)\nb`, [text('a'), text('b')]],
    ['placeholder lines in any case and spacing are dropped', 'ПИШИ   тут…\nreal', [text('real')]],
    ['three blank lines read as one', 'a\n\n\n\nb', [text('a\n\nb')]],
    ['CR LF ends lines', 'a\r\n- [x] b\r\n', [text('a'), checklist([true, 'b'])]],
    ['a dash, a blank and a word starting with x is an open item', '- xray', [checklist([false, 'xray'])]],
    ['a dash and a digit is an open item', '-5 degrees', [checklist([false, '5 degrees'])]],
    ['a done item without blanks', '-[x]word', [checklist([true, 'word'])]],
    ['a done item keeps trailing blanks, loses leading ones', '- [x]    done   ', [checklist([true, 'done'])]],
    ['a line with a CR inside its item text stays text', '- a\rb', [text('- a\rb')]],
    // A marker is inline text of other writers too; it never reaches across a line.
    ['an unmatched "[" on an earlier line swallows nothing', `see [note\n\n[Отчёт.pdf](korvanel-file:${UUID})`,
      [text('see [note'), file(UUID, 'Отчёт.pdf')]],
    ['a broken image marker swallows no paragraphs', `a ![](korvanel-image:x\n\nb)`, [text('a ![](korvanel-image:x\n\nb)')]],
    ['a file marker never reads as an image, though its identifier would do', `[pic.png](korvanel-file:${UUID})`, [file(UUID, 'pic.png')]],
    ['an image marker inside text splits it', `a ![](korvanel-image:${UUID}) b`, [text('a '), image(UUID), text(' b')]],
  ];
  for (const [name, body, expected] of cases) {
    await t.test(name, () => assert.deepEqual(parseBodyBlocks(body), expected));
  }
});

test('text that reads as something else is escaped and survives', async (t) => {
  const lines = [
    '- [ ] milk', '- [x] done', '-5 degrees', '  - indented', '-', '- xray', '\\- already escaped', '\\\\- twice',
    'пиши тут...', '  Начни заметку…', `![](korvanel-image:${UUID})`, `[a](korvanel-file:${UUID})`, `[a]\\(korvanel-file:${UUID})`,
    `see ![](korvanel-image:nope) here`, 'a}b', '2**3', 'my__var', 'see // note', '{red:x', '[[kv:b]]',
  ];
  for (const line of lines) {
    await t.test(JSON.stringify(line), () => {
      const body = bodyFromPlainText(`first\n${line}\nlast`);
      const blocks = parseBodyBlocks(body);
      assert.equal(blocks.length, 1, body);
      assert.equal(parseRichText(blocks[0].value).plainText, `first\n${line}\nlast`);
      assert.deepEqual(imageIdsFromBody(body), []);
    });
  }
  await t.test('a dash line whose line separator the body trim takes off stays text', () => {
    const typed = '- [ ] x\u2028';
    assert.deepEqual(parseBodyBlocks(bodyFromPlainText(typed).trim()), [text('- [ ] x')]);
  });
  await t.test('a text made only of a placeholder phrase is kept', () => {
    assert.deepEqual(parseBodyBlocks(bodyFromBlocks([text('начни заметку...')])), [text('начни заметку...')]);
  });
  await t.test('ordinary text is stored byte for byte', () => {
    const ordinary = 'Купить: хлеб, молоко.\nПозвонить в 10:00 — a-b, x - y, [1], (2)';
    assert.equal(escapeBodyText(ordinary), ordinary);
    assert.equal(bodyFromPlainText(ordinary), ordinary);
  });
  await t.test('a checklist item that holds a marker stays an item', () => {
    const blocks = [checklist([false, `[a](korvanel-file:${UUID})`], [true, `x ![](korvanel-image:${UUID})`])];
    assert.deepEqual(parseBodyBlocks(bodyFromBlocks(blocks)), blocks);
  });
  await t.test('the quick capture text with its markup characters', () => {
    const typed = '- [ ] a}b 2**3 my__var see // note {red:x [[kv:b]]';
    assert.equal(parseRichText(parseBodyBlocks(bodyFromPlainText(typed))[0].value).plainText, typed);
    assert.equal(escapeRichText('plain'), 'plain');
  });
});

test('checklist lines', async (t) => {
  const cases = [
    ['- [ ] a', { done: false, text: 'a' }],
    ['  -   [X]  b ', { done: true, text: 'b ' }],
    ['- [] c', { done: false, text: 'c' }],
    ['-', { done: false, text: '' }],
    ['--- rule', { done: false, text: '-- rule' }],
    ['- [ x] odd', { done: false, text: 'x] odd' }],
    ['text', null],
    ['\\- escaped', null],
    ['- a\u2028b', null],
  ];
  for (const [line, expected] of cases) {
    await t.test(JSON.stringify(line), () => assert.deepEqual(parseChecklistLine(line), expected));
  }
  await t.test('writing drops trailing blanks and writes the prefix of an empty item', () => {
    assert.equal(checklistText([{ done: true, text: 'a  ' }, { done: false, text: '' }]), '- [x] a\n- [ ] ');
  });
  await t.test('splitting a stretch', () => {
    assert.deepEqual(splitTextAndChecklistBlocks('a\n\nb\n- x\n\n- y\nc'),
      [text('a\n\nb'), checklist([false, 'x']), checklist([false, 'y']), text('c')]);
    assert.deepEqual(splitTextAndChecklistBlocks(''), [text('')]);
  });
});

test('helpers of the format', async (t) => {
  await t.test('placeholders', () => {
    assert.equal(isEditorPlaceholderText(' Продолжи\n заметку… '), true);
    assert.equal(isEditorPlaceholderText('пиши тут'), false);
  });
  await t.test('boundary breaks', () => assert.equal(trimBlockBoundaryBreaks('\r\n \n x \n\r\n'), ' \n x '));
  await t.test('invalid image markers', () => {
    assert.equal(stripInvalidImageMarkers(`![](korvanel-image:) ![](korvanel-image:${UUID})`), ` ![](korvanel-image:${UUID})`);
  });
  await t.test('image identifiers keep repeats and their writing', () => {
    assert.deepEqual(imageIdsFromBody(`![](korvanel-image:${UUID})![](korvanel-image: ${UUID} )`), [UUID, ` ${UUID} `]);
  });
});

test('preview text', async (t) => {
  const cases = [
    ['a text line, an empty line, an open item and a dash line', 'Title\n\n- [ ] one\n- two', 'Title\none\ntwo'],
    ['formatting and escapes are resolved', '[[kv:b]]Bold[[/kv:b]] 2\\**3', 'Bold 2**3'],
    ['a file marker previews as its name', `see [Отчёт.pdf](korvanel-file:${UUID})`, 'see Отчёт.pdf'],
    ['images are removed', `![](korvanel-image:${UUID})`, ''],
    ['a dash without a blank stays', '-5 degrees', '-5 degrees'],
    ['an item text is shown as typed', '- [ ] a**b**', 'a**b**'],
  ];
  for (const [name, body, expected] of cases) {
    await t.test(name, () => assert.equal(bodyPreview(body), expected));
  }
});

test('search form: later pairs act on the result of earlier ones', async (t) => {
  const cases = [
    ['Slack', 'slack слак slack'],
    ['слак', 'слак slack'],
    ['Xiaomi и OnePlus', 'xiaomi сяоми xiaomi и oneplus ванплас oneplus'],
    ['ОППО', 'оппо oppo'],
    ['обычный текст', 'обычный текст'],
    ['Ёлка и зёрна', 'елка и зерна'],
  ];
  for (const [input, expected] of cases) {
    await t.test(input, () => assert.equal(normalizeSearchText(input), expected));
  }
});
