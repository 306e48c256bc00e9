// Quick capture in a Wayland session: the program under weston, its shortcut bound through the
// desktop portal, the quick window it opens and the note it leaves in the main window's store.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { startApp } from './harness.mjs';
import { pageCall, reload } from './workspace-stores.mjs';
import { SCREEN, missingPieces, startWaylandDesktop } from './wayland_desktop.mjs';

const QUICK = { width: 540, height: 316 };
const MAIN = { width: 1280, height: 820 };
const QUICK_URL = 'korvanel://localhost/quick/index.html';
const DEFAULT_ID = 'control+alt+n';

const missing = missingPieces();
// CI installs every piece (tools/setup); only a developer's machine may lack one.
const skip = missing.length > 0 && process.env.CI !== 'true' ? `missing ${missing.join(', ')}` : false;

class Program {
  constructor(app) {
    this.app = app;
  }

  static async start(desktop, options = {}) {
    // The profile brings no bus of its own: the program gets the desktop's.
    const env = { DBUS_SESSION_BUS_ADDRESS: desktop.env.DBUS_SESSION_BUS_ADDRESS, ...options.env };
    const app = await startApp({ display: desktop, ...options, env });
    const program = new Program(app);
    await app.waitFor(() => app.script('return document.readyState === "complete" && !!window.korvanel'));
    [program.mainHandle] = await app.windows();
    return program;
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

  async mainAsync(source, args) {
    await this.app.switchTo(this.mainHandle);
    return this.app.asyncScript(source, args);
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

  async windowCount() {
    return (await this.app.windows()).length;
  }

  // The quick window is shown with its page ready, the field focused and the window active.
  async waitForQuickReady() {
    await this.app.waitFor(async () => (await this.quickHandle()) !== null);
    return this.app.waitFor(() => this.inQuick(`const input = document.getElementById('note-input');
      return document.hasFocus() && document.activeElement === input
        ? { width: window.innerWidth, height: window.innerHeight } : null;`));
  }

  async waitForQuickGone() {
    await this.app.waitFor(async () => (await this.windowCount()) === 1);
    await this.app.switchTo(this.mainHandle);
  }

  async updateSettings(patch) {
    return this.mainAsync(`const done = arguments[arguments.length - 1];
      window.korvanel.updateSettings(arguments[0]).then((s) => done(s.quickShortcut), (e) => done(String(e)));`, [patch]);
  }

  // The main page's own document, which hears every other page's save from the host.
  async notes() {
    return this.mainAsync(`const done = arguments[arguments.length - 1];
      window.korvanel.getStore().then((store) => done(store.notes), () => done([]));`);
  }
}

describe('quick capture in a Wayland session', { skip }, () => {
  let desktop;
  let program;

  before(async () => {
    desktop = await startWaylandDesktop();
    program = await Program.start(desktop);
  });

  after(async () => {
    await program?.app.stop();
    await desktop?.stop();
  });

  test('the main window opens on the Wayland display, at its size', async () => {
    assert.deepEqual(await program.inMain('return [window.innerWidth, window.innerHeight]'), [MAIN.width, MAIN.height]);
    const views = await desktop.views();
    assert.equal(views.length, 1, JSON.stringify(views));
    assert.equal(views[0].title, 'KORVANEL');
  });

  test('the default shortcut is bound through the portal in one session, with Ctrl+Alt+N as the preferred trigger', async () => {
    // Start-up registers the default and the page registers the stored one again: one binding.
    await program.app.waitFor(async () => (await desktop.openSessions()).some((s) => s.shortcuts.length > 0));
    const sessions = await desktop.sessions();
    assert.equal(sessions.length, 1, JSON.stringify(sessions));
    assert.deepEqual(sessions[0].shortcuts, [
      { id: DEFAULT_ID, description: 'Быстрая заметка', preferred_trigger: 'CTRL+ALT+n', trigger: 'CTRL+ALT+n' },
    ]);
  });

  // Weston gives the keyboard to the quick window only once it is mapped: what is typed before goes to the window
  // that had the focus, here the program's own main window, which holds it for the quick window.
  test('keys typed right after the shortcut, with the caret in the main title, land in the quick field', async () => {
    // Past the first screens, to the workspace with its editor.
    await program.app.switchTo(program.mainHandle);
    await pageCall(program.app, 'clearPin');
    await pageCall(program.app, 'setAuthChoiceCompleted', true);
    await reload(program.app);
    await program.app.waitFor(() => program.inMain('return !!document.getElementById("title-input")'), { timeout: 20000 });
    // The main window has the keyboard, as it has at the start.
    await program.app.waitFor(() => program.inMain('return document.hasFocus()'));
    await program.inMain(`const field = document.getElementById('title-input');
      field.focus(); field.setSelectionRange(field.value.length, field.value.length); return null;`);
    const title = await program.inMain('return document.getElementById("title-input").value');
    // The desktop has sent the press when it answers; the keys follow at once.
    assert.equal(await desktop.press(DEFAULT_ID), 1);
    await desktop.type('typed at once');
    await program.waitForQuickReady();
    const typed = await program.app.waitFor(async () => {
      const value = await program.inQuick('return document.getElementById("note-input").value');
      return value === 'typed at once' ? value : null;
    }, { timeout: 5000 }).catch(() => program.inQuick('return document.getElementById("note-input").value'));
    assert.deepEqual([typed, await program.inMain('return document.getElementById("title-input").value')], ['typed at once', title]);
    await desktop.key('Escape');
    await program.waitForQuickGone();
  });

  test('each press opens the quick window once, at its size, above the main window, with the field focused', async () => {
    assert.equal(await desktop.press(DEFAULT_ID), 1);
    const inner = await program.waitForQuickReady();
    assert.deepEqual(inner, QUICK);
    // Held: the desktop repeats the activation; still one window.
    await desktop.hold(DEFAULT_ID);
    await desktop.hold(DEFAULT_ID);
    await desktop.release(DEFAULT_ID);
    await sleep(600);
    assert.equal(await program.windowCount(), 2);

    const views = await desktop.views();
    assert.equal(views.length, 2, JSON.stringify(views));
    // Topmost first: the frameless quick window covers exactly its size, above the main window.
    const [top, below] = views;
    assert.deepEqual({ width: top.width, height: top.height }, QUICK, JSON.stringify(views));
    assert.ok(below.width > QUICK.width, JSON.stringify(views));
    // Where the user sees it: wholly on the screen. Wayland leaves the place to the compositor,
    // which weston picks by its own rule; others centre a child window over its parent.
    assert.ok(top.x >= 0 && top.y >= 0 && top.x + top.width <= SCREEN.width && top.y + top.height <= SCREEN.height,
      JSON.stringify(views));

    await desktop.key('Escape');
    await program.waitForQuickGone();
  });

  test('text typed on the keyboard and saved with Ctrl+Enter reaches the main window\'s store', async () => {
    const before = (await program.notes()).map((note) => note.id);
    await desktop.press(DEFAULT_ID);
    await program.waitForQuickReady();
    // Latin text: xdotool's stand-in keys for other scripts exist on the X display, not in weston's keymap.
    await desktop.type('note from Wayland');
    await desktop.key('ctrl+Return');
    await program.waitForQuickGone();
    const added = await program.app.waitFor(async () => {
      const fresh = (await program.notes()).filter((note) => note.id !== 'welcome' && !before.includes(note.id));
      return fresh.length > 0 ? fresh : null;
    });
    assert.equal(added.length, 1);
    assert.equal(added[0].body, 'note from Wayland');
    assert.equal(added[0].spaceId, 'uncategorized');
  });

  test('a new shortcut from the settings unbinds the old one; the desktop may bind another trigger or refuse', async () => {
    try {
      assert.equal(await program.updateSettings({ quickShortcut: 'Control+Shift+K' }), 'Control+Shift+K');
      await program.app.waitFor(async () => {
        const open = await desktop.openSessions();
        return open.length === 1 && open[0].shortcuts[0]?.id === 'control+shift+k';
      });
      assert.equal(await desktop.press(DEFAULT_ID), 0, 'the old binding is gone');
      assert.equal(await desktop.press('control+shift+k'), 1);
      await program.waitForQuickReady();
      await desktop.key('Escape');
      await program.waitForQuickGone();

      await desktop.answerWith('change:LOGO+q');
      assert.deepEqual(await program.app.invoke('register_quick_shortcut', { accelerator: 'Ctrl+Alt+J' }), { ok: true, value: null });
      const [changed] = await desktop.openSessions();
      assert.equal(changed.shortcuts[0].trigger, 'LOGO+q');
      await desktop.press('control+alt+j');
      await program.waitForQuickReady();
      await desktop.key('Escape');
      await program.waitForQuickGone();

      await desktop.answerWith('refuse');
      assert.deepEqual(await program.app.invoke('register_quick_shortcut', { accelerator: 'Ctrl+Alt+M' }),
        { ok: false, error: 'the desktop refused shortcut Control+Alt+M', type: 'string' });
      await program.app.waitFor(async () => (await desktop.openSessions()).length === 0);
    } finally {
      await desktop.answerWith('accept');
      await program.updateSettings({ quickShortcut: 'Ctrl+Alt+N' });
    }
    await program.app.waitFor(async () => (await desktop.openSessions()).some((s) => s.shortcuts[0]?.id === DEFAULT_ID));
    assert.equal(await desktop.press(DEFAULT_ID), 1);
    await program.waitForQuickReady();
    await desktop.key('Escape');
    await program.waitForQuickGone();
  });

  // The quick window is the main window's child on Wayland (which has no keep-above of its own): a child of a
  // minimised parent must still come up, on top and focused.
  test('with the main window minimised, a press still shows the quick window on top with the field focused', async () => {
    await program.app.switchTo(program.mainHandle);
    await program.app.call('POST', '/window/minimize', {});
    await program.app.waitFor(async () => (await desktop.views()).length === 0);
    assert.equal(await desktop.press(DEFAULT_ID), 1);
    assert.deepEqual(await program.waitForQuickReady(), QUICK);
    const views = await desktop.views();
    assert.equal(views.length, 1, JSON.stringify(views));
    const [top] = views;
    assert.deepEqual({ width: top.width, height: top.height }, QUICK, JSON.stringify(views));
    assert.ok(top.x >= 0 && top.y >= 0 && top.x + top.width <= SCREEN.width && top.y + top.height <= SCREEN.height,
      JSON.stringify(views));
    await desktop.type('while minimised');
    await desktop.key('ctrl+Return');
    await program.waitForQuickGone();
    await program.app.waitFor(async () => (await program.notes()).some((note) => note.body === 'while minimised'));
  });
});

describe('a Wayland session without the desktop portal', { skip }, () => {
  test('the shortcut cannot be registered, with a text that says why; the quick window still opens by command', async () => {
    const desktop = await startWaylandDesktop({ portal: false });
    const program = await Program.start(desktop);
    try {
      assert.deepEqual(await program.app.invoke('register_quick_shortcut', { accelerator: 'Ctrl+Alt+N' }), {
        ok: false,
        error: 'global shortcuts are not available in this session: no desktop portal is running',
        type: 'string',
      });
      assert.deepEqual(await program.app.invoke('open_quick_window', {}), { ok: true, value: null });
      assert.deepEqual(await program.waitForQuickReady(), QUICK);
    } finally {
      await program.app.stop();
      await desktop.stop();
    }
  });
});

describe('quick capture under weston\'s headless backend', { skip }, () => {
  test('the main window opens, a press opens the quick window at its size, and the capture reaches the main window\'s store', async () => {
    const desktop = await startWaylandDesktop({ backend: 'headless' });
    const program = await Program.start(desktop);
    try {
      assert.deepEqual(await program.inMain('return [window.innerWidth, window.innerHeight]'), [MAIN.width, MAIN.height]);
      await program.app.waitFor(async () => (await desktop.openSessions()).some((s) => s.shortcuts.length > 0));
      assert.equal(await desktop.press(DEFAULT_ID), 1);
      // No seat, so no keyboard focus: the window is there, at its size, with its page ready.
      await program.app.waitFor(async () => (await program.quickHandle()) !== null);
      assert.deepEqual(await program.app.waitFor(() => program.inQuick(
        'return document.getElementById("shortcut-hint").hidden ? null : { width: window.innerWidth, height: window.innerHeight }')), QUICK);
      const [top] = await desktop.views();
      assert.deepEqual({ width: top.width, height: top.height }, QUICK);

      // Typed through the driver, which needs no seat.
      const quick = await program.quickHandle();
      await program.app.switchTo(quick);
      const found = await program.app.call('POST', '/element', { using: 'css selector', value: '#note-input' });
      const field = Object.values(found)[0];
      await program.app.call('POST', `/element/${field}/value`, { text: 'headless note' });
      // Ctrl+Enter saves and closes the window, which may end before the driver answers.
      await program.app.call('POST', `/element/${field}/value`, { text: '\uE009\uE007\uE000' }).catch((error) => {
        if (error.webdriver !== 'no such window') throw error;
      });
      await program.waitForQuickGone();
      const note = await program.app.waitFor(async () => (await program.notes()).find((n) => n.body === 'headless note'));
      assert.equal(note.spaceId, 'uncategorized');
    } finally {
      await program.app.stop();
      await desktop.stop();
    }
  });
});

describe('an X11 program in a Wayland session (Xwayland)', { skip }, () => {
  test('the root window sees no keys there, so the shortcut goes through the portal too', async () => {
    const desktop = await startWaylandDesktop({ xwayland: true });
    const program = await Program.start(desktop, {
      env: { DISPLAY: desktop.xwaylandDisplay, GDK_BACKEND: 'x11', WAYLAND_DISPLAY: '' },
    });
    try {
      await program.app.waitFor(async () => (await desktop.openSessions()).some((s) => s.shortcuts[0]?.id === DEFAULT_ID));
      assert.equal(await desktop.press(DEFAULT_ID), 1);
      await program.app.waitFor(async () => (await program.quickHandle()) !== null);
      assert.deepEqual(await program.app.waitFor(() => program.inQuick(
        'return document.getElementById("shortcut-hint").hidden ? null : { width: window.innerWidth, height: window.innerHeight }')), QUICK);
    } finally {
      await program.app.stop();
      await desktop.stop();
    }
  });
});
