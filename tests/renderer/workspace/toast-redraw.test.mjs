// A toast shown right before a redraw (a sign-in's sync, the other window's save) is still there after it.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { FakeElement, fakeClock, page } from './support/workspace.mjs';
import { toast, toastHTML } from '../../../src/renderer/workspace/helpers/toast.js';
import { TOAST_MS } from '../../../src/renderer/workspace/constants.js';

test('the redrawn page carries the toast until its time is up, escaped', async () => {
  fakeClock.install();
  page.reset();
  page.elements.set('toast', new FakeElement('toast'));
  toast('Вход выполнен <b>');
  assert.equal(toastHTML(), '<div class="toast visible" id="toast" role="status" aria-live="polite">Вход выполнен &lt;b&gt;</div>');
  await fakeClock.advance(TOAST_MS + 1);
  assert.equal(toastHTML(), '<div class="toast" id="toast" role="status" aria-live="polite"></div>');
});
