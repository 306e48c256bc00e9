// The quick-capture page's script on a real bridge, with the few parts of a document it touches.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { fileURLToPath } from 'node:url';
import vm from 'node:vm';
import { bundleText } from '../../tools/bundle.mjs';
import { parseBodyBlocks } from '../../src/renderer/body/body-format.js';
import { parseRichText } from '../../src/renderer/body/rich-text.js';
import { createWorld, plain } from './harness.mjs';

// The page runs the bundle that the build serves as quick/quick.js.
const QUICK_SOURCE = bundleText(fileURLToPath(new URL('../../src/renderer/quick/quick.js', import.meta.url)));

function element() {
  const listeners = {};
  return {
    textContent: '', value: '', placeholder: '', hidden: false, disabled: false, dataset: {},
    addEventListener: (type, fn) => {
      listeners[type] = fn;
    },
    fire: (type, event = {}) => listeners[type](Object.assign({ preventDefault() {} }, event)),
    focus() {},
    setSelectionRange() {},
  };
}

// `prepare(world)` runs before the page loads; `ready: false` runs the page without waiting for its bridge's start.
async function quickPage({ prepare = () => {}, ready = true } = {}) {
  const world = createWorld();
  prepare(world);
  const page = await world.openPage('quick', { ready });
  const ids = ['quick-title', 'quick-subtitle', 'note-input', 'shortcut-hint', 'save-button', 'save-label', 'close-button'];
  const elements = Object.fromEntries(ids.map((id) => [id, element()]));
  const document = { getElementById: (id) => elements[id], addEventListener() {}, body: { dataset: {} }, visibilityState: 'visible', hasFocus: () => true, activeElement: null };
  for (const each of Object.values(elements)) each.focus = () => (document.activeElement = each);
  page.window.document = document;
  page.window.performance = { mark() {} };
  page.window.requestAnimationFrame = () => 0;
  vm.runInContext(QUICK_SOURCE, page.context, { filename: 'quick.js' });
  await world.settle();
  const input = elements['note-input'];
  const type = (text) => {
    input.value = text;
    input.fire('input');
  };
  const saveByKeyboard = async () => {
    input.fire('keydown', { key: 'Enter', ctrlKey: true });
    await world.settle();
  };
  const bodies = () => plain(page.internal('getStore')()).notes.map((note) => note.body);
  return { world, page, input, type, saveByKeyboard, bodies, button: elements['save-button'] };
}

test('the window is shown with its field focused before the store is read, and a save waits for the store', async () => {
  let readStore;
  const stored = new Promise((resolve) => {
    readStore = resolve;
  });
  const { world, page, type, saveByKeyboard } = await quickPage({
    ready: false,
    prepare: (world) => world.host.handle('read_app_store', async (args) => {
      await stored;
      return world.host.store.read(args);
    }),
  });
  assert.equal(world.host.callsOf('quick_window_ready').length, 1);
  assert.equal(world.host.callsOf('quick_field_focused').length, 1);
  type('typed before the store');
  await saveByKeyboard();
  assert.equal(world.host.callsOf('write_app_store').length, 0);
  assert.equal(world.host.callsOf('close_quick_window').length, 0);
  readStore();
  await world.settle();
  assert.equal(plain(page.internal('getStore')()).notes[0].body, 'typed before the store');
  assert.equal(world.host.callsOf('close_quick_window').length, 1);
});

test('Escape closes the window at once, before the store has been read', async () => {
  const { world, input } = await quickPage({
    ready: false,
    prepare: (world) => world.host.handle('read_app_store', () => new Promise(() => {})),
  });
  input.fire('keydown', { key: 'Escape' });
  await world.settle();
  assert.equal(world.host.callsOf('close_quick_window').length, 1);
});

test('a quick page whose window failed to close empties the field and takes the next save', async () => {
  const { world, input, type, saveByKeyboard, bodies, button } = await quickPage();
  world.host.handle('close_quick_window', () => {
    throw 'no window';
  });
  for (const text of ['first thought', 'second thought']) {
    type(text);
    await saveByKeyboard();
    assert.equal(input.value, '', text);
    assert.equal(button.disabled, true, text);
  }
  assert.deepEqual(bodies().slice(0, 2), ['second thought', 'first thought']);
});

test('a failed save keeps the text, and Ctrl+Enter tries again', async () => {
  const { page, input, type, saveByKeyboard, bodies } = await quickPage();
  const save = page.replaceInternal('saveStore', () => {
    throw new Error('the save failed');
  });
  type('kept thought');
  await saveByKeyboard();
  assert.equal(input.value, 'kept thought');
  page.replaceInternal('saveStore', save);
  await saveByKeyboard();
  assert.equal(bodies()[0], 'kept thought');
});

test('a second Ctrl+Enter while the note is being saved adds nothing', async () => {
  const { world, input, type, bodies } = await quickPage();
  type('only once');
  // Both presses land before the first save has settled.
  input.fire('keydown', { key: 'Enter', ctrlKey: true });
  input.fire('keydown', { key: 'Enter', ctrlKey: true });
  await world.settle();
  assert.deepEqual(bodies().filter((body) => body === 'only once'), ['only once']);
  assert.equal(world.host.callsOf('close_quick_window').length, 1);
  assert.equal(input.value, '');
});

test('a thought with markup characters and dash lines is stored as the text typed', async () => {
  const { type, saveByKeyboard, bodies } = await quickPage();
  const typed = '- [ ] milk\na}b 2**3 my__var see // note {red:x [[kv:b]]\nпиши тут...';
  type(`  ${typed}\n`);
  await saveByKeyboard();
  const [body] = bodies();
  const blocks = parseBodyBlocks(body);
  assert.equal(blocks.length, 1);
  assert.equal(parseRichText(blocks[0].value).plainText, typed);
});
