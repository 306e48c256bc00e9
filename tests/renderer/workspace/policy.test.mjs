// What a store change, a deferred redraw and a background sync redraw, over what the user is doing.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { createState } from '../../../src/renderer/workspace/state.js';
import { backgroundPlan, deferredPlan, escapeTarget, openOverlays, storeChangePlan, userBusy } from '../../../src/renderer/workspace/policy.js';

const idle = {
  booted: true, pinScreen: false, sameSelection: true, editorControlFocus: false, editorPaneFocus: false,
  listControlFocus: false, listPaneFocus: false, settings: false, reminders: false, versions: false,
  confirm: false, other: false, menuOpen: false, interacting: false, renderedIsSelected: true,
};
const focus = {
  none: {},
  editorControl: { editorControlFocus: true, editorPaneFocus: true },
  editorPane: { editorPaneFocus: true },
  listControl: { listControlFocus: true, listPaneFocus: true },
  listPane: { listPaneFocus: true },
};

test('a store change draws by focus, selection, open overlays, recent interaction and the lock', () => {
  const cases = [
    // focus, selection kept, overlays, interacting, lock/boot, plan
    ['none', true, {}, false, {}, 'render'],
    ['none', true, {}, true, {}, 'defer'],
    ['none', false, {}, false, {}, 'render'],
    ['editorControl', true, {}, false, {}, 'partial'],
    ['editorControl', true, {}, true, {}, 'partial'],
    ['editorPane', true, {}, false, {}, 'partial'],
    // Another note selected while the user types: the editor waits for the user, the list follows.
    ['editorControl', false, {}, false, {}, 'partial-defer'],
    ['editorPane', false, {}, false, {}, 'render'],
    ['editorPane', false, {}, true, {}, 'defer'],
    ['listControl', false, {}, false, {}, 'partial'],
    ['listPane', true, {}, false, {}, 'partial'],
    ['listPane', false, {}, true, {}, 'defer'],
    ['none', true, { settings: true }, false, {}, 'partial'],
    ['none', true, { reminders: true }, false, {}, 'partial-defer'],
    ['none', true, { versions: true }, false, {}, 'partial-defer'],
    ['none', true, { confirm: true }, false, {}, 'partial-defer'],
    ['none', true, { other: true }, false, {}, 'partial-defer'],
    ['none', true, { menuOpen: true }, false, {}, 'partial-defer'],
    ['editorControl', true, {}, false, { pinScreen: true }, 'none'],
    ['none', false, {}, false, { pinScreen: true }, 'none'],
    ['none', true, {}, false, { booted: false }, 'none'],
    ['editorControl', true, { settings: true }, true, { booted: false }, 'none'],
  ];
  for (const [where, sameSelection, overlays, interacting, lock, expected] of cases) {
    const context = { ...idle, ...focus[where], sameSelection, ...overlays, interacting, ...lock };
    assert.equal(storeChangePlan(context), expected, JSON.stringify({ where, sameSelection, overlays, interacting, lock }));
  }
});

test('a deferred redraw waits for the user instead of dropping the redraw', () => {
  const cases = [
    [{}, 'render'],
    [{ interacting: true }, 'wait'],
    [focus.editorControl, 'partial-wait'],
    [focus.editorPane, 'partial-wait'],
    // Another note was selected while the caret sat in the editor: it follows once the user is idle.
    [{ ...focus.editorControl, renderedIsSelected: false }, 'render'],
    [{ ...focus.editorPane, renderedIsSelected: false }, 'render'],
    [{ ...focus.editorControl, renderedIsSelected: false, interacting: true }, 'wait'],
    [{ ...focus.editorControl, renderedIsSelected: false, menuOpen: true }, 'partial-wait'],
    [focus.listPane, 'partial-wait'],
    [{ settings: true }, 'partial-wait'],
    [{ confirm: true, interacting: true }, 'partial-wait'],
    [{ other: true }, 'partial-wait'],
  ];
  for (const [extra, expected] of cases) assert.equal(deferredPlan({ ...idle, ...extra }), expected, JSON.stringify(extra));
});

test('a background sync never rebuilds what the user has open', () => {
  const cases = [
    [{}, 'render'],
    [{ interacting: true }, 'defer'],
    [{ pinScreen: true, ...focus.editorControl }, 'render'],
    [focus.editorControl, 'partial'],
    [{ ...focus.editorControl, renderedIsSelected: false }, 'partial-defer'],
    [focus.editorPane, 'partial'],
    [{ ...focus.editorPane, renderedIsSelected: false }, 'render'],
    [focus.listControl, 'partial-defer'],
    [{ settings: true }, 'partial-defer'],
    [{ reminders: true }, 'partial-defer'],
    [{ other: true }, 'partial-defer'],
    [{ menuOpen: true }, 'partial-defer'],
  ];
  for (const [extra, expected] of cases) assert.equal(backgroundPlan({ ...idle, ...extra }), expected, JSON.stringify(extra));
});

test('a due background sync waits while the user is busy', () => {
  const cases = [
    [{}, false],
    [{ interacting: true }, true],
    [focus.editorPane, true],
    [focus.listPane, true],
    [{ settings: true }, true],
    [{ reminders: true }, true],
    [{ versions: true }, true],
    [{ confirm: true }, true],
    [{ other: true }, false],
  ];
  for (const [extra, expected] of cases) assert.equal(userBusy({ ...idle, ...extra }), expected, JSON.stringify(extra));
});

test('open overlays are read from the state fields their views set', () => {
  const base = createState();
  assert.deepEqual(openOverlays(base), { settings: false, reminders: false, versions: false, confirm: false, other: false });
  for (const field of ['categoryEditorOpen', 'categoryEditDialog', 'categoryContextMenu', 'noteContextMenu', 'noteMoveDialogId', 'linkDialog', 'formatPreview', 'lightboxImageId', 'versionDialogOpen']) {
    assert.equal(openOverlays({ ...base, [field]: field === 'noteMoveDialogId' ? 'n1' : {} }).other, true, field);
  }
});

test('Escape closes the first open overlay of its order, one per press', () => {
  const all = {
    lightboxImageId: 'img', confirmDialog: { type: 'x' }, formatPreview: {}, linkDialog: {},
    remindersOpen: true, versionsOpen: true, settingsOpen: true,
    categoryEditorOpen: true, categoryEditDialog: {}, categoryContextMenu: {}, noteContextMenu: {}, noteMoveDialogId: 'n', versionDialogOpen: true,
  };
  const clears = {
    lightbox: { lightboxImageId: null }, confirm: { confirmDialog: null }, formatPreview: { formatPreview: null },
    linkDialog: { linkDialog: null }, reminders: { remindersOpen: false }, versions: { versionsOpen: false }, settings: { settingsOpen: false },
  };
  let state = { ...createState(), ...all };
  const closed = [];
  for (let target = escapeTarget(state); target; target = escapeTarget(state)) {
    closed.push(target);
    state = { ...state, ...clears[target] };
  }
  assert.deepEqual(closed, ['lightbox', 'confirm', 'formatPreview', 'linkDialog', 'reminders', 'versions', 'settings']);
  // What Escape leaves open.
  for (const field of ['categoryEditorOpen', 'categoryEditDialog', 'categoryContextMenu', 'noteContextMenu', 'noteMoveDialogId', 'versionDialogOpen']) {
    assert.ok(state[field], field);
  }
  assert.equal(escapeTarget({ ...createState(), settingsOpen: true, confirmDialog: {} }), 'confirm');
});
