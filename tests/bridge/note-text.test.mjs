// What the bridge derives from a note body: cleaned body, plain text, fallback title, preview, image ids.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createWorld, plain } from './harness.mjs';
import { NOTE_TEXT_CASES, UUID } from '../renderer/body/note-text-cases.mjs';

const page = await createWorld().openPage();
const call = (name) => (...args) => plain(page.internal(name)(...args));

// The bridge reads bodies with the shared body modules: the same table of cases runs against both.
for (const [name, cases] of Object.entries(NOTE_TEXT_CASES)) {
  test(`${name}, as the bridge does it`, async (t) => {
    const derive = call(name);
    for (const [label, args, expected] of cases) {
      await t.test(label, () => assert.deepEqual(derive(...args), expected));
    }
  });
}

test('a file marker never reaches across a line for the bridge either', () => {
  assert.deepEqual(call('fileIdsFromBody')(`see [note\n\n[Отчёт](korvanel-file:${UUID})`), [UUID]);
  assert.equal(call('bodyPreviewText')(`see [note\n\n[Отчёт](korvanel-file:${UUID})`), 'see [note\n\nОтчёт');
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
