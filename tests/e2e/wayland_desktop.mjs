// A Wayland desktop for end-to-end suites: weston, a private session bus with the real
// xdg-desktop-portal, and the stand-in shortcuts desktop of tests/platform/hotkey/portal.
// Weston runs on a private X display by default: its X11 backend gives it a seat, so keys typed with
// xdotool reach the focused Wayland window. Its headless backend has no seat (no keyboard, no focus).
// With `xwayland`, weston also runs an X server for X11 programs (Xwayland).
//
//   const desktop = await startWaylandDesktop({ backend: 'x11' | 'headless', portal, xwayland });
//   startApp({ display: desktop, ... })        // the program sees only the Wayland session
//   await desktop.press('control+alt+n')       // the desktop reports its shortcut pressed and released
//   await desktop.sessions()                   // what the desktop was asked to bind
//   await desktop.views()                      // weston's top-level windows, topmost first
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync, writeFileSync, mkdirSync, chmodSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

import { kill as stop, run, startDisplay, track as started } from './harness.mjs';

const here = new URL('.', import.meta.url).pathname;
const DESKTOP_SCRIPT = resolve(here, '../platform/hotkey/portal/desktop.py');
const PORTAL = '/usr/libexec/xdg-desktop-portal';
const DESKTOP_NAME = 'org.freedesktop.impl.portal.desktop.korvanel';
export const SCREEN = { width: 1920, height: 1080 };

// What a Wayland desktop needs here; CI has it all (tools/setup), so there a gap fails the suite.
export function missingPieces() {
  const needed = ['/usr/bin/weston', '/usr/bin/weston-debug', '/usr/bin/Xwayland', '/usr/bin/dbus-daemon', '/usr/bin/dbus-send', '/usr/bin/gdbus', '/usr/bin/python3', PORTAL];
  return needed.filter((path) => !existsSync(path));
}

async function firstLine(child) {
  return new Promise((done, fail) => {
    let text = '';
    child.stdout.on('data', (chunk) => {
      text += chunk.toString();
      if (text.includes('\n')) done(text.slice(0, text.indexOf('\n')).trim());
    });
    child.once('exit', () => fail(new Error(`${child.label} ended: ${child.output()}`)));
  });
}

async function until(predicate, what, timeout = 10000) {
  const deadline = Date.now() + timeout;
  for (;;) {
    if (await predicate()) return;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

// Parses weston's scene graph: every top-level view with its title and the box it covers.
function topLevelViews(text) {
  const views = [];
  const pattern = /role xdg_toplevel[^\n]*top-level window '([^']*)'[^\n]*\n\s*position: \((-?\d+), (-?\d+)\) -> \((-?\d+), (-?\d+)\)/g;
  for (const match of text.matchAll(pattern)) {
    const [x, y, right, bottom] = match.slice(2).map(Number);
    views.push({ title: match[1], x, y, width: right - x, height: bottom - y });
  }
  return views;
}

export async function startWaylandDesktop({ portal = true, backend = 'x11', xwayland = false } = {}) {
  const root = mkdtempSync(join(tmpdir(), 'korvanel-wayland-'));
  const runtime = join(root, 'runtime');
  mkdirSync(runtime);
  chmodSync(runtime, 0o700);
  const children = [];
  const display = backend === 'x11'
    ? await startDisplay({ windowManager: false, size: `${SCREEN.width}x${SCREEN.height}x24` })
    : { env: {}, stop: async () => {} };
  try {
    const socket = 'korvanel-wayland';
    const westonEnv = { ...process.env, ...display.env, XDG_RUNTIME_DIR: runtime };
    delete westonEnv.WAYLAND_DISPLAY;
    const westonArgs = [backend === 'x11' ? '--backend=x11-backend.so' : '--backend=headless-backend.so', '--use-pixman',
      `--socket=${socket}`, `--width=${SCREEN.width}`, `--height=${SCREEN.height}`, '--idle-time=0', '--debug'];
    if (xwayland) westonArgs.push('--xwayland');
    const weston = started(spawn('weston', westonArgs, { env: westonEnv, stdio: ['ignore', 'pipe', 'pipe'] }), 'weston');
    children.push(weston);
    const waylandSocket = join(runtime, socket);
    await until(() => existsSync(waylandSocket), 'the weston socket');
    let xwaylandDisplay = null;
    if (xwayland) {
      await until(() => /xserver listening on display (:\d+)/.test(weston.output()), 'the Xwayland display');
      [, xwaylandDisplay] = weston.output().match(/xserver listening on display (:\d+)/);
    }

    // A bus that starts no service by itself: only what this desktop starts is on it.
    const busConfig = join(root, 'bus.conf');
    writeFileSync(busConfig, `<busconfig><type>session</type><listen>unix:dir=${root}</listen><auth>EXTERNAL</auth>
      <policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy></busconfig>`);
    const bus = started(spawn('dbus-daemon', [`--config-file=${busConfig}`, '--nofork', '--print-address=1'],
      { stdio: ['ignore', 'pipe', 'pipe'] }), 'dbus-daemon');
    children.push(bus);
    const address = await firstLine(bus);
    const busEnv = { ...process.env, DBUS_SESSION_BUS_ADDRESS: address };

    const gdbus = (...args) => run('gdbus', ['call', '--session', ...args], busEnv);
    // dbus-send prints a reply's text as it is, ready for JSON.parse.
    const control = async (method, ...args) => {
      const done = await run('dbus-send', ['--session', `--dest=${DESKTOP_NAME}`, '--print-reply=literal',
        '/org/korvanel/TestDesktop', `org.korvanel.TestDesktop.${method}`, ...args.map((arg) => `string:${arg}`)], busEnv);
      if (done.code !== 0) throw new Error(`${method}: ${done.stderr}`);
      return done.stdout.trim();
    };

    if (portal) {
      const portals = join(root, 'portals');
      mkdirSync(portals);
      writeFileSync(join(portals, 'korvanel.portal'),
        `[portal]\nDBusName=${DESKTOP_NAME}\nInterfaces=org.freedesktop.impl.portal.GlobalShortcuts\nUseIn=korvanel-test\n`);
      const desktop = started(spawn('/usr/bin/python3', [DESKTOP_SCRIPT], { env: busEnv, stdio: ['ignore', 'pipe', 'pipe'] }), 'desktop');
      children.push(desktop);
      const ready = await firstLine(desktop);
      if (ready !== 'ready') throw new Error(`the stand-in desktop said ${ready}`);
      const xdp = started(spawn(PORTAL, [], {
        env: { ...busEnv, XDG_DESKTOP_PORTAL_DIR: portals, XDG_CURRENT_DESKTOP: 'korvanel-test' },
        stdio: ['ignore', 'pipe', 'pipe'],
      }), 'xdg-desktop-portal');
      children.push(xdp);
      await until(async () => (await gdbus('-d', 'org.freedesktop.DBus', '-o', '/org/freedesktop/DBus', '-m',
        'org.freedesktop.DBus.NameHasOwner', 'org.freedesktop.portal.Desktop')).stdout.includes('true'), 'the portal');
    }

    return {
      // What the program gets: the Wayland session alone, no X display.
      env: {
        WAYLAND_DISPLAY: waylandSocket,
        DISPLAY: '',
        GDK_BACKEND: 'wayland',
        XDG_SESSION_TYPE: 'wayland',
        DBUS_SESSION_BUS_ADDRESS: address,
      },
      x11: display,
      // The X server weston runs for X11 programs, with `xwayland`.
      xwaylandDisplay,
      answerWith: (answer) => control('SetAnswer', answer),
      async press(id) {
        const told = await control('Press', id);
        await control('Release', id);
        return Number(told.match(/uint32 (\d+)/)[1]);
      },
      hold: (id) => control('Press', id),
      release: (id) => control('Release', id),
      async sessions() {
        return JSON.parse(await control('State'));
      },
      async openSessions() {
        return (await this.sessions()).filter((session) => !session.closed);
      },
      async views() {
        const done = await run('weston-debug', ['scene-graph'], { XDG_RUNTIME_DIR: runtime, WAYLAND_DISPLAY: socket });
        return topLevelViews(done.stdout);
      },
      // Keys typed on the X display that weston runs on reach the Wayland window it has focused.
      type: (text) => run('xdotool', ['type', '--delay', '25', text], display.env),
      key: (...keys) => run('xdotool', ['key', ...keys], display.env),
      async stop() {
        for (const child of children.reverse()) await stop(child);
        await display.stop();
        rmSync(root, { recursive: true, force: true });
      },
    };
  } catch (error) {
    for (const child of children.reverse()) await stop(child);
    await display.stop();
    rmSync(root, { recursive: true, force: true });
    throw error;
  }
}
