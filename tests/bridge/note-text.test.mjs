// What the bridge derives from a note body: cleaned body, plain text, fallback title, preview, image ids.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createWorld, plain } from './harness.mjs';

const UUID = '0f8fad5b-d9cb-469f-a165-70867728950e';
const UUID_UPPER = 'A3BB189E-8BF9-3888-9912-ACE4E6543002';

const page = await createWorld().openPage();
const call = (name) => (...args) => plain(page.internal(name)(...args));

test('placeholder lines', async (t) => {
  const isPlaceholder = call('isEditorPlaceholderText');
  const cases = [
    ['пиши тут...', true],
    ['  ПИШИ   ТУТ…  ', true],
    ['Продолжи\tзаметку...', true],
    ['начни заметку...', true],
    ['начни заметку..', false],
    ['пиши тут... сейчас', false],
    ['', false],
    [undefined, false],
  ];
  for (const [line, expected] of cases) {
    await t.test(JSON.stringify(line), () => assert.equal(isPlaceholder(line), expected));
  }
});

test('stripEditorPlaceholders', async (t) => {
  const strip = call('stripEditorPlaceholders');
  const cases = [
    ['a placeholder line in capitals with the ellipsis character and an empty line', 'НАЧНИ ЗАМЕТКУ…\n', ''],
    ['three blank lines between paragraphs become one', 'a\n\n\n\nb', 'a\n\nb'],
    ['CR LF line ends are read and written as LF', 'a\r\nпиши тут...\r\nb', 'a\nb'],
    ['the result is trimmed', '  \n a \n\n', 'a'],
    ['missing is the empty text', undefined, ''],
  ];
  for (const [name, body, expected] of cases) {
    await t.test(name, () => assert.equal(strip(body), expected));
  }
});

test('stripTextFormatMarkers', async (t) => {
  const strip = call('stripTextFormatMarkers');
  const cases = [
    ['current markup spans', '[[kv:b]]bold[[/kv:b]] and [[kv:c=red]]red[[/kv:c]]', 'bold and red'],
    ['a span closes at the first closing token of any kind', '[[kv:i]]a[[/kv:b]]b[[/kv:i]]', 'ab[[/kv:i]]'],
    ['two nested current spans keep the inner opening and the outer closing token',
      '[[kv:b]]x [[kv:i]]y[[/kv:i]] z[[/kv:b]]', 'x [[kv:i]]y z[[/kv:b]]'],
    ['an unknown colour is not a span', '[[kv:c=pink]]x[[/kv:c]]', '[[kv:c=pink]]x[[/kv:c]]'],
    ['old bold, italic and underline', '**a** //b// __c__', 'a b c'],
    ['old colour spans', '{blue:sky} {green:grass}', 'sky grass'],
    ['an old span inside a current one is removed whole', '[[kv:u]]**x**[[/kv:u]]', 'x'],
    ['spans may cross lines', '**a\nb**', 'a\nb'],
    ['an unclosed token stays', '**a', '**a'],
  ];
  for (const [name, text, expected] of cases) {
    await t.test(name, () => assert.equal(strip(text), expected));
  }
});

test('titleFromBody', async (t) => {
  const title = call('titleFromBody');
  const line64 = 'x'.repeat(64);
  const cases = [
    ['the empty body', '', 'Без названия'],
    ['a body of one image marker', `![](korvanel-image:${UUID})`, 'Изображение'],
    ['an image marker and formatting only', `**** ![](korvanel-image:nope)`, 'Изображение'],
    ['the first line that is not blank', '\n   \n  First  \nSecond', 'First'],
    ['a first line of 70 characters', 'y'.repeat(70), 'y'.repeat(61) + '...'],
    ['a first line of exactly 64 characters', line64, line64],
    ['a first word in bold', '**Hello** world', 'Hello world'],
    ['an old colour span', '{yellow:Sunny} day', 'Sunny day'],
    ['a done checklist line keeps its prefix', '- [x] Купить хлеб', '- [x] Купить хлеб'],
    ['a file marker stays as written', `[Отчёт](korvanel-file:${UUID})`, `[Отчёт](korvanel-file:${UUID})`],
    ['placeholder lines are skipped', 'пиши тут...\nReal', 'Real'],
  ];
  for (const [name, body, expected] of cases) {
    await t.test(name, () => assert.equal(title(body), expected));
  }
});

test('bodyPreviewText', async (t) => {
  const preview = call('bodyPreviewText');
  const cases = [
    ['a done checklist line previews as its item text', '- [x] Купить хлеб', 'Купить хлеб'],
    ['a file marker previews as its file name', `see [Отчёт.pdf](korvanel-file:${UUID})`, 'see Отчёт.pdf'],
    ['image markers are removed', `![](korvanel-image:${UUID})`, ''],
    ['blank lines before a checklist line go with its prefix', 'Title\n\n- [ ] one\n- [] two', 'Title\none\ntwo'],
    ['an empty checklist item joins the next line', '- [ ]\nnext', 'next'],
    ['list dashes are removed', '- apples\n  - pears', 'apples\npears'],
    ['formatting is removed', '[[kv:b]]Bold[[/kv:b]] text', 'Bold text'],
    ['a dash without space is kept', '-5 degrees', '-5 degrees'],
  ];
  for (const [name, body, expected] of cases) {
    await t.test(name, () => assert.equal(preview(body), expected));
  }
});

test('imageIdsFromBody', async (t) => {
  const ids = call('imageIdsFromBody');
  const cases = [
    ['two markers of one UUID give it twice', `![](korvanel-image:${UUID}) ![](korvanel-image:${UUID})`, [UUID, UUID]],
    ['an identifier that is not a UUID is left out', `![](korvanel-image:photo-1) ![](korvanel-image:${UUID_UPPER})`, [UUID_UPPER]],
    ['an identifier is returned untrimmed', `![](korvanel-image: ${UUID} )`, [` ${UUID} `]],
    ['an empty marker gives nothing', '![](korvanel-image:)', []],
    ['missing is the empty text', undefined, []],
  ];
  for (const [name, body, expected] of cases) {
    await t.test(name, () => assert.deepEqual(ids(body), expected));
  }
});

test('canGenerateAiTitle needs an empty title, a preview and an access token', async (t) => {
  const can = call('canGenerateAiTitle');
  const signedIn = { auth: { accessToken: 'token' } };
  const cases = [
    ['signed in, no title, text', signedIn, '', 'Some text', true],
    ['a title', signedIn, 'T', 'Some text', false],
    ['a blank title counts as none', signedIn, '  ', 'Some text', true],
    ['one image marker only: the preview is empty', signedIn, '', `![](korvanel-image:${UUID})`, false],
    ['signed out', { auth: null }, '', 'Some text', false],
    ['an empty access token', { auth: { accessToken: '' } }, '', 'Some text', false],
  ];
  for (const [name, store, titleText, body, expected] of cases) {
    await t.test(name, () => assert.equal(can(store, titleText, body), expected));
  }
});

test('the shared text functions are exposed to the workspace script', () => {
  const shared = page.window.korvanelNoteText;
  assert.deepEqual(Object.keys(shared), [
    'isEditorPlaceholderText', 'stripEditorPlaceholders', 'imageIdsFromBody', 'isValidImageId', 'isValidFileId',
  ]);
  assert.equal(shared.isValidFileId(` ${UUID} `), true);
  assert.equal(shared.isValidImageId('x'), false);
});
