// End-to-end harness: a private X display, the real host under WebKitWebDriver, and small helpers.
//
//   const display = await startDisplay({ windowManager: true });
//   const app = await startApp({ display, env: { HTTPS_PROXY: ... } });   // a fresh profile each time
//   await app.invoke('read_app_store', {})   -> { ok: true, value } | { ok: false, error }
//   await app.script('return document.title')  (synchronous script in the current window)
//   await app.asyncScript('const done = arguments[arguments.length - 1]; ...')
//   await app.windows() / app.switchTo(handle) / app.rect() / app.setRect({...})
//   await app.stop(); await display.stop();
//
// The binary comes from KORVANEL_BINARY (set by ctest), else the test build.
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

const here = new URL('.', import.meta.url).pathname;
export const BINARY = process.env.KORVANEL_BINARY || resolve(here, '../../build/test/src/korvanel');

// The folder of the test authority that the program's build trusts (ca.pem and ca.key, as the service double's
// `main.mjs --make-ca` makes it): KORVANEL_TEST_CA_DIR, else the folder of the KORVANEL_TEST_CA in the build's
// cache; '' when none is known.
// The folder of the test authority that the program under test trusts (ca.pem and ca.key): KORVANEL_TEST_CA_DIR,
// else the one its build was configured with; '' when neither holds a key.
export function testAuthorityDir() {
  let folder = process.env.KORVANEL_TEST_CA_DIR || '';
  if (folder === '') {
    const cache = join(dirname(dirname(BINARY)), 'CMakeCache.txt');
    if (!existsSync(cache)) return '';
    const line = readFileSync(cache, 'utf8').split('\n').find((entry) => entry.startsWith('KORVANEL_TEST_CA:'));
    const file = line ? line.slice(line.indexOf('=') + 1).trim() : '';
    folder = file === '' ? '' : dirname(file);
  }
  return folder !== '' && existsSync(join(folder, 'ca.key')) ? folder : '';
}

export async function freePort() {
  return new Promise((done, fail) => {
    const server = createServer();
    server.once('error', fail);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => done(port));
    });
  });
}

export function track(child, name) {
  const output = [];
  child.stdout?.on('data', (chunk) => output.push(chunk.toString()));
  child.stderr?.on('data', (chunk) => output.push(chunk.toString()));
  child.output = () => output.join('');
  child.exited = new Promise((done) => child.once('exit', (code, signal) => done({ code, signal })));
  child.label = name;
  return child;
}

export async function kill(child, signal = 'SIGTERM') {
  if (!child || child.exitCode !== null || child.signalCode !== null) return;
  child.kill(signal);
  const timer = sleep(3000).then(() => child.kill('SIGKILL'));
  await Promise.race([child.exited, timer]);
}

const alive = (child) => child.exitCode === null && child.signalCode === null;

// Waits for `check` while `child` runs; false once the child has ended or the deadline has passed.
async function whileAlive(child, check, timeout) {
  const deadline = Date.now() + timeout;
  while (alive(child) && Date.now() < deadline) {
    if (await check()) return alive(child);
    await sleep(50);
  }
  return false;
}

// Xvfb on a display number of our own choosing, optionally with openbox for window-manager behaviour.
// Xvfb's own choice (-displayfd) trusts the lock files in /tmp; where those vanish, two servers take
// one number and steal each other's clients. So: a random number with no socket yet, a server that
// must still be running once it answers, a window manager that must announce itself on the root
// window, and a fresh attempt when any of that fails.
export async function startDisplay({ windowManager = true, size = '1920x1080x24' } = {}) {
  const problems = [];
  for (let attempt = 1; attempt <= 3; attempt += 1) {
    const number = 100 + Math.floor(Math.random() * 30000);
    if (existsSync(`/tmp/.X11-unix/X${number}`) || existsSync(`/tmp/.X${number}-lock`)) continue;
    const display = `:${number}`;
    const env = { DISPLAY: display };
    const xvfb = track(spawn('Xvfb', [display, '-screen', '0', size, '-nolisten', 'tcp'], {
      stdio: ['ignore', 'pipe', 'pipe'],
    }), 'Xvfb');
    let wm = null;
    let ready = await whileAlive(xvfb, async () => (await run('xdpyinfo', [], env)).code === 0, 20000);
    if (ready && windowManager) {
      wm = track(spawn('openbox', ['--sm-disable'], { env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'pipe'] }), 'openbox');
      ready = await whileAlive(wm, async () => (await run('wmctrl', ['-m'], env)).code === 0, 20000) && alive(xvfb);
    }
    if (ready) {
      return {
        display,
        env,
        async stop() {
          await kill(wm);
          await kill(xvfb);
        },
      };
    }
    problems.push(`${display}: Xvfb ${alive(xvfb) ? 'running' : 'ended'} ${xvfb.output()}` +
      (wm ? `; openbox ${alive(wm) ? 'running' : 'ended'} ${wm.output()}` : ''));
    await kill(wm);
    await kill(xvfb);
  }
  throw new Error(`no test display started: ${problems.join(' | ')}`);
}

// A fresh profile: data, cache, config and temp folders of its own.
export function makeProfile() {
  const root = mkdtempSync(join(tmpdir(), 'korvanel-e2e-'));
  return {
    root,
    env: {
      HOME: root,
      XDG_DATA_HOME: join(root, 'data'),
      XDG_CACHE_HOME: join(root, 'cache'),
      XDG_CONFIG_HOME: join(root, 'config'),
      XDG_RUNTIME_DIR: root,
      TMPDIR: join(root, 'tmp'),
      // WebKit's helper processes may outlive the program by a moment; without a shader cache they
      // leave nothing behind in the profile while it is being removed.
      MESA_SHADER_CACHE_DISABLE: 'true',
      // No session bus unless a test brings its own: the store's key then lives in a key file.
      DBUS_SESSION_BUS_ADDRESS: `unix:path=${join(root, 'no-bus')}`,
    },
    remove() {
      try {
        rmSync(root, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
      } catch {
        // A temporary folder a helper process still writes to is left for the system to clear.
      }
    },
  };
}

async function webdriver(base, method, path, body) {
  const response = await fetch(base + path, {
    method,
    headers: { 'content-type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const data = await response.json();
  if (!response.ok) {
    const error = new Error(`${data.value.error}: ${data.value.message}`);
    error.webdriver = data.value.error;
    throw error;
  }
  return data.value;
}

// Makes a script the profile's handler of web links; it writes the link it is given to the returned file.
export function installLinkOpener(profile) {
  const record = join(profile.root, 'opened');
  const script = join(profile.root, 'open-link.sh');
  writeFileSync(script, `#!/bin/sh\nprintf '%s' "$1" > "${record}.part" && mv "${record}.part" "${record}"\n`, { mode: 0o700 });
  mkdirSync(join(profile.env.XDG_DATA_HOME, 'applications'), { recursive: true });
  mkdirSync(profile.env.XDG_CONFIG_HOME, { recursive: true });
  writeFileSync(join(profile.env.XDG_DATA_HOME, 'applications', 'korvanel-test-opener.desktop'),
    `[Desktop Entry]\nType=Application\nName=Test opener\nExec=${script} %u\nMimeType=x-scheme-handler/https;\nNoDisplay=true\n`);
  // The user's own mimeapps.list comes before the system's defaults.
  writeFileSync(join(profile.env.XDG_CONFIG_HOME, 'mimeapps.list'),
    '[Default Applications]\nx-scheme-handler/https=korvanel-test-opener.desktop\n');
  return record;
}

// Whether a driver just started answers on its port before it ends or five seconds pass.
async function driverAnswers(driver, base) {
  for (let i = 0; i <= 100; i += 1) {
    if (driver.exitCode !== null || driver.signalCode !== null) return false;
    try {
      await fetch(`${base}/status`, { signal: AbortSignal.timeout(1000) });
      // An answer can come from another driver that holds the port while this one is ending.
      await sleep(100);
      return driver.exitCode === null && driver.signalCode === null;
    } catch {
      await sleep(50);
    }
  }
  return false;
}

export async function startApp({ display, profile = makeProfile(), env = {}, keepProfile = false } = {}) {
  if (!existsSync(BINARY)) throw new Error(`no program at ${BINARY}`);
  const driverEnv = {
    ...process.env,
    ...display.env,
    ...profile.env,
    ASAN_OPTIONS: 'detect_leaks=0',
    NO_AT_BRIDGE: '1',
    ...env,
  };
  const { mkdirSync } = await import('node:fs');
  mkdirSync(profile.env.TMPDIR, { recursive: true });
  // The free port can be taken by another program before the driver binds it: a driver that ends before it
  // answers is started again on another port.
  let driver;
  let base;
  for (let start = 1; ; start += 1) {
    const port = await freePort();
    driver = track(spawn('WebKitWebDriver', [`--port=${port}`], { env: driverEnv, stdio: ['ignore', 'pipe', 'pipe'] }), 'WebKitWebDriver');
    base = `http://127.0.0.1:${port}`;
    if (await driverAnswers(driver, base)) break;
    await kill(driver);
    if (start === 3) {
      if (!keepProfile) profile.remove();
      throw new Error(`WebKitWebDriver did not start: ${driver.output()}`);
    }
  }
  let session;
  try {
    session = await webdriver(base, 'POST', '/session', {
      capabilities: {
        alwaysMatch: { 'webkitgtk:browserOptions': { binary: BINARY, args: ['--automation'] } },
      },
    });
  } catch (error) {
    // A driver left running would keep the suite alive long after its test failed.
    await kill(driver);
    if (!keepProfile) profile.remove();
    throw error;
  }
  const id = session.sessionId;
  const call = (method, path, body) => webdriver(base, method, `/session/${id}${path}`, body);
  const app = {
    profile,
    driver,
    call,
    script: (source, args = []) => call('POST', '/execute/sync', { script: source, args }),
    asyncScript: (source, args = []) => call('POST', '/execute/async', { script: source, args }),
    // Runs a command from the page and reports how its promise settled.
    invoke: (name, args) =>
      call('POST', '/execute/async', {
        script: `const done = arguments[arguments.length - 1];
          window.__KORVANEL_SHELL__.invoke(arguments[0], arguments[1]).then(
            (value) => done({ ok: true, value: value === undefined ? null : value }),
            (error) => done({ ok: false, error, type: typeof error }));`,
        args: [name, args],
      }),
    windows: () => call('GET', '/window/handles'),
    switchTo: (handle) => call('POST', '/window', { handle }),
    rect: () => call('GET', '/window/rect'),
    setRect: (rect) => call('POST', '/window/rect', rect),
    url: () => call('GET', '/url'),
    async waitFor(predicate, { timeout = 10000, interval = 100 } = {}) {
      const until = Date.now() + timeout;
      for (;;) {
        const value = await predicate();
        if (value) return value;
        if (Date.now() > until) throw new Error('timed out waiting');
        await sleep(interval);
      }
    },
    async stop() {
      try {
        await webdriver(base, 'DELETE', `/session/${id}`);
      } catch {
        // The program may have ended already.
      }
      await kill(driver);
      if (!keepProfile) profile.remove();
    },
  };
  return app;
}

// Starts the program directly (no driver), for exit codes and standard error.
export function spawnApp({ display, profile = makeProfile(), env = {}, args = [] } = {}) {
  const child = track(spawn(BINARY, args, {
    env: { ...process.env, ...(display ? display.env : {}), ...profile.env, ASAN_OPTIONS: 'detect_leaks=0', NO_AT_BRIDGE: '1', ...env },
    stdio: ['ignore', 'pipe', 'pipe'],
  }), 'korvanel');
  child.profile = profile;
  return child;
}

export function run(command, args, env = {}) {
  return new Promise((done) => {
    const child = spawn(command, args, { env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'pipe'] });
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (chunk) => (stdout += chunk));
    child.stderr.on('data', (chunk) => (stderr += chunk));
    child.once('exit', (code) => done({ code, stdout, stderr }));
  });
}

// Windows on a test display. An X client that looks at a window while it vanishes fails with an X
// error (xdotool's search then exits 1, xwininfo finds no window): every look here treats that as
// "not there yet", and every wait polls until a deadline instead of trusting one blocking search.
export async function visibleWindows(display, name = '^KORVANEL$') {
  const found = await run('xdotool', ['search', '--onlyvisible', '--name', name], display.env);
  const ids = found.code === 0 ? found.stdout.trim().split('\n').filter(Boolean) : [];
  const windows = [];
  for (const id of ids) {
    const info = await run('xwininfo', ['-id', id], display.env);
    const number = (label) => Number(info.stdout.match(new RegExp(`${label}:\\s+(-?\\d+)`))?.[1]);
    const window = {
      id,
      x: number('Absolute upper-left X'),
      y: number('Absolute upper-left Y'),
      width: number('Width'),
      height: number('Height'),
    };
    // Gone between the search and the look.
    if (info.code === 0 && Object.values(window).every((value) => value === id || Number.isFinite(value))) {
      windows.push(window);
    }
  }
  return windows;
}

// Polls until `predicate` returns something truthy and returns that, or throws at the deadline
// with what it last saw.
export async function pollUntil(predicate, { timeout = 20000, interval = 100, what = 'a condition' } = {}) {
  const deadline = Date.now() + timeout;
  let last;
  for (;;) {
    try {
      last = await predicate();
      if (last) return last;
    } catch (error) {
      last = error;
    }
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}; last seen: ${String(last)}`);
    await sleep(interval);
  }
}

// The first visible window named `name` that `matches` accepts.
export function waitForWindow(display, { name = '^KORVANEL$', matches = () => true, timeout = 20000 } = {}) {
  return pollUntil(async () => (await visibleWindows(display, name)).find(matches), {
    timeout,
    what: `a visible window named ${name}`,
  });
}

export async function activeWindow(display) {
  const active = await run('xdotool', ['getactivewindow'], display.env);
  return active.code === 0 ? active.stdout.trim() : '';
}

// Asks the window manager to activate a window until it is the active one.
export function activateWindow(display, id, { timeout = 10000 } = {}) {
  return pollUntil(async () => {
    if ((await activeWindow(display)) === id) return true;
    await run('xdotool', ['windowactivate', id], display.env);
    return (await activeWindow(display)) === id;
  }, { timeout, interval: 200, what: `window ${id} to become active` });
}

// A private session bus that can start nothing (so the store keeps its key in a key file) with the stand-in
// notification service on it, which records every notification as a JSON line in `record`.
export async function startNotifier(root) {
  const config = join(root, 'bus.conf');
  writeFileSync(config, `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:dir=${root}</listen>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy>
</busconfig>`);
  const bus = track(spawn('dbus-daemon', ['--config-file', config, '--nofork', '--print-address=1'], { stdio: ['ignore', 'pipe', 'pipe'] }), 'dbus-daemon');
  const address = await new Promise((done) => {
    let text = '';
    bus.stdout.on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) done(text.trim());
    });
  });
  const record = join(root, 'notifications.jsonl');
  const notifier = track(spawn('/usr/bin/python3', [join(here, 'notification_server.py'), record], {
    env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: address },
    stdio: ['ignore', 'pipe', 'pipe'],
  }), 'notification_server');
  await new Promise((done) => notifier.stdout.once('data', done));
  return {
    address,
    record,
    async stop() {
      await kill(notifier);
      await kill(bus);
    },
  };
}
