// A text block in the real engine, driven by real input: typing, Enter, Backspace and paste read back as the
// user's text; selections map to text positions and back; the format popover on a mouse selection; links.
import assert from 'node:assert/strict';
import { existsSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import fc from 'fast-check';

import { normalizeRichText, serializeRichText } from '../../src/renderer/body/rich-text.js';
import { TEXT_PIECE_CHARS, textPieceBreaks } from '../../src/renderer/body/segments.js';
import { installLinkOpener, makeProfile, startApp, startDisplay } from './harness.mjs';

const PAGE = 'korvanel://localhost/test/body-editor.html';
const KEY = { enter: '\uE007', backspace: '\uE003', delete: '\uE017', shift: '\uE008', control: '\uE009', right: '\uE014', end: '\uE010' };

let display;
let profile;
let app;
let record;

const page = (source, ...args) => app.script(`return bodyTest.${source}`, args);

async function blockElement() {
  const found = await app.call('POST', '/element', { using: 'css selector', value: '[data-body-text]' });
  return Object.values(found)[0];
}

async function type(text) {
  await app.call('POST', `/element/${await blockElement()}/value`, { text });
}

async function press(...keys) {
  const actions = [];
  for (const key of keys) actions.push({ type: 'keyDown', value: key }, { type: 'keyUp', value: key });
  await app.call('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
}

async function chord(modifier, key) {
  await app.call('POST', '/actions', {
    actions: [{
      type: 'key',
      id: 'keyboard',
      actions: [{ type: 'keyDown', value: modifier }, { type: 'keyDown', value: key }, { type: 'keyUp', value: key }, { type: 'keyUp', value: modifier }],
    }],
  });
}

async function pointer(...steps) {
  const actions = steps.flatMap((step) => {
    if (step.down) return [{ type: 'pointerDown', button: 0 }];
    if (step.up) return [{ type: 'pointerUp', button: 0 }];
    return [{ type: 'pointerMove', x: Math.round(step.x), y: Math.round(step.y), origin: 'viewport', duration: step.duration || 0 }];
  });
  await app.call('POST', '/actions', { actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions }] });
  await app.call('DELETE', '/actions');
}

async function click(x, y) {
  await pointer({ x, y }, { down: true }, { up: true });
  await sleep(50);
}

async function mountFocused(markup) {
  await page('mount(arguments[0])', markup);
  await app.call('POST', `/element/${await blockElement()}/click`, {});
}

// The page's reading of the block must agree with what the engine shows: per character, bold as drawn.
const BOLD_AS_SHOWN = `const block = document.querySelector('[data-body-text]');
  const walker = document.createTreeWalker(block, NodeFilter.SHOW_TEXT);
  let shown = '';
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const weight = Number(getComputedStyle(node.parentElement).fontWeight);
    for (const ch of node.data) shown += weight >= 600 ? 'B'.repeat(ch.length) : '.'.repeat(ch.length);
  }
  const { model } = bodyTest.read();
  let read = '';
  for (let at = 0; at < model.plainText.length; at += 1) {
    read += model.spans.some((s) => s.type === 'bold' && s.start <= at && s.end > at) ? 'B' : '.';
  }
  return { shown: shown.slice(0, read.length), read };`;

before(async () => {
  display = await startDisplay({ windowManager: false });
  profile = makeProfile();
  record = installLinkOpener(profile);
  app = await startApp({ display, profile, keepProfile: true });
  await app.call('POST', '/url', { url: PAGE });
  await app.waitFor(() => app.script('return Boolean(window.bodyTest && window.korvanel)'));
});

after(async () => {
  await app?.stop();
  profile?.remove();
  await display?.stop();
});

for (const engine of [true, false]) describe(`reading what the user typed, ${engine ? 'through the engine\'s editing commands' : 'inserted directly'}`, () => {
  before(() => page('useEngineCommands(arguments[0])', engine));
  after(() => page('useEngineCommands(true)'));

  test('every markup character typed is the text read back, and survives the body', async () => {
    await mountFocused('');
    const line = 'a}b 2**3 my__var see // note {red:x [[kv:b]] [[/kv:c]] __u__ \\ //';
    await type('- [ ] milk');
    await press(KEY.enter);
    await type(line);
    const { model, raw, html } = await page('read()');
    const typed = `- [ ] milk\n${line}`;
    assert.equal(model.plainText, typed);
    assert.deepEqual(model.spans, []);
    assert.doesNotMatch(html, /<(div|br|p)\b/i);
    assert.equal(await page('bodyRoundTrip(arguments[0])', raw), typed);
  });

  test('Enter is exactly one line feed, also at the end and inside a format', async () => {
    await mountFocused('');
    await type('ab');
    await press(KEY.enter);
    assert.equal((await page('read()')).model.plainText, 'ab\n');
    await press(KEY.enter);
    await type('cd');
    assert.equal((await page('read()')).model.plainText, 'ab\n\ncd');
    await chord(KEY.shift, KEY.enter);
    assert.equal((await page('read()')).model.plainText, 'ab\n\ncd\n');

    await mountFocused('[[kv:b]]abcd[[/kv:b]]');
    await page('select(2, 2)');
    await press(KEY.enter);
    const { model, html } = await page('read()');
    assert.deepEqual(model, { plainText: 'ab\ncd', spans: [{ start: 0, end: 5, type: 'bold', color: '' }] });
    assert.doesNotMatch(html, /<(div|br|p)\b/i);
  });

  // A long text is drawn in blocks of its own, one per piece; the engine edits across them as across lines.
  test('a long text drawn in pieces reads back as drawn, and Backspace, Enter and typing at a piece\'s start as typed', async () => {
    const lines = Array.from({ length: 400 }, (_, i) => (i % 17 === 5 ? '' : `строка ${i} с текстом https://x.ru/${i % 3}`));
    const plainText = lines.join('\n').replace('\n\n', '\n\n\n');
    const model = normalizeRichText({ plainText, spans: [{ start: TEXT_PIECE_CHARS - 40, end: TEXT_PIECE_CHARS + 60, type: 'bold', color: '' },
      { start: 3 * TEXT_PIECE_CHARS, end: 3 * TEXT_PIECE_CHARS + 5, type: 'color', color: 'red' }] });
    const breaks = textPieceBreaks(model.plainText, model.spans);
    assert.ok(breaks.length >= 3);
    const [{ read, points }] = await page('readBack(arguments[0])', [model]);
    assert.deepEqual(read, model);
    assert.deepEqual(points, []);

    const { html } = await page('mount(arguments[0])', serializeRichText(model));
    assert.equal(html.match(/class="body-piece"/g).length, breaks.length + 1);
    await app.call('POST', `/element/${await blockElement()}/click`, {});
    const at = breaks[1];
    await page('select(arguments[0], arguments[0])', at + 1);
    await press(KEY.backspace);
    // The block's markup, read again piece by piece after each input, is what the whole block reads.
    const readsWhole = async (text) => {
      const { model: whole, raw } = await page('read()');
      assert.equal(whole.plainText, text);
      assert.equal(raw, serializeRichText(whole));
    };
    await readsWhole(plainText.slice(0, at) + plainText.slice(at + 1));
    await press(KEY.enter);
    await type('новое');
    await readsWhole(`${plainText.slice(0, at)}\nновое${plainText.slice(at + 1)}`);
    // Three characters and the line feed of a later piece's end go ("новое" moved them five places on).
    await page('select(arguments[0], arguments[0])', breaks[2] - 3 + 5);
    await press(KEY.delete, KEY.delete, KEY.delete, KEY.delete);
    await readsWhole(`${plainText.slice(0, at)}\nновое${plainText.slice(at + 1, breaks[2] - 3)}${plainText.slice(breaks[2] + 1)}`);
  });

  test('Backspace and Delete across a format boundary keep text and formats as shown', async () => {
    await mountFocused('[[kv:b]]bold[[/kv:b]]plain');
    await page('select(5, 5)');
    await press(KEY.backspace, KEY.backspace);
    let read = await page('read()');
    assert.equal(read.model.plainText, 'bollain');
    assert.deepEqual(read.model.spans, [{ start: 0, end: 3, type: 'bold', color: '' }]);
    await type('X');
    read = await page('read()');
    assert.equal(read.model.plainText, 'bolXlain');
    const bold = await app.script(BOLD_AS_SHOWN);
    assert.equal(bold.read, bold.shown);

    await mountFocused('plain[[kv:i]]ital[[/kv:i]]');
    await page('select(4, 4)');
    await press(KEY.delete, KEY.delete);
    read = await page('read()');
    assert.equal(read.model.plainText, 'plaital');
    assert.deepEqual(read.model.spans, [{ start: 4, end: 7, type: 'italic', color: '' }]);
  });

  test('pasted HTML goes in as plain text', async () => {
    await page('prepareCopy(arguments[0])', '<b>Жирный</b> <i>курсив</i> <a href="https://x.ru">ссылка</a><div>вторая <span style="color:red">строка</span></div>');
    await chord(KEY.control, 'c');
    await mountFocused('start ');
    await page('select(6, 6)');
    await chord(KEY.control, 'v');
    const { model, html, raw } = await page('read()');
    assert.match(model.plainText, /^start Жирный курсив ссылка\s*\n\s*вторая строка\s*$/);
    assert.deepEqual(model.spans, []);
    assert.doesNotMatch(html, /<(?!\/?span\b)[a-z]/i);
    assert.doesNotMatch(html, /style=/);
    assert.equal(await page('bodyRoundTrip(arguments[0])', raw), model.plainText);
  });
});

describe('selection and text positions', () => {
  const contents = [
    ['nested spans, line feeds and surrogate pairs', 'mount(arguments[0])', '[[kv:b]]a😀[[kv:i]]b\nc[[/kv:i]][[/kv:b]]d𝒜e\n\n[[kv:c=red]]f[[kv:u]]g😀[[/kv:u]][[/kv:c]]h'],
    ['line blocks as the engine may make them', 'setHtml(arguments[0])', '<div>a😀</div><div><b>b</b>c</div><p>d</p>e'],
    ['BR elements', 'setHtml(arguments[0])', 'a<br>b<br><br><span class="format-bold">c<br></span>d'],
    ['deep nesting with a link', 'setHtml(arguments[0])', '<span class="format-bold">x<span class="format-italic">y😀<span data-inline-link="https://a.ru">https://a.ru</span></span></span>\nz'],
  ];
  for (const [name, call, content] of contents) {
    test(`every position and range maps to a DOM point and back: ${name}`, async () => {
      if (call.startsWith('setHtml')) await page('mount("")');
      await page(call, content);
      const { length, failures } = await page('roundTrips()');
      assert.ok(length > 4);
      assert.deepEqual(failures, []);
    });
  }

  test('generated formatted texts read back from the engine as drawn, with every position mapped both ways', async () => {
    const pieces = ['a', 'я', ' ', '\n', '\n\n', '😀', '𝒜', '<b>', '&amp;', '\t', 'https://x.ru/a', 'mail@x.io', '}', '**', '\\'];
    const span = fc.record({
      start: fc.nat({ max: 40 }), end: fc.nat({ max: 40 }),
      type: fc.constantFrom('bold', 'italic', 'underline', 'color'), color: fc.constantFrom('red', 'blue', 'green', 'yellow'),
    }).map((item) => (item.type === 'color' ? item : { ...item, color: '' }));
    const models = fc.sample(fc.record({
      plainText: fc.array(fc.constantFrom(...pieces), { maxLength: 12 }).map((parts) => parts.join('')),
      spans: fc.array(span, { maxLength: 5 }),
    }), { numRuns: 150, seed: 20261227 }).map((model) => normalizeRichText(model));
    await page('mount("")');
    const results = await page('readBack(arguments[0])', models);
    results.forEach(({ read, points }, index) => {
      // The one line feed at the very end is the engine's, not text.
      const expected = models[index].plainText.endsWith('\n')
        ? normalizeRichText({ plainText: models[index].plainText.slice(0, -1), spans: models[index].spans })
        : models[index];
      assert.deepEqual(read, expected, JSON.stringify(models[index]));
      assert.deepEqual(points, [], JSON.stringify(models[index]));
    });
  });

  test('a selection made with the keyboard counts a surrogate pair as two positions', async () => {
    await mountFocused('a😀b\nc');
    await page('select(0, 0)');
    await app.call('POST', '/actions', {
      actions: [{
        type: 'key',
        id: 'keyboard',
        actions: [{ type: 'keyDown', value: KEY.shift }, ...[1, 2, 3].flatMap(() => [{ type: 'keyDown', value: KEY.right }, { type: 'keyUp', value: KEY.right }]), { type: 'keyUp', value: KEY.shift }],
      }],
    });
    assert.deepEqual(await page('selection()'), { start: 0, end: 4 });
  });
});

describe('the format popover on a mouse selection', () => {
  async function dragOver(start, end) {
    const from = await page('rectOf(arguments[0], arguments[1])', start, start + 1);
    const to = await page('rectOf(arguments[0], arguments[1])', end - 1, end);
    await pointer({ x: from.left + 1, y: (from.top + from.bottom) / 2 }, { down: true },
      { x: to.right - 1, y: (to.top + to.bottom) / 2, duration: 100 }, { up: true });
    await sleep(100);
  }

  async function pressButton(selector) {
    const centre = await page('buttonCentre(arguments[0])', selector);
    await click(centre.x, centre.y);
  }

  test('buttons apply and clear formats and keep the selection and the popover', async () => {
    await page('mount(arguments[0])', 'hello world and more');
    await dragOver(0, 5);
    assert.deepEqual(await page('selection()'), { start: 0, end: 5 });
    let popover = await page('popover()');
    assert.equal(popover.visible, true);
    const rect = await page('rectOf(0, 5)');
    assert.ok(popover.top >= rect.bottom, 'below the selection');

    await pressButton('[data-text-format="bold"]');
    assert.equal((await page('read()')).raw, '[[kv:b]]hello[[/kv:b]] world and more');
    assert.deepEqual(await page('selection()'), { start: 0, end: 5 });
    assert.equal((await page('popover()')).visible, true);

    await pressButton('[data-text-color="red"]');
    assert.equal((await page('read()')).raw, '[[kv:b]][[kv:c=red]]hello[[/kv:c]][[/kv:b]] world and more');
    await pressButton('[data-text-format="bold"]');
    assert.equal((await page('read()')).raw, '[[kv:c=red]]hello[[/kv:c]] world and more');
    await pressButton('[data-text-format="clear"]');
    assert.equal((await page('read()')).raw, 'hello world and more');
    assert.equal((await page('events()')).saves, 4);

    await click(5, 5);
    popover = await page('popover()');
    assert.equal(popover.visible, false);
    assert.equal(await page('remembered()'), null);
  });

  test('a drag released above the block ends on its first line, below it on its last', async () => {
    await page('mount(arguments[0])', 'first line\nsecond line\nthird');
    const inside = await page('rectOf(14, 15)');
    const top = await page('rectOf(0, 1)');
    await pointer({ x: inside.left + 1, y: (inside.top + inside.bottom) / 2 }, { down: true },
      { x: top.left + 1, y: top.top - 30, duration: 100 }, { up: true });
    await sleep(100);
    assert.deepEqual(await page('remembered()'), { start: 0, end: 14 });

    const last = await page('rectOf(27, 28)');
    await pointer({ x: inside.left + 1, y: (inside.top + inside.bottom) / 2 }, { down: true },
      { x: last.right + 200, y: last.bottom + 40, duration: 100 }, { up: true });
    await sleep(100);
    assert.deepEqual(await page('remembered()'), { start: 14, end: 28 });
  });
});

describe('links in text', () => {
  test('a click opens the link dialog once, and "open" reaches the desktop with the link', async () => {
    await page('mount(arguments[0])', 'see https://Example.com/a%20b?q=1 or mail@example.org');
    const url = await page('rectOf(6, 10)');
    await pointer({ x: url.left + 2, y: (url.top + url.bottom) / 2 });
    assert.equal(await app.script('return document.querySelector("[data-body-text]").style.cursor'), 'pointer');
    await click(url.left + 2, (url.top + url.bottom) / 2);
    assert.deepEqual(await page('linkDialog()'), { label: 'https://Example.com/a%20b?q=1', href: 'https://Example.com/a%20b?q=1', kind: 'url' });

    const open = await app.script('const b = document.getElementById("link-open").getBoundingClientRect(); return { x: b.left + b.width / 2, y: b.top + b.height / 2 };');
    await click(open.x, open.y);
    const opened = await app.waitFor(() => existsSync(record) && readFileSync(record, 'utf8'));
    assert.equal(opened, 'https://example.com/a%20b?q=1');
    assert.deepEqual((await page('events()')).toasts, []);

    const mail = await page('rectOf(40, 44)');
    await click(mail.left + 2, (mail.top + mail.bottom) / 2);
    assert.equal((await page('linkDialog()')).kind, 'email');
    assert.equal((await page('linkDialog()')).href, 'mailto:mail@example.org');
  });
});

describe('a typed note across a restart', () => {
  test('every markup character typed in a text block is the same text after the program starts again', async () => {
    await mountFocused('');
    const lines = ['- [ ] milk', 'a}b 2**3 my__var see // note {red:x [[kv:b]]', '[f](korvanel-file:0f8fad5b-d9cb-469f-a165-70867728950e)', 'пиши тут...', '-5 \\ //'];
    for (const [index, line] of lines.entries()) {
      if (index > 0) await press(KEY.enter);
      await type(line);
    }
    const file = join(profile.env.XDG_DATA_HOME, 'KORVANEL', 'store.json');
    const before = existsSync(file) ? statSync(file).mtimeMs : 0;
    const id = await app.asyncScript('const done = arguments[arguments.length - 1]; bodyTest.saveNote().then(done, (e) => done(String(e)));');
    // The host writes the store off the UI thread: the file is replaced once the note is durable.
    await app.waitFor(() => existsSync(file) && statSync(file).mtimeMs !== before);
    await sleep(300);
    await app.stop();
    app = await startApp({ display, profile, keepProfile: true });
    await app.call('POST', '/url', { url: PAGE });
    await app.waitFor(() => app.script('return Boolean(window.bodyTest && window.korvanel)'));
    const note = await app.asyncScript('const done = arguments[arguments.length - 1]; bodyTest.storedNote(arguments[0]).then(done, (e) => done(String(e)));', [id]);
    assert.deepEqual(note, { texts: [lines.join('\n')], title: lines[0] });
  });
});
