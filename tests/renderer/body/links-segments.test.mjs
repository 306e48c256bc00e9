// Links found in text, the display segments of formatted text and the HTML of a text block.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { compactLinkLabel, detectedLinks, linkKind } from '../../../src/renderer/body/links.js';
import { TEXT_PIECE_CHARS, renderRichEditorHtml, richTextSegments, textPieceBreaks } from '../../../src/renderer/body/segments.js';

test('detected links', async (t) => {
  const hrefs = (text) => detectedLinks(text).map((link) => link.href);
  const cases = [
    ['a web address ending in "." or ")"', 'see (https://a.ru/x). and http://b.ru/y)', ['https://a.ru/x', 'http://b.ru/y']],
    ['a bare www address gets https', 'go www.site.com/page!', ['https://www.site.com/page']],
    ['an e-mail address', 'write to Ivan.P+x@mail.example.ru now', ['mailto:Ivan.P+x@mail.example.ru']],
    ['the same address twice is one link', 'http://a.ru http://a.ru', ['http://a.ru']],
    ['www inside a web address is no second link', 'https://www.a.ru', ['https://www.a.ru']],
    ['ten addresses give the first eight', Array.from({ length: 10 }, (_, i) => `http://s${i}.ru`).join(' '),
      Array.from({ length: 8 }, (_, i) => `http://s${i}.ru`)],
    ['no link in plain words', 'просто текст', []],
  ];
  for (const [name, text, expected] of cases) {
    await t.test(name, () => assert.deepEqual(hrefs(text), expected));
  }
  await t.test('positions, kinds and labels', () => {
    const [url, mail] = detectedLinks('x https://a.ru/p. y@z.io');
    assert.deepEqual(url, { label: 'https://a.ru/p', href: 'https://a.ru/p', start: 2, end: 16, kind: 'url' });
    assert.equal(mail.kind, 'email');
    assert.equal(compactLinkLabel('a'.repeat(50)), `${'a'.repeat(39)}...`);
    assert.equal(compactLinkLabel('a'.repeat(42)), 'a'.repeat(42));
  });
  await t.test('link kinds', () => {
    assert.deepEqual(['mailto:a@b.c', 'tel:+7', 'https://x'].map(linkKind), ['email', 'phone', 'url']);
  });
});

test('segments', () => {
  const model = { plainText: 'ab http://x.ru cd', spans: [{ start: 0, end: 5, type: 'bold' }, { start: 1, end: 17, type: 'color', color: 'red' }] };
  assert.deepEqual(richTextSegments(model), [
    { text: 'a', classes: ['format-bold'], link: '' },
    { text: 'b ', classes: ['format-bold', 'format-color', 'format-red'], link: '' },
    { text: 'ht', classes: ['format-bold', 'format-color', 'format-red', 'body-inline-link'], link: 'http://x.ru' },
    { text: 'tp://x.ru', classes: ['format-color', 'format-red', 'body-inline-link'], link: 'http://x.ru' },
    { text: ' cd', classes: ['format-color', 'format-red'], link: '' },
  ]);
});

test('editor HTML', async (t) => {
  await t.test('formats and links become spans, plain text stays bare', () => {
    const model = { plainText: 'a b\nhttps://x.ru', spans: [{ start: 2, end: 3, type: 'italic' }] };
    assert.equal(renderRichEditorHtml(model),
      'a <span class="format-italic">b</span>\n<span class="body-inline-link" data-inline-link="https://x.ru" title="https://x.ru">https://x.ru</span>');
  });
  await t.test('a hostile text and link stay text', () => {
    const text = `<img src=x onerror=alert(1)> http://a.ru/"><script>x</script> 'q' &amp;`;
    const html = renderRichEditorHtml({ plainText: text, spans: [{ start: 0, end: 5, type: 'bold' }] });
    assert.doesNotMatch(html, /<img|<script|onerror="/);
    assert.match(html.replace(/<\/?span[^>]*>/g, ''), /&lt;img src=x onerror=alert\(1\)&gt;/);
    assert.match(html, /&#039;q&#039; &amp;amp;/);
  });
  await t.test('an empty text is empty HTML', () => assert.equal(renderRichEditorHtml({ plainText: '', spans: [] }), ''));
});

// Each piece of a long text reads back as one line feed at its end (a block end), so a cut stands only where that
// line feed is exactly the text's: after a character that is no line feed, not at the end, and in no span.
test('a long text is cut into pieces only where each piece reads back as drawn', async (t) => {
  const N = TEXT_PIECE_CHARS;
  const filler = 'x'.repeat(N);
  const cases = [
    ['a short text is one piece', 'a\nb', [], []],
    ['a cut at the first line feed after a piece\'s length', `${filler}ab\ncd\n${filler}\nz`, [], [N + 2, 2 * N + 6]],
    ['never after a line feed', `${filler.slice(1)}\n\nb\nc`, [], [N + 2]],
    ['never at the very end', `${filler}\n`, [], []],
    ['never inside a span', `${filler}\na\nb`, [{ start: N - 1, end: N + 2, type: 'bold', color: '' }], [N + 2]],
  ];
  for (const [name, text, spans, expected] of cases) {
    await t.test(name, () => assert.deepEqual(textPieceBreaks(text, spans), expected));
  }
  const html = renderRichEditorHtml({ plainText: `${filler}\n${filler}`, spans: [] });
  assert.equal(html.match(/<div class="body-piece"/g).length, 2);
  assert.equal(html.replace(/<[^>]+>/g, ''), `${filler}${filler}`);
});
