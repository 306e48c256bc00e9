// The main view's own actions and its scroll memory, on the fake page.
import assert from 'node:assert/strict';
import { beforeEach, test } from 'node:test';

import { FakeElement, fakeClock, installKorvanel, page } from './support/workspace.mjs';
import { createState, state } from '../../../src/renderer/workspace/state.js';
import { roots } from '../../../src/renderer/workspace/dom.js';
import { createInlineNote } from '../../../src/renderer/workspace/main-view.js';
import { captureScrollState, restoreScrollState } from '../../../src/renderer/workspace/render.js';

const store = {
  security: { pinSetupCompleted: true }, authChoiceCompleted: true,
  spaces: [{ id: 'uncategorized' }, { id: 'ideas' }], notes: [], selectedNoteId: null,
};

beforeEach(() => {
  fakeClock.install();
  page.reset();
  roots.app = page.elements.get('app');
  Object.assign(state, createState(), { booted: true, store });
});

test('"Записать" makes an empty note in the shown category, else in "uncategorized"; the sidebar stays, but for the archive, which shows no live note', async () => {
  // filter, the new note's category, the filter after
  const cases = [['all', 'uncategorized', 'all'], ['archive', 'uncategorized', 'uncategorized'], ['ideas', 'ideas', 'ideas'], ['gone', 'uncategorized', 'gone']];
  for (const [filter, spaceId, shown] of cases) {
    const calls = installKorvanel({ createNote: async () => ({ ...store, notes: [{ id: 'new', title: '' }], selectedNoteId: 'new' }) });
    Object.assign(state, { filter, query: 'старый поиск', aiSearchActive: true, store });
    await createInlineNote();
    assert.deepEqual(calls.find(([name]) => name === 'createNote'), ['createNote', { title: '', body: '', spaceId, allowEmpty: true }], filter);
    assert.equal(state.filter, shown);
    assert.equal(state.store.selectedNoteId, 'new');
    assert.deepEqual([state.query, state.aiSearchActive], ['', false], 'the searches are left');
    assert.match(roots.app.innerHTML, /id="notes-list"/);
  }
});

test('scroll positions come back after a redraw, never beyond what the content now holds', () => {
  const list = new FakeElement('notes-list');
  const chips = new FakeElement('chips');
  chips.dataset.preserveScroll = 'smart-filters';
  page.elements.set('notes-list', list);
  const marked = [chips];
  const realQueryAll = document.querySelectorAll;
  document.querySelectorAll = (selector) => (selector === '[data-preserve-scroll]' ? marked : []);
  try {
    Object.assign(list, { scrollTop: 900 });
    Object.assign(chips, { scrollLeft: 140, scrollTop: 0 });
    captureScrollState();
    assert.deepEqual([state.listScrollTop, state.scrollPositions['smart-filters']], [900, { left: 140, top: 0 }]);
    // The redraw gave shorter content.
    Object.assign(list, { scrollTop: 0, scrollHeight: 400 });
    Object.assign(chips, { scrollLeft: 0, scrollWidth: 1000 });
    restoreScrollState();
    assert.equal(list.scrollTop, 400);
    assert.equal(chips.scrollLeft, 140);
    // Without the list on the page the remembered position stays.
    page.elements.delete('notes-list');
    captureScrollState();
    assert.equal(state.listScrollTop, 900);
  } finally {
    document.querySelectorAll = realQueryAll;
  }
});
