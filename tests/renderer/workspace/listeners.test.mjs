// The keyboard and the interaction window: Escape over stacked overlays, the shortcut capture, Ctrl+K.
import assert from 'node:assert/strict';
import { beforeEach, test } from 'node:test';

import { FakeElement, fakeClock, installKorvanel, page, targetIn } from './support/workspace.mjs';
import { createState, state } from '../../../src/renderer/workspace/state.js';
import { roots } from '../../../src/renderer/workspace/dom.js';
import { handleKeydown, markInterfaceInteraction } from '../../../src/renderer/workspace/listeners.js';

const key = (name, extra = {}) => {
  const event = { key: name, ctrlKey: false, metaKey: false, prevented: false, ...extra };
  event.preventDefault = () => (event.prevented = true);
  return event;
};

beforeEach(() => {
  fakeClock.install();
  page.reset();
  roots.app = page.elements.get('app');
  installKorvanel();
  Object.assign(state, createState(), { booted: true, store: { security: { pinSetupCompleted: true }, authChoiceCompleted: true } });
});

test('each Escape closes one overlay, the topmost of its order, and redraws', () => {
  Object.assign(state, {
    settingsOpen: true, confirmDialog: { type: 'delete-note' }, remindersOpen: true, lightboxImageId: 'img',
    lightboxZoom: 3, lightboxPanX: 40, categoryContextMenu: { spaceId: 'ideas', x: 1, y: 2 },
  });
  const open = () => ['lightboxImageId', 'confirmDialog', 'remindersOpen', 'settingsOpen'].filter((field) => state[field]);
  const seen = [];
  for (let i = 0; i < 5; i += 1) {
    roots.app.innerHTML = '';
    handleKeydown(key('Escape'));
    seen.push([open().join(','), roots.app.innerHTML !== '']);
  }
  assert.deepEqual(seen, [
    ['confirmDialog,remindersOpen,settingsOpen', true],
    ['remindersOpen,settingsOpen', true],
    ['settingsOpen', true],
    ['', true],
    ['', false],
  ]);
  assert.deepEqual([state.lightboxZoom, state.lightboxPanX], [1, 0], 'the lightbox closes with its zoom and offset reset');
  assert.ok(state.categoryContextMenu, 'Escape leaves the category menu open');
});

test('while a shortcut is captured the keys go to the capture only', () => {
  Object.assign(state, { captureShortcut: true, settingsOpen: true, confirmDialog: { type: 'x' } });
  // Escape last: it ends the capture.
  for (const event of [key('k', { ctrlKey: true }), key('N', { ctrlKey: true, altKey: true }), key('Escape')]) {
    handleKeydown(event);
    assert.equal(event.prevented, true, event.key);
  }
  assert.equal(state.settingsOpen, true);
  assert.ok(state.confirmDialog);
});

test('Ctrl+K and Meta+K move the focus to the search field on any layout', () => {
  const search = new FakeElement('search-input');
  let focused = 0;
  search.focus = () => (focused += 1);
  page.elements.set('search-input', search);
  // The physical key counts, whatever the layout makes of it.
  const cases = [
    [key('k', { code: 'KeyK', ctrlKey: true }), true],
    [key('K', { code: 'KeyK', metaKey: true }), true],
    [key('л', { code: 'KeyK', ctrlKey: true }), true],
    [key('k', { code: 'KeyK' }), false],
    [key('л', { code: 'KeyL', ctrlKey: true }), false],
  ];
  for (const [event, moves] of cases) {
    const before = focused;
    handleKeydown(event);
    assert.equal(focused - before, moves ? 1 : 0, `${event.key} ${event.ctrlKey}`);
    assert.equal(event.prevented, moves);
  }
});

test('only events inside the workspace panes open the interaction window', () => {
  const cases = [
    [['.list-panel'], true], [['.sidebar'], true], [['.editor-panel'], true], [['.settings-panel'], true],
    [['.reminders-panel'], true], [['.versions-panel'], true], [['.confirm-dialog'], false], [['.lock-screen'], false], [[], false],
  ];
  for (const [within, opens] of cases) {
    state.interactingUntil = 0;
    markInterfaceInteraction({ target: targetIn(...within) });
    assert.equal(state.interactingUntil, opens ? fakeClock.time + 900 : 0, JSON.stringify(within));
  }
});
