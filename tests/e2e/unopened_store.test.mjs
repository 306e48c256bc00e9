// A store sealed under a key that is not at hand when the program starts (as with a locked keyring): the page
// begins afresh, the first save keeps the old file aside instead of replacing it, and at a start where the file
// opens its notes come back beside those written meanwhile. The program's key here is its key file; how the
// Secret Service's key comes and goes is tests/keyring's part.
import assert from 'node:assert/strict';
import { createCipheriv, randomBytes } from 'node:crypto';
import { chmodSync, mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { makeProfile, pollUntil, startApp, startDisplay } from './harness.mjs';
import { pageCall } from './workspace-stores.mjs';
import { workspaceInput } from './workspace-input.mjs';

// The protected file format of src/platform/protect/sealed_format.hpp: magic and version, nonce, tag, ciphertext.
function seal(key, text) {
  const header = Buffer.from([0xff, 0x4b, 0x56, 0x44, 0x50, 0x01]);
  const nonce = randomBytes(12);
  const cipher = createCipheriv('aes-256-gcm', key, nonce);
  cipher.setAAD(header);
  const body = Buffer.concat([cipher.update(text, 'utf8'), cipher.final()]);
  return Buffer.concat([header, nonce, cipher.getAuthTag(), body]);
}

const BEFORE = JSON.stringify({
  saveCounter: 40,
  authChoiceCompleted: true,
  notes: [{ id: 'before', title: 'Записано до блокировки', body: 'Старая заметка', updatedAt: '2026-12-01T10:00:00.000Z' }],
});

let display;
let profile;
let folder;
before(async () => {
  display = await startDisplay({ windowManager: false });
  profile = makeProfile();
  folder = join(profile.env.XDG_DATA_HOME, 'KORVANEL');
  mkdirSync(folder, { recursive: true, mode: 0o700 });
});
after(async () => {
  await display?.stop();
  if (profile) rmSync(profile.root, { recursive: true, force: true });
});

const named = (prefix) => readdirSync(folder).filter((name) => name.startsWith(prefix));

async function titles(app) {
  await app.waitFor(() => app.script('return !!(window.korvanel && window.korvanel.getStore)'), { timeout: 20000 });
  const store = await pageCall(app, 'getStore');
  return store.notes.map((note) => note.title).sort();
}

test('the notes of a store that did not open come back, with those written meanwhile', async () => {
  // The key at hand is the key file's; the store was sealed under another one.
  const keyAtHand = randomBytes(32);
  writeFileSync(join(folder, 'data-protection.key'), keyAtHand);
  chmodSync(join(folder, 'data-protection.key'), 0o600);
  const sealedElsewhere = seal(randomBytes(32), BEFORE);
  writeFileSync(join(folder, 'store.json'), sealedElsewhere);

  let app = await startApp({ display, profile, keepProfile: true });
  try {
    assert.ok(!(await titles(app)).includes('Записано до блокировки'), 'the page begins afresh');
    await pageCall(app, 'createNote', { title: 'Записано без ключа', body: 'Новая заметка' });
    await pollUntil(() => named('store.unopened-').length === 1, { what: 'the old store kept aside' });
  } finally {
    await app.stop();
  }
  const [kept] = named('store.unopened-');
  assert.deepEqual(readFileSync(join(folder, kept)), sealedElsewhere, 'kept byte for byte');

  // The stand-in for the keyring coming back: the kept copy now opens with a key the program has.
  writeFileSync(join(folder, kept), seal(keyAtHand, BEFORE));
  app = await startApp({ display, profile, keepProfile: true });
  try {
    assert.deepEqual(await titles(app), ['Записано без ключа', 'Записано до блокировки', 'Добро пожаловать в KORVANEL'].sort());
    await pollUntil(() => named('store.recovered-').length === 1 && named('store.unopened-').length === 0,
      { what: 'the kept copy retired' });
  } finally {
    await app.stop();
  }

  app = await startApp({ display, profile, keepProfile: true });
  try {
    assert.deepEqual(await titles(app), ['Записано без ключа', 'Записано до блокировки', 'Добро пожаловать в KORVANEL'].sort(),
      'read from the store alone');
  } finally {
    await app.stop();
  }
});

// A store cut short with its key at hand was kept as unopened, promised back "at a start where its key is at hand",
// and the window showed a fresh store without a word. Now it is damaged: the previous copy is read, and the window
// says once where the damaged file was kept.
test('a store cut in half is kept as damaged, the previous copy is read, and the window says where the file is', async () => {
  rmSync(folder, { recursive: true, force: true });
  mkdirSync(folder, { recursive: true, mode: 0o700 });
  const key = randomBytes(32);
  writeFileSync(join(folder, 'data-protection.key'), key);
  chmodSync(join(folder, 'data-protection.key'), 0o600);
  const doc = (title) => JSON.stringify({ saveCounter: 5, authChoiceCompleted: true, notes: [{ id: 'n', title, body: title, updatedAt: '2026-12-01T10:00:00.000Z' }] });
  writeFileSync(join(folder, 'store.previous.json'), seal(key, doc('Предыдущая копия')));
  const current = seal(key, doc('Текущая копия'));
  const cut = current.subarray(0, Math.floor(current.length / 2));
  writeFileSync(join(folder, 'store.json'), cut);

  const notice = (running) => running.script(`return Array.from(document.querySelectorAll('#store-notices .store-notice:not([hidden])'),
    (element) => element.querySelector('span')?.textContent ?? element.textContent);`);
  let app = await startApp({ display, profile, keepProfile: true });
  try {
    assert.deepEqual(await titles(app), ['Предыдущая копия']);
    const [damaged] = named('store.damaged-');
    assert.ok(damaged, 'kept as damaged');
    assert.deepEqual(named('store.unopened-'), []);
    assert.deepEqual(readFileSync(join(folder, damaged)), cut, 'kept byte for byte');
    const shown = await app.waitFor(async () => {
      const texts = await notice(app);
      return texts.length > 0 ? texts : null;
    });
    assert.deepEqual(shown, ['Сохранённые заметки не удалось прочитать, открыта предыдущая сохранённая копия. ' +
      'Повреждённый файл сохранён: ' + join(folder, damaged)]);
    await workspaceInput(app).click('#store-notices .store-notice-close');
    assert.deepEqual(await notice(app), [], 'closed, it stays closed');
  } finally {
    await app.stop();
  }
  app = await startApp({ display, profile, keepProfile: true });
  try {
    assert.deepEqual(await titles(app), ['Предыдущая копия']);
    assert.deepEqual(await notice(app), [], 'told once');
  } finally {
    await app.stop();
  }
});
