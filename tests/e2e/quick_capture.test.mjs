// Quick capture from the desktop: the global shortcut, the small window, its page and the note it leaves.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { activateWindow, activeWindow, pollUntil, run, spawnApp, startApp, startDisplay, visibleWindows, waitForWindow } from './harness.mjs';
import { drawn } from './workspace-stores.mjs';
import { seedStore } from '../../bench/editor/store.mjs';

const SCREEN = { width: 1920, height: 1080 };
const QUICK = { width: 540, height: 316 };
const QUICK_URL = 'korvanel://localhost/quick/index.html';
const TAKEN_N = 'shortcut Control+Alt+N is already taken by another program';
const CYRILLIC_KEYSYMS = { е: 'Cyrillic_ie', щ: 'Cyrillic_shcha', ё: 'Cyrillic_io' };

function xdotool(display, ...args) {
  return run('xdotool', args, display.env);
}

async function xprop(display, id, ...args) {
  return (await run('xprop', ['-id', id, ...args], display.env)).stdout;
}

// The sizes of the pictures in a window's _NET_WM_ICON, largest first.
async function iconSizes(display, id) {
  const text = await xprop(display, id, '-notype', '-f', '_NET_WM_ICON', '32c', '=$0+', '_NET_WM_ICON');
  if (!text.includes('=')) return [];
  const numbers = text.slice(text.indexOf('=') + 1).split(',').map((part) => Number(part.trim()));
  const sizes = [];
  for (let i = 0; i + 1 < numbers.length; i += 2 + numbers[i] * numbers[i + 1]) {
    sizes.push({ width: numbers[i], height: numbers[i + 1] });
  }
  return sizes.sort((a, b) => b.width * b.height - a.width * a.height);
}

// One program under the driver, with helpers that know its two windows.
class Session {
  constructor(app, display) {
    this.app = app;
    this.display = display;
  }

  static async start(display, options = {}) {
    const app = await startApp({ display, ...options });
    const session = new Session(app, display);
    await app.waitFor(() => app.script('return document.readyState === "complete" && !!window.korvanel'));
    [session.mainHandle] = await app.windows();
    return session;
  }

  async quickHandle() {
    for (const handle of await this.app.windows()) {
      if (handle === this.mainHandle) continue;
      await this.app.switchTo(handle);
      const url = await this.app.url();
      await this.app.switchTo(this.mainHandle);
      if (url === QUICK_URL) return handle;
    }
    return null;
  }

  async inMain(source, args) {
    await this.app.switchTo(this.mainHandle);
    return this.app.script(source, args);
  }

  async inQuick(source, args) {
    const handle = await this.quickHandle();
    assert.ok(handle, 'the quick window exists');
    await this.app.switchTo(handle);
    try {
      return await this.app.script(source, args);
    } finally {
      await this.app.switchTo(this.mainHandle);
    }
  }

  async mainAsync(source, args) {
    await this.app.switchTo(this.mainHandle);
    return this.app.asyncScript(source, args);
  }

  async press(...keys) {
    const done = await xdotool(this.display, 'key', ...keys);
    assert.equal(done.code, 0, done.stderr);
  }

  // Types into the quick field. xdotool types a character outside the keyboard map by remapping a
  // spare key for it, and on a busy machine the program now and then reads the key before it has the
  // new map, so a character is dropped or changed: the field is checked, and a text that came out
  // wrong is put back and typed again, slower each time.
  async type(text) {
    const read = 'return document.getElementById("note-input").value';
    const start = await this.inQuick(read);
    let seen = start;
    for (const delay of [25, 80, 200, 400]) {
      const done = await xdotool(this.display, 'type', '--delay', String(delay), text);
      assert.equal(done.code, 0, done.stderr);
      const typed = await pollUntil(async () => (seen = await this.inQuick(read)) === start + text, {
        timeout: 3000,
        what: 'the typed text',
      }).catch(() => false);
      if (typed === true) return;
      await this.inQuick(`const input = document.getElementById("note-input");
        input.value = arguments[0];
        input.dispatchEvent(new Event("input", { bubbles: true }));
        return null;`, [start]);
    }
    assert.fail(`the field holds ${JSON.stringify(seen)}, not ${JSON.stringify(start + text)}`);
  }

  // Waits until the quick window is on screen and its field holds the focus.
  async waitForQuickReady() {
    await this.app.waitFor(async () => (await this.quickHandle()) !== null);
    await this.app.waitFor(async () =>
      this.inQuick('return document.hasFocus() && document.activeElement === document.getElementById("note-input")'),
    );
    const quick = await this.app.waitFor(async () =>
      (await visibleWindows(this.display)).find((w) => w.width === QUICK.width && w.height === QUICK.height),
    );
    await this.app.waitFor(async () => (await activeWindow(this.display)) === quick.id);
    return quick;
  }

  async openQuick(keys = 'ctrl+alt+n') {
    await this.press(keys);
    return this.waitForQuickReady();
  }

  async waitForQuickGone() {
    await this.app.waitFor(async () => (await this.app.windows()).length === 1);
    await this.app.switchTo(this.mainHandle);
  }

  async store() {
    // The host's copy: every page's save has reached it by the time the page's call returns.
    return this.mainAsync(`const done = arguments[arguments.length - 1];
      window.__KORVANEL_SHELL__.invoke('read_app_store', {}).then((text) => done(text ? JSON.parse(text) : null), () => done(null));`);
  }

  // Before the first save there is no stored document yet.
  async notes() {
    const store = await this.store();
    return store?.notes || [];
  }

  async noteBodies() {
    return (await this.notes()).map((note) => note.body);
  }

  async stop() {
    await this.app.stop();
  }
}

describe('quick capture', () => {
  let display;
  let session;

  before(async () => {
    display = await startDisplay({ windowManager: true, size: `${SCREEN.width}x${SCREEN.height}x24` });
    session = await Session.start(display);
    // Stands in for the workspace, which listens for store changes made by the other page.
    await session.inMain('window.__seen = []; window.korvanel.onStoreChanged((store) => window.__seen.push(store)); return null;');
  });

  after(async () => {
    await session?.stop();
    await display?.stop();
  });

  test('Ctrl+Alt+N opens one small window, centred, frameless, above the others, with the field focused', async () => {
    // Two presses 20 ms apart: the second finds the window the first created.
    await session.press('--delay', '20', 'ctrl+alt+n', 'ctrl+alt+n');
    const quick = await session.waitForQuickReady();
    await sleep(800);
    assert.equal((await session.app.windows()).length, 2, 'one quick window');
    await pollUntil(async () => (await visibleWindows(display)).length === 2, { what: 'two visible windows' });

    assert.deepEqual(
      { x: quick.x, y: quick.y, width: quick.width, height: quick.height },
      { x: (SCREEN.width - QUICK.width) / 2, y: (SCREEN.height - QUICK.height) / 2, ...QUICK },
    );
    assert.match(await xprop(display, quick.id, '_NET_WM_STATE'), /_NET_WM_STATE_ABOVE/);
    // Motif hints: flags, functions, decorations; no decorations at all.
    const motif = (await xprop(display, quick.id, '_MOTIF_WM_HINTS')).split('=')[1].split(',').map((v) => Number(v.trim()));
    assert.equal(motif[2], 0);
    assert.equal(await activeWindow(display), quick.id);

    const page = await session.inQuick(`return {
      lang: document.documentElement.lang,
      title: document.getElementById('quick-title').textContent,
      subtitle: document.getElementById('quick-subtitle').textContent,
      placeholder: document.getElementById('note-input').placeholder,
      save: document.getElementById('save-label').textContent,
      hint: document.getElementById('shortcut-hint').textContent,
      hintShown: !document.getElementById('shortcut-hint').hidden,
      theme: document.body.dataset.theme,
      background: getComputedStyle(document.body).backgroundColor,
      // Set only by the page's inline style element, which the policy admits by its nonce.
      rootBackground: getComputedStyle(document.documentElement).backgroundColor,
      saveEnabled: !document.getElementById('save-button').disabled,
    }`);
    assert.deepEqual(page, {
      lang: 'ru',
      title: 'Быстрая заметка',
      subtitle: 'Сохранится в «Без категории»',
      placeholder: 'Запиши мысль, пока она не убежала',
      save: 'Готово',
      hint: 'Ctrl+Enter — сохранить',
      hintShown: true,
      theme: 'dark',
      background: 'rgb(28, 28, 28)',
      rootBackground: 'rgb(28, 28, 28)',
      saveEnabled: true,
    });

    await session.press('Escape');
    await session.waitForQuickGone();
  });

  test('both windows carry the program icon', async () => {
    await session.openQuick();
    const windows = await pollUntil(async () => {
      const seen = await visibleWindows(display);
      return seen.length === 2 && seen;
    }, { what: 'two visible windows' });
    for (const window of windows) {
      const [largest] = await iconSizes(display, window.id);
      // The 554 by 553 picture, or a copy scaled to what the window system carries; not a small stock icon.
      assert.ok(largest && largest.width >= 256 && largest.width >= largest.height,
        `window ${window.width}x${window.height}: ${JSON.stringify(largest)}`);
    }
    await session.press('Escape');
    await session.waitForQuickGone();
  });

  test('the frameless window can be dragged by its title bar', async () => {
    await session.openQuick();
    const before = await waitForWindow(display, { matches: (w) => w.width === QUICK.width });
    const grip = await session.inQuick(`
      const bar = [...document.querySelectorAll('*')].find((element) =>
        getComputedStyle(element).getPropertyValue('--app-region').trim() === 'drag');
      const rect = bar.getBoundingClientRect();
      return { x: Math.round(rect.left + 8), y: Math.round(rect.top + rect.height / 2) };`);
    await xdotool(display, 'mousemove', String(before.x + grip.x), String(before.y + grip.y));
    await xdotool(display, 'mousedown', '1');
    // The page sees the press through its web process first; a hand holds the button that long too.
    await sleep(400);
    for (let step = 1; step <= 10; step += 1) {
      await xdotool(display, 'mousemove', String(before.x + grip.x + step * 12), String(before.y + grip.y + step * 7));
      await sleep(30);
    }
    await xdotool(display, 'mouseup', '1');
    await sleep(300);
    const after = await waitForWindow(display, { matches: (w) => w.width === QUICK.width });
    assert.ok(after.x - before.x > 60 && after.y - before.y > 30, `${JSON.stringify(before)} -> ${JSON.stringify(after)}`);
    await session.press('Escape');
    await session.waitForQuickGone();
  });

  test('typed text saved with Ctrl+Enter becomes a pending, selected note in "uncategorized" that the main page sees at once', async () => {
    const before = await session.notes();
    const seenBefore = await session.inMain('return window.__seen.length');
    await session.openQuick();
    await session.type('  Купить молоко');
    await session.press('Return');  // Enter alone is a new line
    await session.type('and bread  ');
    await session.press('ctrl+Return');
    await session.waitForQuickGone();

    const store = await session.store();
    // The first save of a fresh profile also stores the default welcome note.
    const added = store.notes.filter((n) => n.id !== 'welcome' && !before.some((old) => old.id === n.id));
    assert.equal(added.length, 1);
    const [note] = added;
    assert.equal(note.body, 'Купить молоко\nand bread');
    assert.equal(note.spaceId, 'uncategorized');
    assert.equal(store.notePendingSync[note.id], true);
    assert.equal(store.selectedNoteId, note.id);

    const seen = await session.app.waitFor(() =>
      session.inMain(`const last = window.__seen[window.__seen.length - 1];
        return window.__seen.length > arguments[0] && last.notes.some((n) => n.id === arguments[1]) ? last.selectedNoteId : null;`,
      [seenBefore, note.id]),
    );
    assert.equal(seen, note.id);
  });

  test('a second Ctrl+Enter while the note is being saved does not add it twice', async () => {
    await session.openQuick();
    await session.type('only once');
    // Two presses in one task, so the second comes before the first save has got anywhere; the task
    // runs once the script's answer is back with the driver, since the save closes the window the
    // script runs in.
    await session.inQuick(`const input = document.getElementById('note-input');
      setTimeout(() => {
        for (let i = 0; i < 2; i += 1) {
          input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', ctrlKey: true, bubbles: true, cancelable: true }));
        }
      }, 300);
      return null;`);
    await session.waitForQuickGone();
    await sleep(300);
    assert.equal((await session.noteBodies()).filter((body) => body === 'only once').length, 1);
  });

  test('blank text saves nothing and keeps the window with the focus in the field', async () => {
    const bodies = await session.noteBodies();
    await session.openQuick();
    await session.type('   ');
    await session.press('Return', 'space', 'Return');
    await session.press('ctrl+Return');
    await sleep(700);
    assert.equal((await session.app.windows()).length, 2, 'still open');
    assert.equal(await session.inQuick('return document.activeElement.id'), 'note-input');
    assert.equal(await session.inQuick('return document.getElementById("save-button").disabled'), true);
    assert.deepEqual(await session.noteBodies(), bodies);
    await session.press('Escape');
    await session.waitForQuickGone();
  });

  test('Escape closes the window without saving', async () => {
    const bodies = await session.noteBodies();
    await session.openQuick();
    await session.type('not this one');
    await session.press('Escape');
    await session.waitForQuickGone();
    await sleep(300);
    assert.deepEqual(await session.noteBodies(), bodies);
  });

  test('the shortcut brings the window back from another window with its text and the caret at the end', async () => {
    const quick = await session.openQuick();
    await session.type('half a thought');
    await session.inQuick('const input = document.getElementById("note-input"); input.setSelectionRange(0, 0); return null;');
    const main = await waitForWindow(display, { matches: (w) => w.id !== quick.id });
    await activateWindow(display, main.id);

    await session.press('ctrl+alt+n');
    await session.app.waitFor(async () => (await activeWindow(display)) === quick.id);
    const field = await session.app.waitFor(() =>
      session.inQuick(`const input = document.getElementById('note-input');
        return document.activeElement === input && input.selectionStart === input.value.length
          ? { value: input.value, caret: input.selectionStart } : null;`),
    );
    assert.deepEqual(field, { value: 'half a thought', caret: 14 });
    assert.equal((await session.app.windows()).length, 2);
    await session.press('Escape');
    await session.waitForQuickGone();
  });

  test('the shortcut works with Num Lock and Caps Lock on', async () => {
    for (const lock of ['Num_Lock', 'Caps_Lock']) {
      await session.press(lock);
      try {
        await session.openQuick();
        await session.press('Escape');
        await session.waitForQuickGone();
      } finally {
        await session.press(lock);
      }
    }
  });

  test('a stored shortcut replaces the default', async () => {
    const changed = await session.mainAsync(`const done = arguments[arguments.length - 1];
      window.korvanel.updateSettings({ quickShortcut: 'Control+Alt+K' }).then((s) => done(s.quickShortcut), (e) => done(String(e)));`);
    assert.equal(changed, 'Control+Alt+K');
    try {
      await session.press('ctrl+alt+n');
      await sleep(800);
      assert.equal((await session.app.windows()).length, 1, 'Ctrl+Alt+N no longer opens it');
      await session.openQuick('ctrl+alt+k');
      await session.press('Escape');
      await session.waitForQuickGone();
    } finally {
      await session.mainAsync(`const done = arguments[arguments.length - 1];
        window.korvanel.updateSettings({ quickShortcut: 'Ctrl+Alt+N' }).then(() => done(null), (e) => done(String(e)));`);
    }
    await session.openQuick();
    await session.press('Escape');
    await session.waitForQuickGone();
  });

  test('the page follows the stored light theme', async () => {
    const setTheme = (theme) => session.mainAsync(`const done = arguments[arguments.length - 1];
      window.korvanel.updateSettings({ theme: arguments[0] }).then((s) => done(s.theme), (e) => done(String(e)));`, [theme]);
    assert.equal(await setTheme('light'), 'light');
    try {
      // The window opens before its page has read the store, so the theme may follow a moment later.
      await session.openQuick();
      const look = await pollUntil(async () => {
        const seen = await session.inQuick(`const style = getComputedStyle(document.body);
          return [document.body.dataset.theme, style.backgroundColor, style.color];`);
        return seen[0] === 'light' && seen;
      }, { timeout: 5000, what: 'the light theme' });
      assert.deepEqual(look, ['light', 'rgb(248, 248, 244)', 'rgb(50, 50, 47)']);
      await session.press('Escape');
      await session.waitForQuickGone();
    } finally {
      assert.equal(await setTheme('dark'), 'dark');
    }
  });

  test('the window commands work from a page, and without the window do nothing', async () => {
    for (const name of ['quick_window_ready', 'close_quick_window']) {
      assert.deepEqual(await session.app.invoke(name, {}), { ok: true, value: null }, name);
    }
    assert.equal((await session.app.windows()).length, 1);
    assert.deepEqual(await session.app.invoke('open_quick_window', {}), { ok: true, value: null });
    await session.waitForQuickReady();
    assert.deepEqual(await session.app.invoke('app_ready', {}), { ok: true, value: true });
    // Twice in a row: the second finds the window still there and queues another close.
    assert.deepEqual(await session.app.invoke('close_quick_window', {}), { ok: true, value: null });
    assert.deepEqual(await session.app.invoke('close_quick_window', {}), { ok: true, value: null });
    await session.waitForQuickGone();
  });

  test('a combination another program holds is refused with its text and leaves no shortcut', async () => {
    // A second copy of the program: the first one holds Ctrl+Alt+N.
    const second = await Session.start(display);
    try {
      assert.deepEqual(await second.app.invoke('register_quick_shortcut', { accelerator: 'Ctrl+Alt+N' }),
        { ok: false, error: TAKEN_N, type: 'string' });
      assert.deepEqual(await second.app.invoke('register_quick_shortcut', { accelerator: 'Control+Alt+K' }),
        { ok: true, value: null });
      assert.deepEqual(await second.app.invoke('register_quick_shortcut', { accelerator: ' ctrl + alt + n ' }),
        { ok: false, error: TAKEN_N, type: 'string' });
      // The refused registration dropped Control+Alt+K as well.
      await second.press('ctrl+alt+k');
      await sleep(1000);
      assert.equal((await second.app.windows()).length, 1);
      assert.equal((await session.app.windows()).length, 1);
    } finally {
      await second.stop();
    }
  });
});

describe('quick capture and the life of the process', () => {
  test('the quick window keeps the program running after the main window closes; closing it ends with 0', async () => {
    const display = await startDisplay({ windowManager: true });
    try {
      const child = spawnApp({ display });
      const { id: main } = await waitForWindow(display);
      await sleep(800);
      await xdotool(display, 'key', 'ctrl+alt+n');
      const quick = await waitForWindow(display, { matches: (w) => w.width === QUICK.width && w.height === QUICK.height });

      await run('wmctrl', ['-i', '-c', main], display.env);
      await sleep(1000);
      assert.equal(child.exitCode, null, 'still running with only the quick window');
      await pollUntil(async () => (await visibleWindows(display)).map((w) => w.id).join() === quick.id,
        { what: 'the quick window alone on screen' });

      await activateWindow(display, quick.id);
      await xdotool(display, 'key', 'Escape');
      const { code } = await child.exited;
      // The web processes may still be finishing their cache writes for a moment.
      child.profile.remove();
      assert.equal(code, 0, child.output());
    } finally {
      await display.stop();
    }
  });
});

describe('quick capture typed into at once, on a large store', () => {
  let display;
  let session;

  before(async () => {
    display = await startDisplay({ windowManager: true, size: `${SCREEN.width}x${SCREEN.height}x24` });
    // A user's two layouts: Cyrillic letters come from the second group, as on a real keyboard, rather than
    // from a spare key xdotool maps for each (whose map may change before a busy program reads the key).
    const layout = await run('setxkbmap', ['-layout', 'us,ru'], display.env);
    assert.equal(layout.code, 0, layout.stderr);
    session = await Session.start(display);
    await drawn(session.app);
    // The large store makes the quick page slow to read it, as a user's store of years does.
    await seedStore(session.app, 10000);
    [session.mainHandle] = await session.app.windows();
  });

  after(async () => {
    await session?.stop();
    await display?.stop();
  });

  // The caret at the end of the shown note's title, with the main window active on the X server.
  async function caretInMainTitle() {
    await session.app.switchTo(session.mainHandle);
    await session.app.call('POST', `/element/${Object.values(await session.app.call('POST', '/element',
      { using: 'css selector', value: '#title-input' }))[0]}/click`, {});
    await session.inMain(`const field = document.getElementById('title-input');
      field.focus(); field.setSelectionRange(field.value.length, field.value.length); return null;`);
    const main = await waitForWindow(display, { matches: (w) => w.width > QUICK.width });
    await activateWindow(display, main.id);
    return session.inMain(`return document.getElementById('title-input').value`);
  }

  const storedTitle = async (id) => (await session.notes()).find((note) => note.id === id)?.title;

  test('keys typed right after the shortcut, with the caret in the main title, all land in the quick field', async () => {
    const title = await caretInMainTitle();
    const noteId = await session.inMain('return document.getElementById("editor").dataset.renderedNoteId');
    const stored = await storedTitle(noteId);
    // One xdotool run: the first letter follows the shortcut by a few milliseconds.
    const done = await xdotool(display, 'key', 'ctrl+alt+n', 'type', '--delay', '15', 'quick thought, typed at once');
    assert.equal(done.code, 0, done.stderr);
    await session.waitForQuickReady();
    const typed = await pollUntil(async () => {
      const value = await session.inQuick('return document.getElementById("note-input").value');
      return value === 'quick thought, typed at once' && value;
    }, { timeout: 5000, what: 'every typed key in the quick field' }).catch(async () =>
      session.inQuick('return document.getElementById("note-input").value'));
    assert.equal(typed, 'quick thought, typed at once');
    assert.equal(await session.inMain('return document.getElementById("title-input").value'), title);
    await session.press('Escape');
    await session.waitForQuickGone();
    await sleep(600);  // past the editor's save delay
    assert.equal(await storedTitle(noteId), stored);
  });

  test('Enter and Ctrl+Enter typed at once keep their order: two lines saved, the window closed', async () => {
    const title = await caretInMainTitle();
    const noteId = await session.inMain('return document.getElementById("editor").dataset.renderedNoteId');
    const stored = await storedTitle(noteId);
    const before = (await session.notes()).length;
    // Keys by name, so that the run can go on after the text; the Cyrillic ones are typed in the layout's
    // second group.
    const letters = (word) => [...word].map((c) => CYRILLIC_KEYSYMS[c] || c);
    const done = await xdotool(display, 'key', '--delay', '15', 'ctrl+alt+n', ...letters('first'), 'space', ...letters('ещё'),
      'Return', ...letters('second'), 'ctrl+Return');
    assert.equal(done.code, 0, done.stderr);
    await pollUntil(async () => (await session.notes()).length === before + 1, { timeout: 15000, what: 'the saved note' });
    await session.waitForQuickGone();
    const notes = await session.notes();
    const added = notes.find((note) => note.body === 'first ещё\nsecond');
    assert.ok(added, JSON.stringify(notes.slice(0, 2).map((note) => note.body)));
    assert.equal(added.spaceId, 'uncategorized');
    // The saved note is the selected one, which an idle main editor follows; while it still shows the other
    // note, that note's title is as it was.
    const [shown, shownTitle] = await session.inMain(`return [document.getElementById('editor').dataset.renderedNoteId,
      document.getElementById('title-input').value]`);
    if (shown === noteId) assert.equal(shownTitle, title);
    assert.equal(await storedTitle(noteId), stored);
  });
});
