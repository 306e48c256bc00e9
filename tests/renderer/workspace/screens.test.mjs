// The first screen over the store states a user meets.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { createState } from '../../../src/renderer/workspace/state.js';
import { chooseScreen, lockFromStore } from '../../../src/renderer/workspace/screens.js';

const signedIn = { accessToken: 'token' };

test('the screen follows the lock flags and the sign-in state, the first that applies winning', () => {
  const cases = [
    ['first start', { security: {} }, {}, 'pin-setup'],
    ['a PIN set', { security: { pinEnabled: true, pinSetupCompleted: true } }, {}, 'lock'],
    ['a PIN set, even when signed in', { auth: signedIn, security: { pinEnabled: true } }, {}, 'lock'],
    ['setup done, never chose', { security: { pinSetupCompleted: true } }, {}, 'auth-choice'],
    ['setup done, chose local work', { security: { pinSetupCompleted: true }, authChoiceCompleted: true }, {}, 'main'],
    ['local work, asked to sign in', { security: { pinSetupCompleted: true }, authChoiceCompleted: true }, { authChoiceOpen: true }, 'auth-choice'],
    ['signed in, never chose', { auth: signedIn, security: { pinSetupCompleted: true } }, {}, 'main'],
    ['signed in, asked for the choice', { auth: signedIn, security: { pinSetupCompleted: true } }, { authChoiceOpen: true }, 'main'],
    ['signed out after an expired session', { auth: { accessToken: '' }, security: { pinSetupCompleted: true }, authChoiceCompleted: false }, {}, 'auth-choice'],
    ['a store with no security record', {}, {}, 'pin-setup'],
  ];
  for (const [name, store, extra, expected] of cases) {
    const state = { ...createState(), store, ...lockFromStore(store), ...extra };
    assert.equal(chooseScreen(state), expected, name);
  }
});

test('a first start goes PIN setup, sign-in choice, main view', () => {
  const state = { ...createState(), store: { security: {} } };
  Object.assign(state, lockFromStore(state.store));
  const seen = [chooseScreen(state)];
  state.store = { security: { pinEnabled: true, pinSetupCompleted: true } };
  state.pinSetupRequired = false;
  state.locked = false;
  seen.push(chooseScreen(state));
  state.store = { ...state.store, authChoiceCompleted: true };
  seen.push(chooseScreen(state));
  assert.deepEqual(seen, ['pin-setup', 'auth-choice', 'main']);
});

test('the lock is read from the store exactly as stored', () => {
  const cases = [
    [{ pinEnabled: true }, { locked: true, pinSetupRequired: false }],
    [{ pinEnabled: 'true' }, { locked: false, pinSetupRequired: true }],
    [{ pinEnabled: false, pinSetupCompleted: true }, { locked: false, pinSetupRequired: false }],
    [{ pinEnabled: false, pinSetupCompleted: 1 }, { locked: false, pinSetupRequired: true }],
    [undefined, { locked: false, pinSetupRequired: true }],
  ];
  for (const [security, expected] of cases) assert.deepEqual(lockFromStore({ security }), expected, JSON.stringify(security));
});
