// The workspace's wiring: once the entry has started the workspace every action of the table is provided and the
// redraw requests are carried out; before that, and for a name nobody knows, a request fails loudly.
import { page, installKorvanel } from './support/fake-page.mjs';
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { ACTION_NAMES, actions, provideActions, unprovidedActions } from '../../../src/renderer/workspace/actions.js';
import { CONFIRM_TYPES } from '../../../src/renderer/workspace/dialogs/confirm-requests.js';
import { state } from '../../../src/renderer/workspace/state.js';

const WORKSPACE = '../../../src/renderer/workspace';

test('before the workspace is wired, running an action or asking for a redraw throws', async () => {
  assert.deepEqual(unprovidedActions(), ACTION_NAMES);
  assert.throws(() => actions.editor.insertImage(), /action editor\.insertImage was not provided/);
  assert.throws(() => actions.confirm['delete-note']({ type: 'delete-note' }), /action confirm\.delete-note was not provided/);
  const { render, requestRedraw, REDRAW } = await import(`${WORKSPACE}/redraw.js`);
  assert.throws(() => render(), /redraw "full" requested before the workspace was wired/);
  assert.throws(() => requestRedraw(REDRAW.SIDEBAR), /before the workspace was wired/);
});

test('the table takes only the names it holds, and only functions', () => {
  const cases = [
    [{ editor: { insertPicture: () => {} } }, /no action named editor\.insertPicture/],
    [{ dialogs: { open: () => {} } }, /no action named dialogs\.open/],
    [{ confirm: { 'format-disk': () => {} } }, /no action named confirm\.format-disk/],
    [{ account: { storageHTML: '<div></div>' } }, /action account\.storageHTML is not a function/],
  ];
  for (const [table, error] of cases) assert.throws(() => provideActions(table), error);
  assert.deepEqual(unprovidedActions(), ACTION_NAMES, 'a refused table provides nothing');
});

test('the entry starts the workspace with every action of the table provided and draws the first screen', async () => {
  installKorvanel({ getStore: async () => ({ security: { pinSetupCompleted: true }, authChoiceCompleted: true, notes: [], spaces: [] }) });
  globalThis.window.addEventListener = () => {};
  globalThis.document.defaultView = globalThis.window;
  await import(`${WORKSPACE}/main.js`);
  await new Promise((resolve) => setImmediate(resolve));
  assert.equal(state.booted, true);
  assert.deepEqual(unprovidedActions(), []);
  for (const type of CONFIRM_TYPES) assert.ok(ACTION_NAMES.includes(`confirm.${type}`), `the confirmation ${type} has its action`);
  assert.match(page.elements.get('app').innerHTML, /<aside class="sidebar" id="sidebar">/);
  const { requestRedraw } = await import(`${WORKSPACE}/redraw.js`);
  assert.throws(() => requestRedraw('everything'), /no redraw kind everything/);
});
