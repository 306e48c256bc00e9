// The host as a user and a page meet it: the main window, the command channel, the page's limits.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { existsSync, readFileSync } from 'node:fs';
import { setTimeout as sleep } from 'node:timers/promises';
import { fileURLToPath } from 'node:url';
import { projectVersion } from '../../tools/bundle.mjs';

import { installLinkOpener, makeProfile, run, spawnApp, startApp, startDisplay, waitForWindow } from './harness.mjs';

describe('main window and command channel', () => {
  let display;
  let app;
  before(async () => {
    display = await startDisplay({ windowManager: true });
    app = await startApp({ display });
    await app.waitFor(() => app.script('return document.readyState === "complete"'));
  });
  after(async () => {
    await app?.stop();
    await display?.stop();
  });

  test('opens the embedded main page at its compiled-in size', async () => {
    assert.equal(await app.url(), 'korvanel://localhost/index.html');
    assert.equal(await app.script('return document.title'), 'KORVANEL');
    const rect = await app.rect();
    assert.deepEqual([rect.width, rect.height], [1280, 820]);
    const scripts = await app.script('return [...document.scripts].map((s) => s.getAttribute("src"))');
    assert.deepEqual(scripts, ['./desktop-config.js', './tauri-bridge.js', './icons.js', './app.js']);
  });

  test('cannot be made smaller than its minimum size', async () => {
    await app.setRect({ width: 500, height: 300 });
    await sleep(300);
    const rect = await app.rect();
    assert.ok(rect.width >= 980 && rect.height >= 640, `got ${rect.width}x${rect.height}`);
    await app.setRect({ width: 1280, height: 820 });
  });

  test('answers names it does not know, and unreadable arguments, with the exact texts', async () => {
    const cases = [
      ['nope', {}, 'Command nope not found'],
      ['Open_url', { url: 'https://example.com' }, 'Command Open_url not found'],
      ['open_url ', { url: 'https://example.com' }, 'Command open_url  not found'],
      ['open_url', {}, 'invalid args `url` for command `open_url`: command open_url missing required key url'],
      ['plugin:window|close', {}, 'Command plugin:window|close not allowed by ACL'],
      ['plugin:webview|create_webview', {}, 'Command plugin:webview|create_webview not allowed by ACL'],
    ];
    for (const [name, args, expected] of cases) {
      const settled = await app.invoke(name, args);
      assert.deepEqual(settled, { ok: false, error: expected, type: 'string' }, name);
    }
    assert.equal((await app.windows()).length, 1, 'the window is still there');
  });

  test('lets the page use the permitted shell operations', async () => {
    assert.deepEqual(await app.invoke('plugin:window|title', {}), { ok: true, value: 'KORVANEL' });
    assert.deepEqual(await app.invoke('plugin:app|version', {}), { ok: true, value: projectVersion(fileURLToPath(new URL('../..', import.meta.url))) });
    const heard = await app.asyncScript(`const done = arguments[arguments.length - 1];
      window.__KORVANEL_SHELL__.listen('korvanel-test', (event) => done(event.payload))
        .then(() => window.__KORVANEL_SHELL__.invoke('plugin:event|emit', { event: 'korvanel-test', payload: { run_id: 'x', n: 1 } }));`);
    assert.deepEqual(heard, { run_id: 'x', n: 1 });
  });

  test('is a secure context whose policy refuses eval and foreign navigation', async () => {
    assert.equal(await app.script('return window.isSecureContext && typeof crypto.randomUUID'), 'function');
    assert.equal(await app.script('try { eval("1"); return "allowed"; } catch (e) { return "refused"; }'), 'refused');
    assert.equal(await app.script('return window.open("https://example.com/") === null'), true);
    await app.script('window.location.href = "https://example.com/"; return null;');
    await sleep(500);
    assert.equal(await app.url(), 'korvanel://localhost/index.html');
  });

  test('serves the asset table with media types, policies and the main-page fallback', async () => {
    const served = await app.asyncScript(`const done = arguments[arguments.length - 1];
      const look = async (path) => {
        const response = await fetch(path);
        const text = await response.text();
        return { type: response.headers.get('content-type'), policy: response.headers.get('content-security-policy'), text };
      };
      Promise.all(['/index.html', '/nope/at/all', '/assets/korvanel.svg', '/quick/index.html'].map(look)).then(done, (e) => done(String(e)));`);
    const [main, unknown, logo, quick] = served;
    assert.equal(main.type, 'text/html');
    assert.match(main.policy, /style-src 'self' 'unsafe-inline'; img-src/);
    assert.doesNotMatch(main.policy, /nonce/);
    assert.equal(unknown.type, 'text/html');
    assert.equal(unknown.text, main.text);
    assert.equal(logo.type, 'image/svg+xml');
    // The quick page carries an inline style element: its nonce is filled in and admitted.
    const nonce = quick.text.match(/<style nonce="(\d+)">/);
    assert.ok(nonce, 'the quick page has a style element with a nonce');
    assert.match(quick.policy, new RegExp(`style-src 'self' 'unsafe-inline' 'nonce-${nonce[1]}'`));
    assert.doesNotMatch(quick.text, /__KORVANEL_STYLE_NONCE__/);
  });

  test('refuses deeply nested and malformed messages with a text and keeps running', async () => {
    const answers = await app.asyncScript(`const done = arguments[arguments.length - 1];
      const post = (text) => window.webkit.messageHandlers.korvanel.postMessage(text).then(
        (reply) => JSON.parse(reply), (error) => ({ rejected: String(error) }));
      const deep = (levels) => '['.repeat(levels) + ']'.repeat(levels);
      Promise.all([
        post('{"cmd":"read_app_store","args":{"a":' + deep(20000) + '}}'),
        post('{"cmd":"plugin:event|listen","args":{"event":"x","handler":' + deep(150000) + '}}'),
        post('{"cmd":"plugin:event|emit","args":{"event":"x","payload":' + deep(150000) + '}}'),
        post('{"cmd":"read_app_store","bytes":"yes"}'),
        post('{"shell":5}'),
        post('{"cmd":"plugin:window|monitor_from_point","args":{"x":"a"}}'),
        post('{"cmd":"plugin:window|monitor_from_point","args":{"x":1e300,"y":0}}'),
      ]).then(done, (error) => done(String(error)));`);
    const nested = { ok: false, error: 'the command message is nested more than 64 levels deep' };
    assert.deepEqual(answers.slice(0, 3), [nested, nested, nested]);
    assert.deepEqual(answers.slice(3, 6), [
      { ok: false, error: 'invalid args `bytes` for command `read_app_store`: invalid type: string "yes", expected a boolean' },
      { ok: false, error: 'invalid command message' },
      { ok: false, error: 'invalid args `x` for command `monitor_from_point`: invalid type: string "a", expected a number' },
    ]);
    assert.equal(answers[6].ok, false);
    assert.match(answers[6].error, /^invalid args `x` for command `monitor_from_point`: invalid value: floating point `\d{301}\.0`, expected a coordinate$/);
    // The host is still there and answers the next call.
    assert.deepEqual(await app.invoke('plugin:window|title', {}), { ok: true, value: 'KORVANEL' });
    assert.equal((await app.windows()).length, 1);
  });
});

describe('links from the page', () => {
  test('open_url hands a web link to the desktop\'s handler as its serialisation', async () => {
    const display = await startDisplay({ windowManager: false });
    const profile = makeProfile();
    const record = installLinkOpener(profile);
    const app = await startApp({ display, profile, keepProfile: true });
    try {
      assert.deepEqual(await app.invoke('open_url', { url: 'HTTPS://Example.COM/a b?q=1' }), { ok: true, value: null });
      const opened = await app.waitFor(() => existsSync(record) && readFileSync(record, 'utf8'));
      assert.equal(opened, 'https://example.com/a%20b?q=1');
      const refused = await app.invoke('open_url', { url: 'file:///etc/passwd' });
      assert.deepEqual(refused, { ok: false, error: 'unsupported url', type: 'string' });
    } finally {
      await app.stop();
      profile.remove();
      await display.stop();
    }
  });
});

describe('persistence of the page', () => {
  test('a second run keeps the page\'s local storage', async () => {
    const display = await startDisplay({ windowManager: false });
    const profile = makeProfile();
    try {
      let app = await startApp({ display, profile, keepProfile: true });
      const value = 'kept-' + Date.now();
      await app.script('localStorage.setItem("korvanel-e2e-probe", arguments[0]); return null;', [value]);
      await app.stop();
      app = await startApp({ display, profile, keepProfile: true });
      assert.equal(await app.script('return localStorage.getItem("korvanel-e2e-probe")'), value);
      await app.stop();
    } finally {
      profile.remove();
      await display.stop();
    }
  });
});

describe('process lifetime', () => {
  test('without a display it prints one line and exits 101', async () => {
    const env = { DISPLAY: '', WAYLAND_DISPLAY: '' };
    const child = spawnApp({ env });
    const { code } = await child.exited;
    child.profile.remove();
    assert.equal(code, 101);
    const lines = child.output().trim().split('\n').filter((line) => !line.includes('Gtk-WARNING'));
    assert.equal(lines.length, 1, child.output());
  });

  test('the end of the desktop session (SIGTERM, SIGHUP) or Ctrl+C ends the program in order, with 0', async () => {
    const display = await startDisplay({ windowManager: true });
    try {
      for (const signal of ['SIGTERM', 'SIGHUP', 'SIGINT']) {
        const child = spawnApp({ display });
        await waitForWindow(display);
        await sleep(500);
        child.kill(signal);
        const { code, signal: killedBy } = await child.exited;
        child.profile.remove();
        assert.deepEqual([code, killedBy], [0, null], `${signal}: ${child.output()}`);
      }
    } finally {
      await display.stop();
    }
  });

  test('closing the last window ends the program with 0', async () => {
    const display = await startDisplay({ windowManager: true });
    try {
      const child = spawnApp({ display });
      await waitForWindow(display);
      await sleep(500);
      await run('wmctrl', ['-c', 'KORVANEL'], display.env);
      const { code } = await child.exited;
      child.profile.remove();
      assert.equal(code, 0);
    } finally {
      await display.stop();
    }
  });
});
