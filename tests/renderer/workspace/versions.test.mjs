// The versions panel: its states, replies bound to the note they were asked for, and the restore.
import { page, installKorvanel } from './support/workspace.mjs';
import assert from 'node:assert/strict';
import { test, beforeEach } from 'node:test';

import { state } from '../../../src/renderer/workspace/state.js';
import { setupRoots } from '../../../src/renderer/workspace/dom.js';
import { openVersionsPanel, closeVersionsPanel, renderVersionsPanel, restoreNoteVersion, versionsPanelNoteId } from '../../../src/renderer/workspace/panels/versions.js';
import { runConfirmedAction } from '../../../src/renderer/workspace/dialogs/confirm.js';

const note = (id, extra = {}) => ({ id, title: id, body: '', spaceId: 'uncategorized', archived: false, deletedAt: null, tasks: [], ...extra });
const version = (n, snapshot = {}) => ({ id: `v${n}`, snapshot: { title: `Версия ${n}`, body: `текст ${n}`, tags: [], tasks: [], ...snapshot }, client_updated_at: `2026-03-0${(n % 9) + 1}T10:00:00.000Z` });
const toastText = () => page.elements.get('toast')?.textContent ?? '';

// Replies the test settles itself, one per call, in any order.
function deferredVersions() {
  const pending = [];
  installKorvanel({
    getNoteVersions: (id) => new Promise((resolve, reject) => pending.push({ id, resolve, reject })),
    selectNote: async (id) => ({ ...state.store, selectedNoteId: id }),
    restoreNoteVersion: async (id, snapshot) => ({ ...state.store, notes: state.store.notes.map((n) => (n.id === id ? { ...n, ...snapshot } : n)) }),
  });
  return pending;
}

beforeEach(() => {
  page.reset();
  setupRoots(document);
  state.filter = 'all';
  state.confirmDialog = null;
  state.store = { selectedNoteId: 'a', spaces: [], notes: [note('a', { title: 'Первая' }), note('b', { title: 'Вторая' })] };
  closeVersionsPanel();
});

test('the panel\'s states: loading, error, not available, empty, a list of at most five, a preview', async () => {
  const pending = deferredVersions();
  const opening = openVersionsPanel();
  assert.match(renderVersionsPanel(), /class="versions-empty">Загружаю историю\.\.\./);
  pending[0].resolve({ enabled: true, versions: Array.from({ length: 8 }, (_, i) => version(i + 1)) });
  await opening;
  let html = renderVersionsPanel();
  assert.equal([...html.matchAll(/class="version-row"/g)].length, 5);
  assert.match(html, /История<\/p><h2>Версии заметки<\/h2>/);
  assert.match(html, /id="close-versions" title="Закрыть" aria-label="Закрыть"/);

  state.versionPreviewId = 'v2';
  html = renderVersionsPanel();
  assert.match(html, /<pre>текст 2<\/pre>/);
  assert.match(html, /data-restore-version="v2">Восстановить эту версию/);
  assert.match(html, /id="back-to-versions"/);

  const cases = [
    [{ enabled: false, history_days: 0, versions: [] }, /versions-disabled">История версий этой заметки сейчас недоступна\./],
    [{ enabled: true, versions: [] }, /Пока нет предыдущих версий\. Они появятся после следующих изменений заметки\./],
    [{ enabled: true, versions: [version(1, { title: '', body: '' })] }, /<strong>Первая<\/strong><span>[^<]+<\/span><\/div>/],
  ];
  for (const [reply, expected] of cases) {
    const again = openVersionsPanel();
    pending.at(-1).resolve(reply);
    await again;
    assert.match(renderVersionsPanel(), expected);
  }
  state.versionPreviewId = 'v1';
  assert.match(renderVersionsPanel(), /<pre>Пустая заметка<\/pre>/);

  const failed = openVersionsPanel();
  pending.at(-1).reject(new Error('Не удалось загрузить историю версий.'));
  await failed;
  assert.match(renderVersionsPanel(), /versions-empty danger-text">Не удалось загрузить историю версий\./);
  const bare = openVersionsPanel();
  pending.at(-1).reject('failed to connect');
  await bare;
  assert.match(renderVersionsPanel(), /versions-empty danger-text">Не удалось загрузить историю: failed to connect</);
  const silent = openVersionsPanel();
  pending.at(-1).reject(new Error(''));
  await silent;
  assert.match(renderVersionsPanel(), /Не удалось загрузить историю\./);
});

test('a late reply for one note never fills the panel of another, nor its restore', async () => {
  const pending = deferredVersions();
  const first = openVersionsPanel();
  assert.equal(pending[0].id, 'a');
  // The user switches to another note and opens its history before the first reply comes.
  state.store = { ...state.store, selectedNoteId: 'b' };
  const second = openVersionsPanel();
  assert.equal(pending[1].id, 'b');
  pending[1].resolve({ enabled: true, versions: [version(7, { title: 'Версия Второй' })] });
  await second;
  pending[0].resolve({ enabled: true, versions: [version(3, { title: 'Версия Первой' })] });
  await first;
  const html = renderVersionsPanel();
  assert.match(html, /Версия Второй/);
  assert.doesNotMatch(html, /Версия Первой/);
  assert.equal(versionsPanelNoteId(), 'b');

  // The selection moves on while the panel is open: the restore still goes into the note it lists.
  state.store = { ...state.store, selectedNoteId: 'a' };
  state.versionPreviewId = 'v7';
  const { confirmRequest } = await import('../../../src/renderer/workspace/dialogs/confirm-requests.js');
  // What the restore button asks (the click handler builds it from the panel's note).
  const { bindVersionsEvents } = await import('../../../src/renderer/workspace/panels/versions.js');
  let handler;
  page.elements.set('versions-backdrop', { addEventListener: (type, fn) => { if (type === 'click') handler = fn; } });
  bindVersionsEvents({});
  const button = { dataset: { restoreVersion: 'v7' } };
  handler({ target: { closest: (selector) => (selector === '[data-restore-version]' ? button : null) } });
  assert.equal(state.confirmDialog.type, confirmRequest('restore-version').type);
  assert.equal(state.confirmDialog.id, 'b');
  assert.match(state.confirmDialog.message, /^Текущий текст заметки заменится версией от .+\.$/);
  await runConfirmedAction();
  assert.equal(state.store.notes.find((n) => n.id === 'b').title, 'Версия Второй');
  assert.equal(state.store.notes.find((n) => n.id === 'a').title, 'Первая');
  assert.equal(state.versionsOpen, false);
  assert.equal(toastText(), 'Версия восстановлена.');
});

test('a reply after the panel closed opens nothing; a failed restore keeps the panel and says why', async () => {
  const pending = deferredVersions();
  const opening = openVersionsPanel();
  closeVersionsPanel();
  pending[0].resolve({ enabled: true, versions: [version(1)] });
  await opening;
  assert.equal(state.versionsOpen, false);
  assert.equal(renderVersionsPanel(), '');

  state.versionsOpen = true;
  installKorvanel({ restoreNoteVersion: async () => { throw new Error('Store write failed.'); } });
  await restoreNoteVersion('a', { title: 'x' });
  assert.deepEqual([state.versionsOpen, toastText()], [true, 'Store write failed.']);
  installKorvanel({ restoreNoteVersion: async () => { throw 'native'; } });
  await restoreNoteVersion('a', { title: 'x' });
  assert.equal(toastText(), 'Не удалось восстановить версию: native');
  installKorvanel({ restoreNoteVersion: async () => { throw undefined; } });
  await restoreNoteVersion('a', { title: 'x' });
  assert.equal(toastText(), 'Не удалось восстановить версию.');
});
