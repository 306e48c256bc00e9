import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createSaver, SAVE_DELAY_MS } from '../../../src/renderer/workspace/editor/save.js';
import { draftOf, withDraft, clearDrafts } from '../../../src/renderer/workspace/editor/drafts.js';

function fakeClock() {
  let now = 0;
  let next = 1;
  const timers = new Map();
  return {
    setTimeout(callback, delay) {
      timers.set(next, { at: now + delay, callback });
      return next++;
    },
    clearTimeout(id) {
      timers.delete(id);
    },
    advance(ms) {
      const until = now + ms;
      for (;;) {
        const due = [...timers.entries()].filter(([, t]) => t.at <= until).sort((a, b) => a[1].at - b[1].at)[0];
        if (!due) break;
        timers.delete(due[0]);
        now = due[1].at;
        due[1].callback();
      }
      now = until;
    },
  };
}

// An editor that shows one note, a page interface that records its calls and answers when told.
function world({ manual = false } = {}) {
  clearDrafts();
  const clock = fakeClock();
  const calls = [];
  const answers = [];
  const editor = { noteId: 'a', body: '', title: undefined };
  const state = { savingTimer: null, editorSaveConfirmed: false, store: { notes: [] } };
  const adopted = [];
  const page = {
    updateNote(noteId, patch) {
      calls.push({ noteId, ...patch });
      const store = { saved: calls.length };
      if (!manual) return Promise.resolve(store);
      return new Promise((resolve) => answers.push(() => resolve(store)));
    },
  };
  const saver = createSaver({
    page, clock, state,
    readEditor: () => ({ noteId: editor.noteId, body: editor.body, ...(editor.title === undefined ? {} : { title: editor.title }) }),
    isArchived: (id) => id === 'archived',
    afterSave: (store) => adopted.push(store.saved),
    onArchivedSave: () => adopted.push('redraw'),
    updateButton: () => {},
  });
  const type = (text) => {
    editor.body += text;
    saver.scheduleSave();
  };
  return { clock, calls, answers, editor, state, saver, type, adopted };
}

test('typing saves once, 360 ms after the last key', () => {
  const w = world();
  for (let i = 0; i < 10; i += 1) {
    w.type('x');
    w.clock.advance(100);
  }
  assert.equal(w.calls.length, 0);
  w.clock.advance(SAVE_DELAY_MS - 100 - 1);
  assert.equal(w.calls.length, 0);
  w.clock.advance(1);
  assert.deepEqual(w.calls, [{ noteId: 'a', body: 'xxxxxxxxxx' }]);
  w.clock.advance(5000);
  assert.equal(w.calls.length, 1);
});

test('a flush before a rebuild writes the text into the note it was typed in', () => {
  const w = world();
  w.type('текст');
  assert.equal(w.saver.flushPendingSave(), true);
  // The rebuild now shows another note; nothing more is saved, and nothing into that note.
  w.editor.noteId = 'b';
  w.clock.advance(1000);
  assert.deepEqual(w.calls, [{ noteId: 'a', body: 'текст' }]);
  assert.equal(w.saver.flushPendingSave(), false);
});

test('the unsaved text is the draft a rebuild shows until its save is stored', async () => {
  const w = world({ manual: true });
  w.type('abc');
  w.saver.flushPendingSave();
  assert.deepEqual(withDraft({ id: 'a', body: 'old', title: 't' }), { id: 'a', body: 'abc', title: 't' });
  w.answers.shift()();
  await w.saver.settled();
  assert.equal(draftOf('a'), null);
});

test('text typed while a save runs is kept and saved next; a late older answer does not win', async () => {
  const w = world({ manual: true });
  w.type('one');
  w.clock.advance(SAVE_DELAY_MS);
  w.type(' two');
  w.clock.advance(SAVE_DELAY_MS);
  assert.deepEqual(w.calls.map((c) => c.body), ['one', 'one two']);
  w.answers[1]();
  await w.saver.settled();
  w.answers[0]();
  await new Promise((resolve) => setImmediate(resolve));
  assert.deepEqual(w.adopted, [2]);
  assert.equal(draftOf('a'), null);
});

test('a failed save keeps the draft for the next one', async () => {
  const w = world();
  w.saver.flushPendingSave();
  const failing = createSaver({
    page: { updateNote: () => Promise.reject('disk full') },
    clock: w.clock, state: w.state,
    readEditor: () => ({ noteId: 'c', body: 'kept' }),
    isArchived: () => false, afterSave: () => {}, onArchivedSave: () => {}, updateButton: () => {},
  });
  await failing.saveEditor();
  assert.deepEqual(draftOf('c'), { body: 'kept' });
});

test('an archived note is redrawn, not stored; the save button saves at once', () => {
  const w = world();
  w.editor.noteId = 'archived';
  w.type('x');
  w.clock.advance(SAVE_DELAY_MS);
  assert.deepEqual(w.calls, []);
  assert.deepEqual(w.adopted, ['redraw']);
  w.editor.noteId = 'a';
  w.type('y');
  w.saver.saveEditorNow();
  assert.equal(w.state.editorSaveConfirmed, true);
  assert.equal(w.calls.length, 1);
  w.clock.advance(1000);
  assert.equal(w.calls.length, 1);
  w.type('z');
  assert.equal(w.state.editorSaveConfirmed, false);
});

test('an earlier save answering first keeps the draft of a later one still on its way', async () => {
  const w = world({ manual: true });
  w.type('one');
  w.clock.advance(SAVE_DELAY_MS);
  w.type(' two');
  w.clock.advance(SAVE_DELAY_MS);
  w.answers[0]();
  await new Promise((resolve) => setImmediate(resolve));
  assert.deepEqual(draftOf('a'), { body: 'one two' }, 'a rebuild now still shows the later text');
  assert.equal(withDraft({ id: 'a', body: 'one' }).body, 'one two');
  w.answers[1]();
  await w.saver.settled();
  assert.equal(draftOf('a'), null);
});
