// The lock screen's check: only the page interface's plain true unlocks; anything else keeps the lock.
import { page, installKorvanel, fakeClock } from './support/fake-page.mjs';
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { state } from '../../../src/renderer/workspace/state.js';
import { setupRoots } from '../../../src/renderer/workspace/dom.js';
import { unlockWithPin } from '../../../src/renderer/workspace/gate/pin.js';

const LOCKED = { security: { pinEnabled: true, pinSetupCompleted: true }, notes: [], spaces: [] };

async function tryPin(pin, answer) {
  page.reset();
  setupRoots(document);
  const calls = installKorvanel({ verifyPin: async () => answer() });
  state.store = LOCKED;
  state.locked = true;
  state.unlockPin = pin;
  state.unlockError = '';
  await unlockWithPin().catch(() => undefined);
  await fakeClock.settle();
  return calls.filter(([name]) => name === 'verifyPin');
}

test('a wrong PIN, or any answer but true, never unlocks', async () => {
  const answers = [
    ['false', () => false], ['the text "true"', () => 'true'], ['1', () => 1], ['an object', () => ({ ok: true })],
    ['nothing', () => undefined], ['a failure', () => { throw new Error('store unreadable'); }],
  ];
  for (const [what, answer] of answers) {
    const asked = await tryPin('1234', answer);
    assert.deepEqual(asked, [['verifyPin', '1234']], what);
    assert.equal(state.locked, true, what);
  }
  await tryPin('1234', () => false);
  assert.equal(state.unlockError, 'Неверный PIN.');
  assert.equal(state.unlockPin, '', 'the entry is emptied for the next try');
});

test('an entry that is not four digits is not even checked', async () => {
  for (const pin of ['', '123', '12345', '12a4']) {
    assert.deepEqual(await tryPin(pin, () => true), [], pin);
    assert.equal(state.locked, true, pin);
  }
});

test('the right PIN unlocks', async () => {
  await tryPin('4711', () => true);
  assert.equal(state.locked, false);
  assert.equal(state.unlockPin, '');
});
