// Images, files and the lightbox: insert positions for the chooser, paste and drop, the attachment limit, zoom
// steps and pan limits.
import { page, installKorvanel, fakeClock } from './support/workspace.mjs';
import assert from 'node:assert/strict';
import { test, beforeEach } from 'node:test';

import { state } from '../../../src/renderer/workspace/state.js';
import {
  blocksWithImagesAtPosition, blocksWithImagesInText, checklistInsertPosition, fileInsertPosition, fileLimitMessage, formatBytes,
  hasImageTransfer, imageFilesFromList, maxLocalFileBytes, positionFromMiddles, transfersFiles,
} from '../../../src/renderer/workspace/media/positions.js';
import { clampPan, movedPastThreshold, steppedZoom, wheelZoom } from '../../../src/renderer/workspace/media/lightbox-math.js';
import { attachPickedFiles } from '../../../src/renderer/workspace/media/files.js';
import { parseRichText } from '../../../src/renderer/body/rich-text.js';

const text = (value) => ({ type: 'text', value });
const image = (id) => ({ type: 'image', id });
const file = (id) => ({ type: 'file', id, name: id });
const checklist = () => ({ type: 'checklist', items: [{ done: false, text: 'a' }] });
const shape = (blocks) => blocks.map((block) => (block.type === 'text' ? `t:${block.value}` : block.type === 'image' ? `i:${block.id}` : block.type[0]));

test('chooser positions: taken as a number and kept within the blocks', () => {
  const blocks = [text('a'), image('x'), text('b')];
  const cases = [
    [0, ['i:n1', 'i:n2', 't:a', 'i:x', 't:b']],
    [2, ['t:a', 'i:x', 'i:n1', 'i:n2', 't:b']],
    [3, ['t:a', 'i:x', 't:b', 'i:n1', 'i:n2']],
    [99, ['t:a', 'i:x', 't:b', 'i:n1', 'i:n2']],
    [-4, ['i:n1', 'i:n2', 't:a', 'i:x', 't:b']],
    ['2', ['t:a', 'i:x', 'i:n1', 'i:n2', 't:b']],
    ['later', ['i:n1', 'i:n2', 't:a', 'i:x', 't:b']],
    [null, ['i:n1', 'i:n2', 't:a', 'i:x', 't:b']],
  ];
  for (const [position, expected] of cases) {
    assert.deepEqual(shape(blocksWithImagesAtPosition(blocks, position, ['n1', 'n2'])), expected, String(position));
  }
});

test('paste and drop into a text block: split at the selection, selected text replaced, empty sides dropped', () => {
  const blocks = [text('first'), text('Hello wide world'), image('x')];
  const model = parseRichText('Hello wide world');
  const cases = [
    ['caret in the middle', { start: 5, end: 5 }, ['t:first', 't:Hello', 'i:n', 't:wide world', 'i:x']],
    ['selection replaced', { start: 6, end: 10 }, ['t:first', 't:Hello', 'i:n', 't:world', 'i:x']],
    ['no selection: the end', null, ['t:first', 't:Hello wide world', 'i:n', 'i:x']],
    ['at the start', { start: 0, end: 0 }, ['t:first', 'i:n', 't:Hello wide world', 'i:x']],
    ['all selected', { start: 0, end: 16 }, ['t:first', 'i:n', 'i:x']],
  ];
  for (const [name, selection, expected] of cases) {
    assert.deepEqual(shape(blocksWithImagesInText(blocks, 1, model, selection, ['n'])), expected, name);
  }
  assert.deepEqual(shape(blocksWithImagesInText(blocks, -1, model, null, ['n'])), ['t:first', 't:Hello wide world', 'i:x', 'i:n'], 'block not found');
  const bold = blocksWithImagesInText([text('')], 0, parseRichText('[[kv:b]]ab[[/kv:b]]cd'), { start: 1, end: 1 }, ['n']);
  assert.deepEqual(shape(bold), ['t:[[kv:b]]a[[/kv:b]]', 'i:n', 't:[[kv:b]]b[[/kv:b]]cd'], 'formatting kept on both sides');
});

test('drop on the container: before the first block whose middle is below the pointer', () => {
  const middles = [50, 150, 250];
  for (const [y, expected] of [[0, 0], [49, 0], [50, 1], [120, 1], [200, 2], [251, 3], [9999, 3]]) {
    assert.equal(positionFromMiddles(middles, y), expected, `y=${y}`);
  }
  assert.equal(positionFromMiddles([], 10), 0);
  // Two images dropped between the second and the third block keep the dropped order.
  const blocks = [text('a'), text('b'), text('c')];
  assert.deepEqual(shape(blocksWithImagesAtPosition(blocks, positionFromMiddles(middles, 200), ['d1', 'd2'])), ['t:a', 't:b', 'i:d1', 'i:d2', 't:c']);
});

test('files go after the last block with content, checklists before trailing files', () => {
  const cases = [
    [[text('a'), text('\n\n')], 1, 1],
    [[text(''), text('\n')], 0, 0],
    [[text('a'), file('f'), text('')], 2, 1],
    [[image('x'), checklist(), text('\n')], 2, 2],
    [[], 0, 0],
  ];
  for (const [blocks, forFile, forChecklist] of cases) {
    assert.equal(fileInsertPosition(blocks), forFile, `file in ${shape(blocks)}`);
    assert.equal(checklistInsertPosition(blocks), forChecklist, `checklist in ${shape(blocks)}`);
  }
});

test('which transfers hold images', () => {
  const png = { name: 'a.png', type: 'image/png' };
  const pdf = { name: 'a.pdf', type: 'application/pdf' };
  const item = (kind, type, got) => ({ kind, type, getAsFile: () => got });
  assert.deepEqual(imageFilesFromList([png, pdf]), [png]);
  assert.deepEqual(imageFilesFromList([item('file', 'image/png', png), item('string', 'text/plain', null), item('file', 'application/pdf', pdf)]), [png]);
  assert.deepEqual(imageFilesFromList(null), []);
  assert.equal(hasImageTransfer({ items: [item('file', 'image/jpeg')], files: [] }), true);
  assert.equal(hasImageTransfer({ items: [], files: [png] }), true);
  assert.equal(hasImageTransfer({ items: [item('file', 'application/pdf')], files: [pdf] }), false);
  assert.equal(hasImageTransfer({ items: [item('string', 'text/plain')], types: ['text/plain'] }), false);
  assert.equal(transfersFiles({ types: ['Files'] }), true);
  assert.equal(transfersFiles({ types: ['text/plain'], items: [item('string', 'text/plain')] }), false);
});

test('sizes as the workspace writes them', () => {
  const cases = [[0, '0 КБ'], [-5, '0 КБ'], ['x', '0 КБ'], [1536, '2 КБ'], [1048576, '1.0 МБ'], [5 * 1048576 + 524288, '5.5 МБ'], [maxLocalFileBytes, '20 МБ'], [1073741824 * 2.25, '2.3 ГБ'], [1073741824 * 12, '12 ГБ']];
  for (const [bytes, expected] of cases) assert.equal(formatBytes(bytes), expected, String(bytes));
  assert.equal(maxLocalFileBytes, 20971520);
});

test('zoom steps: buttons by 0.25, the wheel by 0.15, within 1 to 3', () => {
  let zoom = 1;
  for (let i = 0; i < 12; i += 1) zoom = steppedZoom(zoom, 0.25);
  assert.equal(zoom, 3, 'twelve clicks on + from 1');
  assert.equal(steppedZoom(1, -0.25), 1);
  assert.equal(steppedZoom(1.5, -0.25), 1.25);
  zoom = 1.15;
  zoom = wheelZoom(zoom, 40);
  zoom = wheelZoom(zoom, 40);
  assert.equal(zoom, 1, 'two wheel steps towards the user from 1.15');
  assert.equal(wheelZoom(1, -10), 1.15);
  assert.equal(wheelZoom(2.9, -10), 3);
  assert.equal(wheelZoom(1.3, -1), 1.45, 'rounded to two decimals');
});

test('pan clamping', () => {
  const picture = { width: 400, height: 300 };
  const frame = { width: 600, height: 400 };
  const cases = [
    ['zoom 1 centres', 50, 50, 1, { x: 0, y: 0 }],
    ['within the limits', 50, 20, 2, { x: 50, y: 20 }],
    ['beyond them', 500, -500, 2, { x: 100, y: -100 }],
    ['a picture smaller than the frame stays put', 80, 80, 1.25, { x: 0, y: 0 }],
    ['at 3', -1000, 1000, 3, { x: -300, y: 250 }],
  ];
  for (const [name, x, y, zoom, expected] of cases) {
    const got = clampPan(x, y, zoom, picture, frame);
    assert.deepEqual({ x: got.x + 0, y: got.y + 0 }, expected, name);
  }
  assert.deepEqual(clampPan(33, 44, 2, null, null), { x: 33, y: 44 }, 'nothing measured: unchanged');
  assert.equal(movedPastThreshold(2, 1), false);
  assert.equal(movedPastThreshold(2, 2), true);
  assert.equal(movedPastThreshold(-10, 0), true);
});

test('a 25 MiB file is refused with the limit text and nothing changes', async () => {
  page.reset();
  const calls = installKorvanel({ saveLocalFile: async () => ({ id: 'f1', name: 'x' }), updateNote: async () => ({}) });
  state.store = { notes: [{ id: 'a', title: 'A', body: 'text', spaceId: 'uncategorized' }], spaces: [], selectedNoteId: 'a' };
  const before = JSON.stringify(state.store);
  const input = { value: 'C:\\fakepath\\отчет.pdf', files: [{ name: 'отчет.pdf', size: 25 * 1024 * 1024, type: 'application/pdf', arrayBuffer: async () => new ArrayBuffer(8) }] };
  await attachPickedFiles({ target: input });
  await fakeClock.settle();
  assert.equal(page.elements.get('toast').textContent, 'Файл "отчет.pdf" больше лимита 20 МБ.');
  assert.equal(fileLimitMessage('отчет.pdf'), 'Файл "отчет.pdf" больше лимита 20 МБ.');
  assert.deepEqual(calls.filter(([name]) => name === 'saveLocalFile' || name === 'updateNote'), []);
  assert.equal(JSON.stringify(state.store), before);
  assert.equal(input.value, '', 'the chooser is emptied');
});

test('a file the device could not keep says why, in the host\'s own words, and the note stays', async () => {
  page.reset();
  const calls = installKorvanel({ saveLocalFile: async () => { throw 'File exists (os error 17)'; }, updateNote: async () => ({}) });
  state.store = { notes: [{ id: 'a', title: 'A', body: 'text', spaceId: 'uncategorized' }], spaces: [], selectedNoteId: 'a' };
  const input = { value: 'отчет.pdf', files: [{ name: 'отчет.pdf', size: 8, type: 'application/pdf', arrayBuffer: async () => new ArrayBuffer(8) }] };
  await attachPickedFiles({ target: input });
  await fakeClock.settle();
  assert.equal(page.elements.get('toast').textContent, 'Не удалось прикрепить файл: File exists (os error 17)');
  assert.deepEqual(calls.filter(([name]) => name === 'updateNote'), []);
});

test('addresses of images no longer shown are released, all but the most recently shown few', async () => {
  const { IMAGE_OBJECT_URLS, releaseUnshownImages } = await import('../../../src/renderer/workspace/media/image-cache.js');
  const revoked = [];
  const originalRevoke = URL.revokeObjectURL;
  URL.revokeObjectURL = (url) => revoked.push(url);
  try {
    IMAGE_OBJECT_URLS.clear();
    for (const id of ['a', 'b', 'c', 'd', 'e']) IMAGE_OBJECT_URLS.set(`full:${id}`, `blob:${id}`);
    const showing = (...ids) => ({ querySelectorAll: () => ids.map((id) => ({ dataset: { imageId: id } })) });
    // "a" is shown again, so of the unshown b, c, d, e the two least recently shown go.
    releaseUnshownImages(showing('a'), 2);
    assert.deepEqual(revoked, ['blob:b', 'blob:c']);
    assert.deepEqual([...IMAGE_OBJECT_URLS.keys()], ['full:d', 'full:e', 'full:a']);
    releaseUnshownImages(showing('d', 'e', 'a'), 0);
    assert.deepEqual(revoked, ['blob:b', 'blob:c'], 'shown ones stay');
    releaseUnshownImages(showing(), 0);
    assert.deepEqual(revoked, ['blob:b', 'blob:c', 'blob:d', 'blob:e', 'blob:a']);
    assert.equal(IMAGE_OBJECT_URLS.size, 0);
  } finally {
    URL.revokeObjectURL = originalRevoke;
  }
});

test('an image the service lacks is asked for once, and again only after a sync', async () => {
  const { IMAGE_MISSES, IMAGE_OBJECT_URLS, IMAGE_PLACEHOLDER, imageURL } = await import('../../../src/renderer/workspace/media/image-cache.js');
  page.reset();
  IMAGE_MISSES.clear();
  IMAGE_OBJECT_URLS.clear();
  const calls = installKorvanel({ fetchImage: async () => { throw new Error('image_not_found'); } });
  const fetches = () => calls.filter(([name]) => name === 'fetchImage').length;
  globalThis.window.korvanelRuntime = 'test';
  try {
    state.store = { notes: [], spaces: [], lastSyncAt: '2027-01-02T10:00:00.000Z' };
    const ids = Array.from({ length: 50 }, (_, index) => `missing-${index}`);
    const drawNote = async () => {
      const sources = ids.map(imageURL);
      await fakeClock.settle();
      return sources;
    };
    assert.ok((await drawNote()).every((source) => source === IMAGE_PLACEHOLDER));
    assert.equal(fetches(), 50, 'each image asked for once when the note is shown');
    await drawNote();
    await drawNote();
    assert.equal(fetches(), 50, 'redraws ask for nothing more');
    state.store = { ...state.store, lastSyncAt: '2027-01-02T10:01:00.000Z' };
    await drawNote();
    assert.equal(fetches(), 100, 'a sync since may have brought them: asked for once more');
    await drawNote();
    assert.equal(fetches(), 100);
  } finally {
    delete globalThis.window.korvanelRuntime;
    IMAGE_MISSES.clear();
  }
});
