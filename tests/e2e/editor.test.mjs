// The note editor in the real program with real input: nothing typed is lost, whatever rebuilds the editor
// right after the last key, and a late generated-search reply never replaces newer results.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

import { activateWindow, installLinkOpener, makeProfile, run, startApp, startDisplay, waitForWindow } from './harness.mjs';
import { KEY, workspaceInput } from './workspace-input.mjs';
import { pageBody } from './workspace-stores.mjs';

const KEY_PAUSE_MS = 30;

class Workspace {
  constructor(app) {
    this.app = app;
  }

  // A program past the first-run screens, with three notes: "alpha" selected, "beta", "gamma".
  static async start(display, { profile, seed = true } = {}) {
    const app = await startApp({ display, profile, keepProfile: true });
    const workspace = new Workspace(app);
    await app.waitFor(() => app.script('return document.readyState === "complete" && !!window.korvanel'));
    [workspace.mainHandle] = await app.windows();
    if (seed) {
      await workspace.page(`
        await korvanel.clearPin();
        await korvanel.setAuthChoiceCompleted(true);
        for (const title of ['gamma', 'beta', 'alpha']) await korvanel.createNote({ title, body: 'text of ' + title });
        return true;`);
      // The old page is marked, so the wait below sees the reloaded one, not the page that is going.
      await app.script('window.__beforeReload = true; setTimeout(() => location.reload(), 0);');
    }
    await app.waitFor(async () => {
      try {
        return await app.script('return !window.__beforeReload && !!document.querySelector("#editor [data-body-text]")');
      } catch {
        return false; // the page is between its unload and its new document
      }
    }, { timeout: 20000 });
    return workspace;
  }

  // Runs an async body in the page with `korvanel` at hand and answers its value.
  page(body, args = []) {
    return pageBody(this.app, `const korvanel = window.korvanel; ${body}`, args);
  }

  // Closes the window as the window manager's close button does, and waits until it is gone.
  async closeByWindowManager(display) {
    await run('wmctrl', ['-c', 'KORVANEL'], display.env);
    await this.app.waitFor(async () => {
      try {
        return (await this.app.windows()).length === 0;
      } catch {
        return true;
      }
    }, { timeout: 10000 });
  }

  async notes() {
    return this.page('const store = await korvanel.getStore(); return store.notes.map((n) => ({ id: n.id, title: n.title, body: n.body }));');
  }

  // Real presses; an element that a redraw replaced between finding and pressing it is found again.
  click(css) {
    return workspaceInput(this.app).click(css);
  }

  rightClick(css) {
    return workspaceInput(this.app).rightClick(css);
  }

  // Real key presses, a short pause between them, into whatever has the focus.
  async keys(text) {
    const actions = [];
    for (const key of text) actions.push({ type: 'keyDown', value: key }, { type: 'keyUp', value: key }, { type: 'pause', duration: KEY_PAUSE_MS });
    await this.app.call('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
  }

  // Puts the caret at the end of the editor's last text block by a real click, then types.
  async typeInBody(text) {
    await this.click('#editor [data-body-text]');
    await this.app.script(`const el = document.querySelector('#editor [data-body-text]'); const r = document.createRange();
      r.selectNodeContents(el); r.collapse(false); const s = getSelection(); s.removeAllRanges(); s.addRange(r);`);
    await this.keys(text);
  }

  async shownNoteId() {
    return this.app.script('return document.getElementById("editor").dataset.renderedNoteId');
  }

  async stop() {
    await this.app.stop();
  }
}

function byTitle(notes, title) {
  return notes.find((note) => note.title === title);
}

describe('editor in the running program', { timeout: 300000 }, () => {
  let display;
  before(async () => {
    display = await startDisplay({ windowManager: true });
  });
  after(async () => {
    await display?.stop();
  });

  // Each action rebuilds or replaces the editor within 100 ms of the last key.
  const REBUILDS = [
    ['a click on another row', async (w) => w.click('#notes-list [data-note-id]:not(.active)')],
    ['a filter chip', async (w) => w.click('[data-smart-filter="important"]')],
    ['typing in the search field', async (w) => {
      await w.click('#search-input');
      await w.keys('t');
    }],
    ['the note menu', async (w) => w.rightClick('#notes-list .note-row.active')],
    ['"Напомнить"', async (w) => w.click('#open-reminders')],
    ['a confirmation dialog', async (w) => w.page('document.querySelector("[data-remove-tag]")?.click(); return true;')],
    ['a store change from the other window', async (w) => w.page(`
      await korvanel.openQuickCapture();
      return true;`).then(async () => {
      const handles = await w.app.waitFor(async () => ((await w.app.windows()).length > 1 ? w.app.windows() : null));
      const quick = handles.find((handle) => handle !== w.mainHandle);
      await w.app.switchTo(quick);
      await w.app.waitFor(() => w.app.script('return !!window.korvanel'));
      // The save closes the quick window, so the script answers before it runs; on a busy machine the
      // window can still go before the driver has read the answer, so only the window's going counts.
      await w.page('setTimeout(() => korvanel.saveQuickCapture({ body: "from the quick window" }), 0); return true;')
        .catch(() => null);
      await w.app.waitFor(async () => (await w.app.windows()).length === 1);
      await w.app.switchTo(w.mainHandle);
    })],
  ];

  for (const [name, action] of REBUILDS) {
    test(`typed text survives ${name}`, async () => {
      const w = await Workspace.start(display, { profile: makeProfile() });
      try {
        if (name === 'a confirmation dialog') {
          // The old page is marked, so the wait below sees the reloaded one, not the page that is going.
          await w.page('await korvanel.updateNote((await korvanel.getStore()).selectedNoteId, { tags: ["метка"] }); window.__beforeReload = true; setTimeout(() => location.reload(), 0); return true;');
        }
        await w.app.waitFor(async () => {
          try {
            return await w.app.script('return !window.__beforeReload && !!document.querySelector("#editor [data-body-text]")');
          } catch {
            return false; // the page is between its unload and its new document
          }
        });
        const before = await w.notes();
        const typedIn = await w.shownNoteId();
        await w.typeInBody(' xyz');
        await action(w);
        await sleep(1500);
        const afterNotes = await w.notes();
        const typed = afterNotes.find((note) => note.id === typedIn);
        assert.match(typed.body, /xyz$/, `the typed text is in the note it was typed in (${name})`);
        for (const note of before) {
          if (note.id === typedIn) continue;
          const now = afterNotes.find((item) => item.id === note.id);
          assert.equal(now?.body, note.body, `note ${note.title} is unchanged`);
        }
      } finally {
        await w.stop();
        w.app.profile.remove();
      }
    });
  }

  test('the editor\'s menu acts on the note it shows, and an idle editor follows a note another page selected', async () => {
    const w = await Workspace.start(display, { profile: makeProfile() });
    const flags = async () => Object.fromEntries((await w.page('return (await korvanel.getStore()).notes.map((n) => [n.title, !!n.pinned]);')));
    const selectElsewhere = (title) => w.page('return (await korvanel.createNote({ title: args[0], body: "text of " + args[0] })).selectedNoteId;', [title]);
    try {
      const shown = await w.shownNoteId();
      await w.click('#title-input');
      await selectElsewhere('delta');
      // Within the interaction window: the editor still shows its note, and its menu acts on it.
      await w.click('#editor-action-menu > summary');
      await w.click('[data-menu-action="pin"]');
      await w.app.waitFor(async () => (await flags()).alpha === true);
      const pinned = await flags();
      assert.deepEqual(['alpha', 'beta', 'gamma', 'delta'].map((title) => pinned[title]), [true, false, false, false]);
      assert.equal(await w.shownNoteId(), shown);

      await w.click('#title-input');
      const selected = await selectElsewhere('epsilon');
      await sleep(2500);
      assert.equal(await w.shownNoteId(), selected, 'the idle editor shows the note selected elsewhere');
    } finally {
      await w.stop();
      w.app.profile.remove();
    }
  });

  test('typing saves exactly once, 360 ms after the last key', async () => {
    const w = await Workspace.start(display, { profile: makeProfile() });
    try {
      await w.page(`
        window.__saves = [];
        window.__lastKey = 0;
        const update = korvanel.updateNote;
        korvanel.updateNote = (...args) => { window.__saves.push(performance.now()); return update(...args); };
        document.addEventListener('keydown', () => { window.__lastKey = performance.now(); }, true);
        return true;`);
      await w.typeInBody('abcdefghij');
      await sleep(1200);
      const { saves, lastKey } = await w.page('return { saves: window.__saves, lastKey: window.__lastKey };');
      assert.equal(saves.length, 1);
      assert.ok(saves[0] - lastKey >= 355, `the save comes 360 ms after the last key, not ${saves[0] - lastKey} ms`);
    } finally {
      await w.stop();
      w.app.profile.remove();
    }
  });

  test('an untouched title field never writes over a title stored since, and an untitled note takes its text\'s title', async () => {
    const w = await Workspace.start(display, { profile: makeProfile() });
    try {
      const typedIn = await w.shownNoteId();
      await w.typeInBody(' и ещё');
      // A title arrives from elsewhere (a generated title, the other window) before the save.
      await w.page('await korvanel.updateNote(args[0], { title: "Новый заголовок" }); return true;', [typedIn]);
      await sleep(1000);
      const note = (await w.notes()).find((item) => item.id === typedIn);
      assert.equal(note.title, 'Новый заголовок');
      assert.match(note.body, / и ещё$/);

      await w.click('#open-quick-top');
      await w.app.waitFor(() => w.app.script('return document.activeElement?.id === "title-input"'));
      const fresh = await w.shownNoteId();
      await w.typeInBody('первая строка');
      await sleep(1000);
      const created = (await w.notes()).find((item) => item.id === fresh);
      assert.equal(created.body, 'первая строка');
      assert.notEqual(created.title, 'Без названия');
    } finally {
      await w.stop();
      w.app.profile.remove();
    }
  });

  test('closing the window right after typing keeps the text after a restart', async () => {
    const profile = makeProfile();
    const w = await Workspace.start(display, { profile });
    let second = null;
    try {
      const typedIn = await w.shownNoteId();
      await w.typeInBody(' closing');
      await w.closeByWindowManager(display);
      await w.stop();
      second = await Workspace.start(display, { profile, seed: false });
      const note = (await second.notes()).find((item) => item.id === typedIn);
      assert.match(note.body, / closing$/);
    } finally {
      await second?.stop();
      profile.remove();
    }
  });

  test('text typed with every markup character reads the same after the program starts again', async () => {
    const profile = makeProfile();
    const w = await Workspace.start(display, { profile });
    let second = null;
    const typed = ' a}b 2**3 my__var see // note {red:x [[kv:b]] *x* \\ ~~y~~';
    try {
      const typedIn = await w.shownNoteId();
      const shown = () => w.app.script('return document.querySelector("#editor [data-body-text]").textContent');
      await w.typeInBody(typed);
      assert.equal(await shown(), 'text of alpha' + typed);
      await w.closeByWindowManager(display);
      await w.stop();
      second = await Workspace.start(display, { profile, seed: false });
      assert.equal(await second.shownNoteId(), typedIn);
      assert.equal(await second.app.script('return document.querySelector("#editor [data-body-text]").textContent'), 'text of alpha' + typed);
      assert.equal((await second.notes()).find((item) => item.id === typedIn).title, 'alpha');
    } finally {
      await second?.stop();
      profile.remove();
    }
  });

  // Typing into a pane that still showed the old text would write it back over the change.
  test('a change to the shown note that comes while the focus is on its row is drawn in the editor at once', async () => {
    const w = await Workspace.start(display, { profile: makeProfile() });
    try {
      const id = await w.shownNoteId();
      await w.click(`#notes-list [data-note-id="${id}"]`);
      await w.page(`await korvanel.updateNote(${JSON.stringify(id)}, { body: 'пришло из другого окна' }); return true;`);
      const drawn = await w.app.waitFor(() => w.app.script(`const text = document.querySelector('#editor [data-body-text]')?.textContent;
        return text === 'пришло из другого окна' && text;`), { timeout: 5000 }).catch(() => null);
      assert.equal(drawn, 'пришло из другого окна');
      assert.equal(await w.app.script('return document.activeElement?.closest("#notes-list") !== null'), true, 'the row keeps the focus');
    } finally {
      await w.stop();
      w.app.profile.remove();
    }
  });

  test('a link in a note opens through the link dialog\'s "Открыть" in the desktop\'s handler of links', async () => {
    const profile = makeProfile();
    const record = installLinkOpener(profile);
    const w = await Workspace.start(display, { profile });
    try {
      await w.page('await korvanel.updateNote((await korvanel.getStore()).selectedNoteId, { body: "see https://Example.com/a%20b?q=1 now" }); return true;');
      await w.app.waitFor(() => w.app.script('return Boolean(document.querySelector("#editor [data-inline-link]"))'));
      await w.click('#editor [data-inline-link]');
      await w.app.waitFor(() => w.app.script('return Boolean(document.getElementById("link-backdrop"))'));
      const dialog = await w.app.script('return [document.getElementById("link-title").textContent, document.querySelector(".link-dialog-target").textContent]');
      assert.deepEqual(dialog, ['Открыть ссылку?', 'https://Example.com/a%20b?q=1']);
      await w.click('#link-open');
      const opened = await w.app.waitFor(() => existsSync(record) && readFileSync(record, 'utf8'));
      assert.equal(opened, 'https://example.com/a%20b?q=1');
      assert.equal(await w.app.script('return Boolean(document.getElementById("link-backdrop"))'), false, 'the dialog closes');
      assert.equal(await w.app.script('return document.getElementById("toast").textContent'), '', 'no failure is shown');
    } finally {
      await w.stop();
      profile.remove();
    }
  });

  test('a file the device cannot keep is refused in the host\'s own words, and the note stays as it was', async () => {
    const profile = makeProfile();
    // A plain file stands where the folder of attached files would be made, so the host cannot write there.
    const blobs = join(profile.env.XDG_DATA_HOME, 'KORVANEL', 'blobs');
    mkdirSync(blobs, { recursive: true, mode: 0o700 });
    writeFileSync(join(blobs, 'file'), '', { mode: 0o600 });
    const w = await Workspace.start(display, { profile });
    try {
      const before = await w.notes();
      await w.page(`const input = document.getElementById('file-input');
        const transfer = new DataTransfer();
        transfer.items.add(new File([new Uint8Array([1, 2, 3])], 'отчет.txt', { type: 'text/plain' }));
        input.files = transfer.files;
        input.dispatchEvent(new Event('change', { bubbles: true }));
        return true;`);
      const shown = await w.app.waitFor(async () => w.app.script('return document.getElementById("toast").textContent'));
      assert.equal(shown, 'Не удалось прикрепить файл: File exists (os error 17)');
      assert.deepEqual(await w.notes(), before);
    } finally {
      await w.stop();
      profile.remove();
    }
  });

  // The engine's own select-all, copy and paste keys come as real X input.
  test('Enter in the title goes to the start of the text, and a pasted title stays on one line', async () => {
    const w = await Workspace.start(display, { profile: makeProfile() });
    const xdotool = (...args) => run('xdotool', args, display.env);
    try {
      await activateWindow(display, (await waitForWindow(display)).id);
      const typedIn = await w.shownNoteId();
      await w.click('#title-input');
      await xdotool('key', '--clearmodifiers', 'ctrl+a');
      await w.keys('Планы на неделю');
      await w.keys(KEY.Enter);
      await w.keys('x');
      await sleep(800);
      let note = (await w.notes()).find((item) => item.id === typedIn);
      assert.deepEqual([note.title, note.body], ['Планы на неделю', 'xtext of alpha']);

      await w.click('#editor [data-body-text]');
      await xdotool('key', '--clearmodifiers', 'ctrl+a');
      await w.keys(`первая${KEY.Enter}вторая`);
      await xdotool('key', '--clearmodifiers', 'ctrl+a');
      await xdotool('key', '--clearmodifiers', 'ctrl+c');
      await w.click('#title-input');
      await xdotool('key', '--clearmodifiers', 'ctrl+a');
      await xdotool('key', '--clearmodifiers', 'ctrl+v');
      await sleep(800);
      note = (await w.notes()).find((item) => item.id === typedIn);
      assert.deepEqual([note.title, note.body], ['первая вторая', 'первая\nвторая']);
      assert.equal(await w.app.script('return document.getElementById("title-input").value'), 'первая вторая');
    } finally {
      await w.stop();
      w.app.profile.remove();
    }
  });

  test('Enter in a checklist item opens the next item, Backspace in an empty one goes back to the one before', async () => {
    const w = await Workspace.start(display, { profile: makeProfile() });
    const BACKSPACE = '\uE003';
    const items = () => w.app.script('return [...document.querySelectorAll("#body-blocks [data-checklist-input]")].map((field) => field.value)');
    try {
      const typedIn = await w.shownNoteId();
      await w.click('#editor-bottom-list');
      await w.app.waitFor(() => w.app.script('return document.activeElement?.matches("[data-checklist-input]") === true'));
      await w.keys(`Milk${KEY.Enter}Хлеб${KEY.Enter}Coffee`);
      assert.deepEqual(await items(), ['Milk', 'Хлеб', 'Coffee']);
      await w.keys(`${KEY.Enter}${BACKSPACE}!`);
      assert.deepEqual(await items(), ['Milk', 'Хлеб', 'Coffee!']);
      // Enter inside an item takes the text after the caret into the new item.
      await w.app.script('const field = document.activeElement; field.setSelectionRange(2, 2);');
      await w.keys(KEY.Enter);
      assert.deepEqual(await items(), ['Milk', 'Хлеб', 'Co', 'ffee!']);
      await sleep(800);
      const note = (await w.notes()).find((item) => item.id === typedIn);
      assert.match(note.body, /- \[ \] Milk\n- \[ \] Хлеб\n- \[ \] Co\n- \[ \] ffee!/);
    } finally {
      await w.stop();
      w.app.profile.remove();
    }
  });

  // Only rows near the screen are drawn: the edit at the end must land in the last item, and every item the page
  // never drew must be saved as it was.
  test('a checklist of 20,000 items is edited at its end and saved whole', async () => {
    const w = await Workspace.start(display, { profile: makeProfile() });
    const COUNT = 20000;
    const LAST_ROW = '#body-blocks .checklist-item:last-child';
    const drawnRows = () => w.app.script('return document.querySelectorAll("#body-blocks .checklist-item").length');
    const lastDrawn = () => w.app.script(`return document.querySelector(arguments[0])?.querySelector('[data-checklist-input]').value ?? null`, [LAST_ROW]);
    try {
      const typedIn = await w.shownNoteId();
      await w.page(`const lines = Array.from({ length: args[1] }, (_, i) => '- [' + (i === 0 ? 'x' : ' ') + '] пункт ' + i);
        await korvanel.updateNote(args[0], { body: 'до списка\\n\\n' + lines.join('\\n') });
        return true;`, [typedIn, COUNT]);
      await w.app.waitFor(() => w.app.script('return !!document.querySelector("#body-blocks [data-checklist-block]")'), { timeout: 20000 });
      assert.ok((await drawnRows()) < 1000, 'only a window of the rows is drawn');

      await w.app.script('const area = document.querySelector("#editor .editor-content"); area.scrollTop = area.scrollHeight;');
      await w.app.waitFor(async () => (await lastDrawn()) === `пункт ${COUNT - 1}`, { timeout: 10000 });
      await w.click(`${LAST_ROW} [data-checklist-input]`);
      await w.app.script('const field = document.activeElement; field.setSelectionRange(field.value.length, field.value.length);');
      await w.keys(`!${KEY.Enter}новый`);
      assert.equal(await w.app.script('return document.activeElement.value'), 'новый');
      await sleep(800);
      const lines = (await w.notes()).find((item) => item.id === typedIn).body.split('\n');
      assert.equal(lines.length, COUNT + 3);
      assert.deepEqual([lines[0], lines[2], lines[3], lines.at(-2), lines.at(-1)],
        ['до списка', '- [x] пункт 0', '- [ ] пункт 1', `- [ ] пункт ${COUNT - 1}!`, '- [ ] новый']);

      await w.app.script('document.querySelector("#editor .editor-content").scrollTop = 0;');
      await w.app.waitFor(() => w.app.script(`const row = document.querySelector('#body-blocks .checklist-item');
        return row?.querySelector('[data-checklist-input]').value === 'пункт 0' && row.querySelector('[data-checklist-toggle]').checked;`), { timeout: 10000 });
    } finally {
      await w.stop();
      w.app.profile.remove();
    }
  });

  // The engine's own editing keys come as real X input.
  test('Ctrl+B and Ctrl+I change what is shown and what is stored alike', async () => {
    const w = await Workspace.start(display, { profile: makeProfile() });
    const xdotool = (...args) => run('xdotool', args, display.env);
    const select = (word) => w.app.script(`const block = document.querySelector('#editor [data-body-text]');
      block.focus();
      const walker = document.createTreeWalker(block, NodeFilter.SHOW_TEXT);
      let node;
      while ((node = walker.nextNode()) && !node.data.includes(arguments[0]));
      const range = document.createRange();
      range.setStart(node, node.data.indexOf(arguments[0]));
      range.setEnd(node, node.data.indexOf(arguments[0]) + arguments[0].length);
      getSelection().removeAllRanges();
      getSelection().addRange(range);`, [word]);
    const shown = (css) => w.app.script('return [...document.querySelectorAll("#editor [data-body-text] " + arguments[0])].map((el) => el.textContent)', [css]);
    try {
      await activateWindow(display, (await waitForWindow(display)).id);
      const typedIn = await w.shownNoteId();
      await w.page('await korvanel.updateNote(args[0], { body: "[[kv:b]]жирный[[/kv:b]] текст" }); return true;', [typedIn]);
      await w.app.waitFor(async () => (await shown('.format-bold')).join() === 'жирный');
      await select('жирный');
      await xdotool('key', '--clearmodifiers', 'ctrl+b');
      await select('текст');
      await xdotool('key', '--clearmodifiers', 'ctrl+i');
      await sleep(800);
      assert.deepEqual([await shown('.format-bold'), await shown('.format-italic')], [[], ['текст']]);
      assert.equal(await w.app.script('return getComputedStyle(document.querySelector("#editor [data-body-text]").firstChild.parentElement).fontWeight'), '400');
      const note = (await w.notes()).find((item) => item.id === typedIn);
      assert.equal(note.body, 'жирный [[kv:i]]текст[[/kv:i]]');
    } finally {
      await w.stop();
      w.app.profile.remove();
    }
  });

  // Real X input: the window's keyboard map is Russian, so the K key gives "л".
  test('Ctrl+K on a Russian layout moves the focus to the search field', async () => {
    const w = await Workspace.start(display, { profile: makeProfile() });
    const xdotool = (...args) => run('xdotool', args, display.env);
    try {
      await activateWindow(display, (await waitForWindow(display)).id);
      await w.typeInBody(' x');
      await run('setxkbmap', ['-layout', 'ru'], display.env);
      await xdotool('key', '--clearmodifiers', 'ctrl+Cyrillic_el');
      await w.app.waitFor(() => w.app.script('return document.activeElement?.id === "search-input"'), { timeout: 5000 });
    } finally {
      await run('setxkbmap', ['-layout', 'us'], display.env);
      await w.stop();
      w.app.profile.remove();
    }
  });

  test('a generated-search reply that comes late does not replace newer results', async () => {
    const w = await Workspace.start(display, { profile: makeProfile() });
    try {
      await w.page(`
        await korvanel.updateSettings({ aiEnabled: true });
        window.__replies = [];
        korvanel.aiSearch = (request) => new Promise((resolve) => window.__replies.push({ request, resolve }));
        return true;`);
      await w.click('#search-input');
      await w.keys('alpha');
      await w.click('#ai-search-button');
      await w.app.waitFor(() => w.page('return window.__replies.length === 1;'));
      // The query changes while the first search runs; the second search answers first.
      await w.click('#search-input');
      await w.keys(' beta');
      await w.click('#ai-search-button');
      await w.app.waitFor(() => w.page('return window.__replies.length === 2;'));
      const ids = await w.page('const s = await korvanel.getStore(); return Object.fromEntries(s.notes.map((n) => [n.title, n.id]));');
      await w.page('window.__replies[1].resolve({ results: [{ id: arguments[0], reason: "новый" }] }); return true;', [ids.beta]);
      await w.app.waitFor(() => w.app.script('return document.querySelectorAll("#notes-list [data-note-id]").length === 1'));
      await w.page('window.__replies[0].resolve({ results: [{ id: arguments[0], reason: "старый" }] }); return true;', [ids.gamma]);
      await sleep(500);
      const listed = await w.app.script('return [...document.querySelectorAll("#notes-list [data-note-id]")].map((row) => row.dataset.noteId)');
      assert.deepEqual(listed, [ids.beta]);
      const status = await w.app.script('return document.querySelector(".ai-search-status")?.textContent || ""');
      assert.match(status, /Найдено по смыслу: 1/);
    } finally {
      await w.stop();
      w.app.profile.remove();
    }
  });
});
