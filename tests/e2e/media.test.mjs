// Images, files, checklists and formatting in the real program, signed in to the local service double: what
// the note shows while uploads wait, how often images cross the network, what survives a restart, and the
// formatting preview against a scripted reply. One program serves every case (restarted once, on purpose).
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { after, before, describe, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { spawn } from 'node:child_process';
import { join } from 'node:path';

import { makeProfile, pollUntil, run, startApp, startDisplay, testAuthorityDir } from './harness.mjs';
import { startService } from '../service-double/service.mjs';
import { controlCall } from '../service-double/client.mjs';
import { bmpBytes, imageMarker, pngBytes, TRANSFER_OF } from './media-fixtures.mjs';
import { pageBody } from './workspace-stores.mjs';

const CA_DIR = testAuthorityDir();
const skip = CA_DIR === '' ? 'no authority of this build is known' : false;
const EMAIL = 'media@example.test';
const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';
const RED = pngBytes(40, 30, [220, 40, 40]);
const BLUE = pngBytes(60, 20, [40, 80, 220]);

if (skip && process.env.CI === 'true') test('the test authority of this build is present', () => assert.fail(skip));

describe('images, files, checklists and formatting', { skip }, () => {
  let display;
  let service;
  let app;
  const profile = makeProfile();
  // The user's downloads folder, where the save dialog of a download opens.
  const downloads = join(profile.root, 'Downloads');
  mkdirSync(downloads, { recursive: true });
  mkdirSync(profile.env.XDG_CONFIG_HOME, { recursive: true });
  writeFileSync(join(profile.env.XDG_CONFIG_HOME, 'user-dirs.dirs'), 'XDG_DOWNLOAD_DIR="$HOME/Downloads"\n');

  const control = (method, path, body) => controlCall(service, method, path, body);

  const page = (body, args = []) => pageBody(app, `const korvanel = window.korvanel; ${body}`, args);

  const waitFor = (what, predicate, timeout = 10000) => app.waitFor(predicate, { timeout }).catch((error) => {
    throw new Error(`waiting for ${what}: ${error.message}`);
  });
  const inPage = (body, args) => () => page(body, args);

  async function open() {
    app = await startApp({ display, profile, keepProfile: true, env: { HTTPS_PROXY: service.proxyUrl } });
    await app.waitFor(() => app.script('return document.readyState === "complete" && !!window.korvanel'), { timeout: 20000 });
  }

  async function ready() {
    await waitFor('the editor', () => app.script('return !!document.querySelector("#editor [data-body-text]")'), 20000);
  }

  // A new note, selected and drawn in the editor.
  async function noteWith(title, body) {
    // Out of the editor first: while the user works in it, a store change redraws only the list.
    await app.script('document.activeElement?.blur()');
    const id = await page('const store = await korvanel.createNote({ title: args[0], body: args[1] }); return store.selectedNoteId;', [title, body]);
    await waitFor('the new note in the editor', () => app.script('return document.getElementById("editor").dataset.renderedNoteId === arguments[0]', [id]));
    return id;
  }

  const storedBody = (id) => page('const store = await korvanel.getStore(); return store.notes.find((n) => n.id === args[0])?.body ?? null;', [id]);
  const toastText = () => app.script('return document.getElementById("toast")?.textContent || ""');
  const waitToast = (text, timeout) => waitFor(`the toast "${text}"`, async () => (await toastText()) === text, timeout);

  // The editor's blocks: "t:<text>", "i:<id>", "f:<name>" or "c:<items>".
  const blocksShape = () => app.script(`return [...document.querySelectorAll('#body-blocks > [data-editor-block]')].map((el) => {
      if (el.dataset.bodyImage) return 'i:' + el.dataset.bodyImage;
      if (el.dataset.bodyFile) return 'f:' + el.dataset.bodyFileName;
      if (el.hasAttribute('data-checklist-block')) return 'c:' + [...el.querySelectorAll('.checklist-item')].map((row) =>
        (row.querySelector('[data-checklist-toggle]').checked ? '[x]' : '[ ]') + row.querySelector('[data-checklist-input]').value).join('|');
      return 't:' + el.querySelector('[data-body-text]').textContent;
    });`);

  // The picture of each image block: its id, whether its source is an object address and it has been drawn.
  const shownImages = () => app.script(`return [...document.querySelectorAll('#body-blocks img.note-image')].map((img) =>
      ({ id: img.dataset.imageId, local: img.src.startsWith('blob:'), width: img.complete ? img.naturalWidth : 0 }));`);

  async function element(css) {
    return Object.values(await app.call('POST', '/element', { using: 'css selector', value: css }))[0];
  }

  // A real click; an element redrawn between finding and clicking it (a store change landing) is found again.
  async function click(css) {
    for (let attempt = 0; ; attempt += 1) {
      try {
        return await app.call('POST', `/element/${await element(css)}/click`, {});
      } catch (error) {
        if (attempt === 3 || !/stale element/.test(error.message)) throw error;
      }
    }
  }

  // A real pointer: moved onto the element (so hover-only controls show), then a click.
  async function pointerClick(css) {
    const origin = { [ELEMENT]: await element(css) };
    await app.call('POST', '/actions', { actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: [
      { type: 'pointerMove', origin, x: 0, y: 0 }, { type: 'pause', duration: 60 }, { type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 },
    ] }] });
    await app.call('DELETE', '/actions');
  }

  async function keys(text) {
    const actions = [];
    for (const key of text) actions.push({ type: 'keyDown', value: key }, { type: 'keyUp', value: key }, { type: 'pause', duration: 20 });
    await app.call('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
  }

  // The caret at the end of the first or the last text block.
  async function caretAtEnd(which) {
    await page(`const texts = document.querySelectorAll('#body-blocks [data-body-text]');
      const text = args[0] === 'first' ? texts[0] : texts[texts.length - 1];
      text.focus();
      const range = document.createRange();
      range.selectNodeContents(text);
      range.collapse(false);
      getSelection().removeAllRanges();
      getSelection().addRange(range);
      return true;`, [which]);
  }

  // The caret `offset` characters into the first text block.
  async function caretInFirstText(offset) {
    await page(`const text = document.querySelector('#body-blocks [data-body-text]');
      text.focus();
      const range = document.createRange();
      range.setStart(text.firstChild, args[0]);
      range.collapse(true);
      getSelection().removeAllRanges();
      getSelection().addRange(range);
      return true;`, [offset]);
  }

  async function holds() {
    return (await control('GET', '/holds')).holds.length;
  }

  before(async () => {
    display = await startDisplay({ windowManager: false });
    service = await startService({ caDir: CA_DIR });
    await open();
    await page('await korvanel.clearPin(); await korvanel.setAuthChoiceCompleted(true); await korvanel.requestEmailCode(args[0]); return true;', [EMAIL]);
    const { codes } = await control('GET', `/codes?email=${encodeURIComponent(EMAIL)}`);
    await page('await korvanel.verifyEmailCode(args[0], args[1]); await korvanel.updateSettings({ aiEnabled: true }); return true;', [EMAIL, codes.at(-1).code]);
    await noteWith('Начало', 'первая заметка');
    await ready();
  });

  after(async () => {
    await app?.stop();
    await service?.stop();
    await display?.stop();
  });

  test('a pasted and a dropped image show at once where they were put, while their uploads still wait', async () => {
    const noteId = await noteWith('Картинки', 'Hello world');
    await control('POST', '/overrides', { method: 'POST', path: '/v1/images', replies: [{ hold: 'upload', passthrough: true }, { hold: 'upload', passthrough: true }] });

    // Paste with the caret after "Hello": the block is split around the image.
    await caretInFirstText(5);
    await page(`const files = args[0]; ${TRANSFER_OF}
      const text = document.querySelector('#body-blocks [data-body-text]');
      const paste = new ClipboardEvent('paste', { bubbles: true, cancelable: true, clipboardData: transfer });
      if (!paste.clipboardData) Object.defineProperty(paste, 'clipboardData', { value: transfer });
      text.dispatchEvent(paste);
      return paste.defaultPrevented;`, [[['red.png', 'image/png', RED]]]);
    await waitFor('the pasted image', async () => (await shownImages()).length === 1 && (await shownImages())[0].width === 40);
    const [pasted] = await shownImages();
    assert.equal(pasted.local, true, 'shown from its own file');
    assert.deepEqual(await blocksShape(), ['t:Hello', `i:${pasted.id}`, 't:world']);
    // The image shows from its own file before its upload has reached the service.
    await waitFor('the upload to wait', async () => (await holds()) === 1);

    // Drop below the image's middle and above the last text's: the image goes between them.
    const dropped = await page(`const files = args[0]; ${TRANSFER_OF}
      const container = document.getElementById('body-blocks');
      const [, picture, last] = container.querySelectorAll(':scope > [data-editor-block]');
      const a = picture.getBoundingClientRect();
      const b = last.getBoundingClientRect();
      const y = (a.top + a.height / 2 + b.top + b.height / 2) / 2;
      const over = new DragEvent('dragover', { bubbles: true, cancelable: true, clientY: y, dataTransfer: transfer });
      const drop = new DragEvent('drop', { bubbles: true, cancelable: true, clientY: y, dataTransfer: transfer });
      for (const event of [over, drop]) if (!event.dataTransfer) Object.defineProperty(event, 'dataTransfer', { value: transfer });
      container.dispatchEvent(over);
      container.dispatchEvent(drop);
      return drop.defaultPrevented;`, [[['blue.png', 'image/png', BLUE]]]);
    assert.equal(dropped, true);
    await waitFor('the dropped image', async () => (await shownImages()).length === 2 && (await shownImages()).every((image) => image.width > 0));
    const images = await shownImages();
    assert.deepEqual(await blocksShape(), ['t:Hello', `i:${pasted.id}`, `i:${images[1].id}`, 't:world']);
    assert.equal(images[1].width, 60);
    await waitFor('both uploads to wait', async () => (await holds()) === 2);
    const body = await storedBody(noteId);
    assert.equal(body, `Hello\n\n${imageMarker(pasted.id)}\n\n${imageMarker(images[1].id)}\n\nworld`);

    await control('POST', '/release', { hold: 'upload' });
    await waitToast('Изображение синхронизировано.');
    const state = await control('GET', `/state?email=${encodeURIComponent(EMAIL)}`);
    const stored = JSON.stringify(state.images);
    for (const image of images) assert.ok(stored.includes(image.id), `${image.id} is on the service`);
  });

  // The system clipboard as another program fills it (xclip holds it until it is stopped), and a real Ctrl+V from
  // the X server with the caret after "Hello": what WebKitGTK's paste event does not carry is read by the page.
  test('Ctrl+V of an image or copied files on the system clipboard inserts them; text still pastes as text', async () => {
    const folder = join(profile.root, 'clipboard');
    mkdirSync(folder, { recursive: true });
    writeFileSync(join(folder, 'red.png'), Buffer.from(RED));
    writeFileSync(join(folder, 'blue.png'), Buffer.from(BLUE));
    writeFileSync(join(folder, 'notes.txt'), 'a plain document\n');
    const cases = [
      { what: "a screenshot tool's image", target: 'image/png', content: Buffer.from(RED), shape: ['t:Hello', 'image', 't:world'], width: 40 },
      // Read by the host, which hands it over as PNG.
      { what: 'an image offered only as BMP', target: 'image/bmp', content: Buffer.from(bmpBytes(30, 20, [40, 160, 40])), shape: ['t:Hello', 'image', 't:world'], width: 30 },
      { what: "a file manager's copied picture", target: 'text/uri-list', content: `file://${folder}/blue.png\r\n`, shape: ['t:Hello', 'image', 't:world'], width: 60 },
      { what: "a file manager's copied document", target: 'text/uri-list', content: `file://${folder}/notes.txt\r\n`, shape: ['t:Hello world', 'f:notes.txt', 't:'] },
      { what: 'plain text', target: 'UTF8_STRING', content: ' pasted', shape: ['t:Hello pasted world'] },
    ];
    const [windowId] = (await run('xdotool', ['search', '--onlyvisible', '--name', '^KORVANEL$'], display.env)).stdout.trim().split('\n');
    for (const { what, target, content, shape, width } of cases) {
      const noteId = await noteWith(what, 'Hello world');
      const source = join(folder, 'clipboard-content');
      writeFileSync(source, content);
      const holder = spawn('xclip', ['-quiet', '-selection', 'clipboard', '-t', target, '-i', source], { env: { ...process.env, ...display.env }, stdio: 'ignore' });
      try {
        await pollUntil(async () => (await run('xclip', ['-selection', 'clipboard', '-t', 'TARGETS', '-o'], display.env)).stdout.includes(target),
          { what: `the clipboard holding ${what}` });
        await run('xdotool', ['windowfocus', '--sync', windowId], display.env);
        await caretInFirstText(5);
        await run('xdotool', ['key', 'ctrl+v'], display.env);
        const seen = () => blocksShape().then((blocks) => blocks.map((block) => (block.startsWith('i:') ? 'image' : block)));
        await waitFor(`${what} pasted`, async () => JSON.stringify(await seen()) === JSON.stringify(shape)).catch(async (error) => {
          throw new Error(`${error.message}: ${JSON.stringify(await seen())}`);
        });
        if (width) {
          await waitFor(`${what} drawn`, async () => (await shownImages())[0]?.width === width);
          const [image] = await shownImages();
          assert.equal(image.local, true, `${what}: shown from its own bytes`);
          await waitFor(`${what} stored`, async () => (await storedBody(noteId)) === `Hello\n\n${imageMarker(image.id)}\n\nworld`);
        }
      } finally {
        holder.kill();
      }
    }
  });

  test('ten images are fetched once each across five note switches', async () => {
    const ids = Array.from({ length: 10 }, () => randomUUID());
    // On the service, and not in this device's cache: the workspace must fetch them.
    await page(`for (const id of args[0]) await korvanel.uploadImage({ id, name: id + '.png', type: 'image/png', bytes: args[1] });
      return true;`, [ids, RED]);
    await page('for (const id of args[0]) await korvanel.deleteImage(id); return true;', [ids]);
    await control('DELETE', '/requests');
    // Notes this page has never shown: their images are in neither of the page's caches.
    const first = await noteWith('Пять картинок', ids.slice(0, 5).map(imageMarker).join('\n\n'));
    const second = await noteWith('Еще пять', ids.slice(5).map(imageMarker).join('\n\n'));
    for (const id of [first, second, first, second, first]) {
      await page('await korvanel.selectNote(args[0]); return true;', [id]);
      await waitFor('the note\'s five images', async () => {
        const shown = await shownImages();
        return shown.length === 5 && shown.every((image) => image.local && image.width === 40);
      }).catch(async (error) => {
        const { requests } = await control('GET', '/requests');
        throw new Error(`${error.message}: ${JSON.stringify(await shownImages())} ${JSON.stringify(requests.map((r) => r.method + ' ' + r.path))} rendered ${await app.script('return document.getElementById("editor").dataset.renderedNoteId')} want ${id}`);
      });
    }
    const { requests } = await control('GET', '/requests');
    const fetched = requests.filter((entry) => entry.method === 'GET' && entry.path.startsWith('/v1/images/')).map((entry) => entry.path);
    assert.deepEqual([...fetched].sort(), ids.map((id) => `/v1/images/${id}`).sort(), 'each image once, no thumbnails');
  });

  test('the lightbox: zoom buttons, a drag pans at zoom 2 without closing, a click closes', async () => {
    const id = randomUUID();
    await page('await korvanel.uploadImage({ id: args[0], name: "big.png", type: "image/png", bytes: args[1] }); return true;', [id, pngBytes(900, 600, [90, 160, 90])]);
    await noteWith('Большая картинка', imageMarker(id));
    await waitFor('the picture', async () => (await shownImages())[0]?.width === 900);
    await click('[data-open-image]');
    await waitFor('the lightbox', () => app.script('return !!document.getElementById("lightbox-image")'));
    const zoomText = () => app.script('return document.querySelector(".image-lightbox-zoom").textContent');
    for (let i = 0; i < 4; i += 1) await click('#lightbox-zoom-in');
    assert.equal(await zoomText(), '200%');
    const pan = () => app.script('const s = document.getElementById("lightbox-image").style; return [s.getPropertyValue("--image-pan-x"), s.getPropertyValue("--image-pan-y")];');
    const origin = { [ELEMENT]: await element('#lightbox-image') };
    await app.call('POST', '/actions', { actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: [
      { type: 'pointerMove', origin, x: 0, y: 0 }, { type: 'pointerDown', button: 0 },
      { type: 'pointerMove', origin: 'pointer', x: 6, y: 4, duration: 50 }, { type: 'pointerUp', button: 0 },
    ] }] });
    await app.call('DELETE', '/actions');
    assert.deepEqual(await pan(), ['6px', '4px']);
    assert.equal(await app.script('return !!document.getElementById("lightbox-image")'), true, 'a drag does not close it');
    await pointerClick('#lightbox-image');
    await waitFor('the lightbox to close', async () => !(await app.script('return !!document.getElementById("lightbox-image")')));
  });

  test('a file picked for one note lands there although another note is shown when its upload ends', async () => {
    const target = await noteWith('Для файла', 'сюда файл');
    const other = await noteWith('Другая', 'без файлов');
    await page('await korvanel.selectNote(args[0]); return true;', [target]);
    await waitFor('the target note', () => app.script('return document.getElementById("editor").dataset.renderedNoteId === arguments[0]', [target]));
    await control('POST', '/overrides', { method: 'POST', path: '/v1/files', replies: [{ hold: 'file', passthrough: true }] });
    await page(`const files = args[0]; ${TRANSFER_OF}
      const input = document.getElementById('file-input');
      input.files = transfer.files;
      input.dispatchEvent(new Event('change', { bubbles: true }));
      return true;`, [[['отчет.txt', 'text/plain', [...Buffer.from('отчет')]]]]);
    await waitFor('the upload to wait', async () => (await holds()) === 1).catch(async (error) => {
      throw new Error(`${error.message}; toast: ${await toastText()}; files: ${await app.script('return document.getElementById("file-input")?.files?.length')}`);
    });
    await page('await korvanel.selectNote(args[0]); return true;', [other]);
    await waitFor('the other note', () => app.script('return document.getElementById("editor").dataset.renderedNoteId === arguments[0]', [other]));
    await control('POST', '/release', { hold: 'file' });
    await waitToast('Файл прикреплен');
    assert.match(await storedBody(target), /^сюда файл\n\n\[[^\]]*отчет\.txt[^\]]*\]\(korvanel-file:[0-9a-f-]+\)$/);
    assert.equal(await storedBody(other), 'без файлов');
    assert.deepEqual(await blocksShape(), ['t:без файлов']);
  });

  test('a downloaded file is written where the save dialog says, which opens in the downloads folder', async () => {
    const bytes = [...Buffer.from('%PDF-1.4 квартал')];
    await page(`const file = await korvanel.saveLocalFile({ name: 'отчет.pdf', type: 'application/pdf', bytes: args[0] });
      await korvanel.createNote({ title: 'С файлом', body: 'см. файл\\n\\n[' + file.name + '](korvanel-file:' + file.id + ')' });
      return true;`, [bytes]);
    await waitFor('the file block', () => app.script('return !!document.querySelector("#body-blocks [data-download-file]")'));
    const href = await app.script('return location.href');
    await click('#body-blocks [data-download-file]');
    const xdotool = (...args) => run('xdotool', args, display.env);
    const dialog = await pollUntil(async () => (await xdotool('search', '--onlyvisible', '--name', '^Сохранить файл$')).stdout.trim().split('\n').filter(Boolean).at(-1), { what: 'the save dialog' });
    // The dialog opens in the downloads folder: a bare name is saved there.
    const target = join(downloads, 'saved-report.pdf');
    // The dialog takes keys once it has the focus: the name is typed again until the file is there. The name is
    // ASCII: xdotool types other letters through a keymap change that a loaded machine can lose.
    const saved = () => existsSync(target) && readFileSync(target).length === bytes.length;
    for (let attempt = 0; attempt < 4 && !saved(); attempt += 1) {
      await xdotool('windowfocus', '--sync', dialog);
      await sleep(200);
      await xdotool('key', 'ctrl+a');
      await xdotool('type', '--delay', '15', 'saved-report.pdf');
      await sleep(200);
      await xdotool('key', 'Return');
      await pollUntil(saved, { timeout: 3000, what: 'the saved file' }).catch(() => false);
    }
    assert.deepEqual([...readFileSync(target)], bytes);
    assert.equal(await app.script('return location.href'), href, 'the page stays');
  });

  test('a file over 20 MiB is refused with the limit text and the note stays as it was', async () => {
    const noteId = await noteWith('Большой файл', 'текст');
    await page(`const input = document.getElementById('file-input');
      const transfer = new DataTransfer();
      transfer.items.add(new File([new Uint8Array(25 * 1024 * 1024)], 'видео.mp4', { type: 'video/mp4' }));
      input.files = transfer.files;
      input.dispatchEvent(new Event('change', { bubbles: true }));
      return true;`);
    await waitToast('Файл "видео.mp4" больше лимита 20 МБ.');
    assert.equal(await storedBody(noteId), 'текст');
  });

  test('a dropped file that is not an image never opens as the page and leaves the text alone', async () => {
    const noteId = await noteWith('Не картинка', 'мой текст');
    const outcome = await page(`const files = args[0]; ${TRANSFER_OF}
      const targets = [document.querySelector('#body-blocks [data-body-text]'), document.getElementById('body-blocks'), document.body, document.querySelector('.sidebar') || document.body];
      const prevented = [];
      for (const target of targets) {
        for (const type of ['dragover', 'drop']) {
          const event = new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: transfer });
          if (!event.dataTransfer) Object.defineProperty(event, 'dataTransfer', { value: transfer });
          target.dispatchEvent(event);
          prevented.push(event.defaultPrevented);
        }
      }
      await new Promise((resolve) => setTimeout(resolve, 500));
      return { prevented, href: location.href };`, [[['doc.pdf', 'application/pdf', [37, 80, 68, 70]]]]);
    assert.ok(outcome.prevented.every(Boolean), JSON.stringify(outcome.prevented));
    assert.match(outcome.href, /^korvanel:\/\/localhost\//);
    assert.deepEqual(await blocksShape(), ['t:мой текст']);
    assert.equal(await storedBody(noteId), 'мой текст');
  });

  test('deleting an image after typing keeps the typed text', async () => {
    const id = randomUUID();
    await page('await korvanel.uploadImage({ id: args[0], name: "a.png", type: "image/png", bytes: args[1] }); return true;', [id, RED]);
    const noteId = await noteWith('С картинкой', `до\n\n${imageMarker(id)}\n\nпосле`);
    await caretAtEnd('last');
    await keys(' и еще');
    // At once, within the save's delay.
    await pointerClick('#body-blocks [data-delete-image]');
    await waitFor('the confirmation', () => app.script('return !!document.getElementById("confirm-accept")'));
    await click('#confirm-accept');
    await waitFor('the image to go', async () => !(await storedBody(noteId)).includes('korvanel-image'));
    assert.equal(await storedBody(noteId), 'до\n\nпосле и еще');
    assert.deepEqual(await blocksShape(), ['t:до\n\nпосле и еще']);
    const cached = await app.invoke('read_local_blob', { kind: 'image-full', id });
    assert.equal(cached.ok, true, 'the bytes stay in the cache');
  });

  test('an image whose upload fails stays on this device, says so, and uploads when added again', async () => {
    await noteWith('Без облака', 'текст');
    await control('POST', '/overrides', { method: 'POST', path: '/v1/images', replies: [{ status: 503, json: { error: 'unavailable', message: 'Сервис недоступен' } }] });
    const paste = `const files = args[0]; ${TRANSFER_OF}
      const text = document.querySelector('#body-blocks [data-body-text]');
      text.focus();
      const paste = new ClipboardEvent('paste', { bubbles: true, cancelable: true, clipboardData: transfer });
      if (!paste.clipboardData) Object.defineProperty(paste, 'clipboardData', { value: transfer });
      text.dispatchEvent(paste);
      return true;`;
    await page(paste, [[['red.png', 'image/png', RED]]]);
    await waitFor('the failure', async () => (await toastText()).endsWith('Изображение осталось локально, облако недоступно.'));
    const [kept] = await shownImages();
    assert.equal(kept.width, 40);
    assert.equal(await app.script('return document.querySelector(`[data-body-image="${arguments[0]}"]`).classList.contains("local-only")', [kept.id]), true);
    assert.equal((await app.invoke('read_local_blob', { kind: 'image-full', id: kept.id })).ok, true);
    await page(paste, [[['red.png', 'image/png', RED]]]);
    await waitToast('Изображение синхронизировано.');
  });

  test('the formatting preview shows the reply; applied it replaces the text, refused it changes nothing', async () => {
    const runFormatting = async () => {
      await click('#editor-action-menu > summary');
      await click('[data-menu-action="format-note"]');
    };
    // The double's own formatter reworks the note's markup: its formats and the markup characters typed in it
    // come back as they were.
    const marked = await noteWith('Разметка', 'привет,   [[kv:b]]жирный[[/kv:b]] [[kv:i]]курсив[[/kv:i]] [[kv:u]]черта[[/kv:u]] ' +
      '[[kv:c=red]]цвет[[/kv:c]] и 2\\**3 my\\__var see \\// note');
    const markedText = 'Привет, жирный курсив черта цвет и 2**3 my__var see // note';
    await runFormatting();
    await waitFor('the preview', () => app.script('return !!document.getElementById("format-preview-backdrop")'));
    assert.equal(await app.script('return document.querySelector(".format-preview-text").textContent'), `Разметка\n\n${markedText}`);
    await click('#format-preview-apply');
    await waitToast('Отформатировано');
    assert.deepEqual(await blocksShape(), [`t:${markedText}`]);
    const formats = await app.script(`return ['.format-bold', '.format-italic', '.format-underline', '.format-red']
      .map((css) => document.querySelector('#body-blocks [data-body-text] ' + css)?.textContent ?? null)`);
    assert.deepEqual(formats, ['жирный', 'курсив', 'черта', 'цвет']);
    assert.match(await storedBody(marked), /^Привет, \[\[kv:b\]\]жирный\[\[\/kv:b\]\]/);

    const noteId = await noteWith('Формат', 'привет   мир\n\n\nвторой абзац');
    // A reply's own markup characters come escaped, as the note's text went out.
    const formatted = 'Привет, мир.\n\nВторой абзац: \\[[kv:b]] и ![](x) как текст.';
    const formattedText = 'Привет, мир.\n\nВторой абзац: [[kv:b]] и ![](x) как текст.';
    const reply = { json: { formatted_text: formatted, title: 'Другой заголовок' } };
    await control('POST', '/overrides', { method: 'POST', path: '/v1/voice/format', replies: [reply, reply, { json: { formatted_text: 'Третий вариант.' }, hold: 'format' }] });

    await runFormatting();
    await waitFor('the preview', () => app.script('return !!document.getElementById("format-preview-backdrop")'));
    assert.equal(await app.script('return document.querySelector(".format-preview-text").textContent'), `Формат\n\n${formattedText}`);
    await click('#format-preview-cancel');
    await waitFor('the preview to close', async () => !(await app.script('return !!document.getElementById("format-preview-backdrop")')));
    assert.equal(await storedBody(noteId), 'привет   мир\n\nвторой абзац');

    await runFormatting();
    await waitFor('the preview', () => app.script('return !!document.getElementById("format-preview-backdrop")'));
    await click('#format-preview-apply');
    await waitToast('Отформатировано');
    assert.deepEqual(await blocksShape(), [`t:${formattedText}`], 'markup characters of the reply stay characters');
    const store = await page('const store = await korvanel.getStore(); return store.notes.find((n) => n.id === args[0]);', [noteId]);
    assert.equal(store.title, 'Формат');

    // Text typed while the request runs: the result is refused, the typing stays.
    await runFormatting();
    await waitFor('the request to wait', async () => (await holds()) === 1).catch(async (error) => {
      throw new Error(`${error.message}; toast: ${await toastText()}`);
    });
    await caretAtEnd('first');
    await keys(' дописано');
    await control('POST', '/release', { hold: 'format' });
    await waitFor('the refusal', async () => (await toastText()).startsWith('Текст заметки изменился'));
    assert.equal(await app.script('return !!document.getElementById("format-preview-backdrop")'), false);
    await waitFor('the typed text stored', async () => (await storedBody(noteId)).endsWith(' дописано'));
  });

  test('a checklist item ticked, added and deleted survives a restart', async () => {
    const noteId = await noteWith('Покупки', 'на неделю');
    await click('#editor-bottom-list');
    await waitFor('the new checklist', () => app.script('return document.activeElement?.matches("[data-checklist-input]") === true'));
    await keys('молоко');
    for (const item of ['хлеб', 'сыр']) {
      await click('[data-add-checklist-item]');
      await waitFor('the new item focused', () => app.script('return document.activeElement?.matches("[data-checklist-input]") && document.activeElement.value === ""'));
      await keys(item);
    }
    await pointerClick('.checklist-item:nth-child(1) .checklist-box');
    await pointerClick('.checklist-item:nth-child(2) [data-delete-checklist-item]');
    assert.deepEqual(await blocksShape(), ['t:на неделю', 'c:[x]молоко|[ ]сыр', 't:']);
    await waitFor('the save', async () => (await storedBody(noteId)).includes('сыр') && !(await storedBody(noteId)).includes('хлеб'));
    // The program ends at once when stopped: the host's protected copy must hold the change first.
    await waitFor('the protected copy', async () => {
      const copy = JSON.stringify((await app.invoke('read_app_store', { since: 0 })).value ?? '');
      return copy.includes('сыр') && !copy.includes('хлеб');
    });

    await app.stop();
    await open();
    await page('await korvanel.selectNote(args[0]); return true;', [noteId]);
    await waitFor('the note after the restart', () => app.script('return document.getElementById("editor").dataset.renderedNoteId === arguments[0] && !!document.querySelector("[data-checklist-block]")', [noteId]));
    assert.deepEqual(await blocksShape(), ['t:на неделю', 'c:[x]молоко|[ ]сыр', 't:']);
    await sleep(50);
  });
});
