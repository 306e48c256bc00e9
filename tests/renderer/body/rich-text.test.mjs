// Formatted text: reading and writing its markup, the escape of text that looks like markup, pieces and formats.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  applyRichTextFormat, clearRichTextFormat, escapeRichText, isRichFormatActive, normalizeRichText, parseRichText,
  serializeRichText, sliceRichText, stripTextFormatMarkers, trimRichTextEnd, trimRichTextStart,
} from '../../../src/renderer/body/rich-text.js';

const bold = (start, end) => ({ start, end, type: 'bold', color: '' });
const italic = (start, end) => ({ start, end, type: 'italic', color: '' });
const underline = (start, end) => ({ start, end, type: 'underline', color: '' });
const color = (name, start, end) => ({ start, end, type: 'color', color: name });
const model = (plainText, ...spans) => ({ plainText, spans });

test('reading stored markup', async (t) => {
  const cases = [
    ['a letter in current bold tokens', '[[kv:b]]x[[/kv:b]]', model('x', bold(0, 1))],
    ['a letter in old bold tokens', '**x**', model('x', bold(0, 1))],
    ['an old colour span', '{red:x}', model('x', color('red', 0, 1))],
    ['the "//" of a web address stays text', 'see http://a.b/c', model('see http://a.b/c')],
    ['"//" at the start opens italic, the next closes it', '//a// b', model('a b', italic(0, 1))],
    ['"//" after a blank opens italic', 'a //b//', model('a b', italic(2, 3))],
    ['old underline', '__u__', model('u', underline(0, 1))],
    ['an open format ends with the text', '[[kv:i]]ab', model('ab', italic(0, 2))],
    ['overlapping tokens close the latest of their own type',
      '[[kv:b]]ab[[kv:i]]cde[[/kv:b]]fgh[[/kv:i]]ij', model('abcdefghij', bold(0, 5), italic(2, 8))],
    ['nested colours', '[[kv:c=red]]a[[kv:c=blue]]b[[/kv:c]]c[[/kv:c]]', model('abc', color('red', 0, 3), color('blue', 1, 2))],
    ['an unknown colour name in a token is text', '[[kv:c=pink]]x', model('[[kv:c=pink]]x')],
    // Closing tokens that close nothing are the user's text, not lost characters.
    ['a lone "}"', 'a}b', model('a}b')],
    ['a lone current closing token', 'x[[/kv:b]]y', model('x[[/kv:b]]y')],
    ['a colour closing token with only bold open', '[[kv:b]]a[[/kv:c]]', model('a[[/kv:c]]', bold(0, 10))],
    ['a backslash before what is no token is text', 'C:\\dir\\}x', model('C:\\dir\\}x')],
    ['an escaped token is text', '2\\**3', model('2**3')],
    ['a doubled backslash before a token is one backslash', 'a\\\\**b**', model('a\\b', bold(2, 3))],
  ];
  for (const [name, markup, expected] of cases) {
    await t.test(name, () => assert.deepEqual(parseRichText(markup), normalizeRichText(expected)));
  }
});

test('writing markup', async (t) => {
  const cases = [
    ['one bold letter', model('x', bold(0, 1)), '[[kv:b]]x[[/kv:b]]'],
    ['overlapping bold and italic', model('abcdefghij', bold(0, 5), italic(2, 8)),
      '[[kv:b]]ab[[kv:i]]cde[[/kv:b]]fgh[[/kv:i]]ij'],
    ['all four formats open in format order and close in reverse', model('x', color('green', 0, 1), underline(0, 1), italic(0, 1), bold(0, 1)),
      '[[kv:b]][[kv:i]][[kv:u]][[kv:c=green]]x[[/kv:c]][[/kv:u]][[/kv:i]][[/kv:b]]'],
    ['crossing colours close and reopen the later one', model('abcdefgh', color('red', 0, 5), color('blue', 3, 8)),
      '[[kv:c=red]]abc[[kv:c=blue]]de[[/kv:c]][[/kv:c]][[kv:c=blue]]fgh[[/kv:c]]'],
    ['no text writes nothing', model('', bold(0, 3)), ''],
    ['ordinary text is written byte for byte', model('Привет, мир: 1/2 {x} a*b_c [link](x) \\n 😀'), 'Привет, мир: 1/2 {x} a*b_c [link](x) \\n 😀'],
    ['a backslash before a token the writer emits is doubled', model('a\\b', bold(2, 3)), 'a\\\\[[kv:b]]b[[/kv:b]]'],
  ];
  for (const [name, source, expected] of cases) {
    await t.test(name, () => {
      assert.equal(serializeRichText(source), expected);
      assert.deepEqual(parseRichText(expected), normalizeRichText(source));
    });
  }
  await t.test('old tokens are written in the current form', () => {
    assert.equal(serializeRichText(parseRichText('**x**')), '[[kv:b]]x[[/kv:b]]');
    assert.equal(serializeRichText(parseRichText('{red:x}')), '[[kv:c=red]]x[[/kv:c]]');
  });
});

test('text that looks like markup survives a write and a read unchanged', async (t) => {
  const texts = [
    'a}b', '2**3', 'my__var', 'see // note', '{red:x', '[[kv:b]]', '[[/kv:b]]', '[[kv:c=red]]x[[/kv:c]]',
    '**bold**', '//a//', 'x //y// z', '__u__', '{blue:sky}', '}}}', '****', '/////', '\\', '\\\\**', 'a\\', '\\{red:',
    'http://a.b//c', '// at start', 'a\n//b', 'tab\t//x',
  ];
  for (const text of texts) {
    await t.test(JSON.stringify(text), () => {
      const markup = escapeRichText(text);
      assert.equal(parseRichText(markup).plainText, text);
      assert.deepEqual(parseRichText(markup).spans, []);
    });
  }
  await t.test('inside every format, including around the tokens the writer emits', () => {
    const text = '}a**b//c__d{red:e[[/kv:b]]\\';
    for (const type of ['bold', 'italic', 'underline', 'color']) {
      const source = model(text, { start: 2, end: 20, type, color: type === 'color' ? 'yellow' : '' });
      assert.deepEqual(parseRichText(serializeRichText(source)), normalizeRichText(source), type);
    }
  });
  await t.test('markup without such sequences is stored as it is', () => {
    assert.equal(escapeRichText('plain text, 3 * 4 = 12; path a/b; name_x {note}'), 'plain text, 3 * 4 = 12; path a/b; name_x {note}');
  });
});

test('normal form', async (t) => {
  const cases = [
    ['a colour that is not configured is dropped', model('ab', color('pink', 0, 1)), model('ab')],
    ['touching bold spans merge', model('abcd', bold(0, 2), bold(2, 4)), model('abcd', bold(0, 4))],
    ['overlapping spans of one format merge even with another between them', model('abcdefgh', bold(0, 5), italic(1, 3), bold(2, 8)),
      model('abcdefgh', bold(0, 8), italic(1, 3))],
    ['positions are clamped, empty and unknown spans dropped', model('abc', { start: -4, end: 9, type: 'bold' }, italic(2, 2),
      { start: 0, end: 1, type: 'strike' }, { start: 'x', end: '2', type: 'underline' }), model('abc', bold(0, 3), underline(0, 2))],
    ['sorted by start, end descending, format order', model('abcd', italic(1, 3), bold(1, 3), underline(0, 2), color('red', 1, 4)),
      model('abcd', underline(0, 2), color('red', 1, 4), bold(1, 3), italic(1, 3))],
    ['a missing text is empty', { spans: [bold(0, 1)] }, model('')],
  ];
  for (const [name, source, expected] of cases) {
    await t.test(name, () => assert.deepEqual(normalizeRichText(source), expected));
  }
});

test('format operations', async (t) => {
  const text = 'abcdefghij';
  await t.test('bold over a half-bold range makes it bold, again removes it there only', () => {
    const half = model(text, bold(0, 4));
    const once = applyRichTextFormat(half, 2, 6, 'bold');
    assert.deepEqual(once.spans, [bold(0, 6)]);
    const twice = applyRichTextFormat(once, 2, 6, 'bold');
    assert.deepEqual(twice.spans, [bold(0, 2)]);
  });
  await t.test('red over blue leaves red inside, blue outside', () => {
    const result = applyRichTextFormat(model(text, color('blue', 0, 10)), 3, 6, 'color', 'red');
    assert.deepEqual(result.spans, [color('blue', 0, 3), color('red', 3, 6), color('blue', 6, 10)]);
  });
  await t.test('the colour that covers the range already is removed', () => {
    assert.deepEqual(applyRichTextFormat(model(text, color('red', 0, 10)), 3, 6, 'color', 'red').spans,
      [color('red', 0, 3), color('red', 6, 10)]);
  });
  await t.test('an unknown type changes nothing', () => {
    assert.deepEqual(applyRichTextFormat(model(text, bold(0, 2)), 0, 5, 'strike'), model(text, bold(0, 2)));
  });
  await t.test('clear cuts every span out of the range', () => {
    const result = clearRichTextFormat(model(text, bold(0, 10), color('green', 2, 8)), 4, 6);
    assert.deepEqual(result.spans, [bold(0, 4), color('green', 2, 4), bold(6, 10), color('green', 6, 8)]);
  });
  await t.test('active only when every position is covered', () => {
    const source = model(text, bold(0, 3), italic(2, 5), bold(3, 6));
    assert.equal(isRichFormatActive(source, 0, 6, 'bold'), true);
    assert.equal(isRichFormatActive(source, 0, 7, 'bold'), false);
    assert.equal(isRichFormatActive(model(text, color('red', 0, 5)), 1, 4, 'color', 'red'), true);
    assert.equal(isRichFormatActive(model(text, color('red', 0, 5)), 1, 4, { type: 'color', color: 'blue' }), false);
  });
});

test('pieces', async (t) => {
  const source = model('  ab cd  ', bold(1, 4), italic(5, 9));
  await t.test('slice cuts spans and moves them', () => {
    assert.deepEqual(sliceRichText(source, 3, 6), model('b c', bold(0, 1), italic(2, 3)));
    assert.deepEqual(sliceRichText(source, 7, 2), model(''));
  });
  await t.test('trimming the end clamps span ends', () => {
    assert.deepEqual(trimRichTextEnd(source), model('  ab cd', bold(1, 4), italic(5, 7)));
  });
  await t.test('trimming the start moves spans left', () => {
    assert.deepEqual(trimRichTextStart(source), model('ab cd  ', bold(0, 2), italic(3, 7)));
  });
  await t.test('the plain text of markup', () => {
    assert.equal(stripTextFormatMarkers('[[kv:b]]x [[kv:i]]y[[/kv:i]] z[[/kv:b]] \\**'), 'x y z **');
  });
});
