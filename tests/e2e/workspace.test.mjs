// The workspace in the real engine: the first screen a user meets on each store, the main view's frame,
// the theme switch, and the offline label while the service cannot be reached.
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { makeProfile, startApp, startDisplay } from './harness.mjs';
import { NOTES, buildAuthorityDir, drawn, offlineLabel, pageCall, prepare, signIn, switchableProxy } from './workspace-stores.mjs';
import { startService } from '../service-double/service.mjs';

const screenOf = (app) => app.script(`const root = document.getElementById('app');
  const first = root.firstElementChild;
  return { lockShell: root.classList.contains('lock-shell'), first: first ? first.className : '', heading: (document.querySelector('h1') || {}).textContent || '' };`);

describe('first screens', () => {
  let display;
  const running = [];
  before(async () => {
    display = await startDisplay({ windowManager: true });
  });
  after(async () => {
    await stopAll();
    await display?.stop();
  });
  async function stopAll() {
    for (const [app, profile] of running.splice(0)) {
      await app.stop();
      profile.remove();
    }
  }
  // One program at a time: the previous case's program and driver stop before the next starts.
  async function on(kind, theme) {
    await stopAll();
    const profile = makeProfile();
    const app = await prepare({ display, profile, kind, theme });
    running.push([app, profile]);
    return app;
  }

  test('a first start asks for a PIN', async () => {
    const app = await on('first-start');
    assert.deepEqual(await screenOf(app), { lockShell: true, first: 'lock-screen', heading: 'Установи PIN' });
    assert.equal(await app.script('return document.body.dataset.theme'), 'dark');
  });

  test('a store with a PIN shows the lock, and no note text is anywhere in the page', async () => {
    const app = await on('locked');
    assert.equal((await screenOf(app)).first, 'lock-screen');
    assert.equal(await app.script('return document.getElementById("unlock-form") !== null'), true);
    const page = await app.script('return document.documentElement.outerHTML');
    for (const [title, body] of NOTES) {
      assert.equal(page.includes(title), false, title);
      assert.equal(page.includes(body), false, body);
    }
    // A save while locked (the other window, a sync) still draws nothing of the notes.
    await pageCall(app, 'updateSettings', { theme: 'light' });
    const after = await app.script('return document.documentElement.outerHTML');
    assert.equal(after.includes(NOTES[0][0]), false);
    assert.equal(await app.script('return document.body.dataset.theme'), 'light');
  });

  test('a signed-out user after the PIN setup meets the sign-in choice, and local work leads to the main view', async () => {
    const app = await on('signed-out');
    assert.deepEqual(await screenOf(app), { lockShell: true, first: 'lock-screen auth-choice-screen', heading: 'Вход в KORVANEL' });
    const local = await app.call('POST', '/element', { using: 'css selector', value: '#auth-choice-local' });
    await app.call('POST', `/element/${Object.values(local)[0]}/click`, {});
    await app.waitFor(async () => (await screenOf(app)).first === 'sidebar');
    assert.equal((await screenOf(app)).lockShell, false);
  });

  test('the main view: three panes at 1280x820, the narrow grid below 1041 px, the theme as one attribute', async () => {
    const app = await on('main');
    const frame = () => app.script(`const root = document.getElementById('app');
      const style = getComputedStyle(root);
      const box = (selector) => { const r = document.querySelector(selector).getBoundingClientRect(); return [Math.round(r.width), Math.round(r.height)]; };
      return {
        innerWidth: window.innerWidth, columns: style.gridTemplateColumns, padding: style.paddingTop,
        panes: [...root.children].slice(0, 3).map((el) => el.tagName + '.' + el.classList[0]),
        sidebar: box('.sidebar'), list: box('.list-panel'), editor: box('.editor-panel'),
        scrolls: document.scrollingElement.scrollHeight > window.innerHeight,
        notes: document.querySelectorAll('#notes-list [data-note-id]').length,
        buttons: [...document.querySelectorAll('.list-cta')].map((b) => b.id + ':' + b.textContent.trim()),
        bg: getComputedStyle(document.body).backgroundColor, text: getComputedStyle(document.body).color,
        panel: getComputedStyle(document.querySelector('.sidebar')).backgroundColor,
      };`);
    await app.setRect({ width: 1280, height: 820 });
    await app.waitFor(async () => (await app.script('return window.innerWidth')) > 1100);
    const wide = await frame();
    assert.deepEqual(wide.panes, ['ASIDE.sidebar', 'SECTION.list-panel', 'MAIN.editor-panel']);
    assert.match(wide.columns, /^232px 372px \d+(\.\d+)?px$/);
    assert.equal(wide.padding, '18px');
    assert.equal(wide.sidebar[0], 232);
    assert.equal(wide.list[0], 372);
    assert.equal(wide.editor[0], wide.innerWidth - 232 - 372 - 2 * 14 - 2 * 18);
    assert.equal(wide.sidebar[1], wide.list[1]);
    assert.equal(wide.scrolls, false, 'the window itself never scrolls');
    assert.equal(wide.notes, NOTES.length + 1, 'the notes and the welcome note');
    assert.deepEqual(wide.buttons, ['open-quick-top:Записать', 'open-reminders:Напомнить']);
    assert.deepEqual([wide.bg, wide.text], ['rgb(18, 18, 18)', 'rgb(228, 226, 218)']);

    await app.setRect({ width: 1000, height: 820 });
    await app.waitFor(async () => (await app.script('return window.innerWidth')) <= 1040);
    const narrow = await frame();
    assert.match(narrow.columns, /^212px 326px \d+(\.\d+)?px$/);
    assert.equal(narrow.padding, '14px');

    // The theme is the body's one attribute: flipping it alone repaints every panel and text.
    const colours = async () => {
      const seen = await frame();
      return [seen.bg, seen.text, seen.panel];
    };
    const dark = ['rgb(18, 18, 18)', 'rgb(228, 226, 218)', 'rgb(27, 27, 26)'];
    const light = ['rgb(238, 238, 233)', 'rgb(37, 37, 32)', 'rgb(250, 250, 246)'];
    assert.deepEqual(await colours(), dark);
    await app.script('document.body.dataset.theme = "light"; return null;');
    assert.deepEqual(await colours(), light);
    await app.script('document.body.dataset.theme = "dark"; return null;');
    assert.deepEqual(await colours(), dark);
    // The settings' switch changes the store, and the page follows it.
    await pageCall(app, 'updateSettings', { theme: 'light' });
    await app.waitFor(async () => (await app.script('return document.body.dataset.theme')) === 'light');
    assert.deepEqual(await colours(), light);
    await app.setRect({ width: 1280, height: 820 });
  });

  test('the interface font carries Cyrillic on every desktop', async () => {
    const app = running.at(-1)[0];
    const loaded = await app.asyncScript(`const done = arguments[arguments.length - 1];
      document.fonts.load('13px Inter', 'Жж').then(() => done(document.fonts.check('13px Inter', 'Жж')), () => done(false));`);
    assert.equal(loaded, true);
  });
});

// The program trusts the authority of its build; without one known the offline suite cannot reach the service.
const CA_DIR = buildAuthorityDir();
const noAuthority = CA_DIR === '' || !existsSync(join(CA_DIR, 'ca.key'));
const skip = noAuthority && process.env.CI !== 'true' ? 'no authority of this build is known' : false;

describe('network status', { skip }, () => {
  let display;
  let service;
  let proxy;
  let app;
  let profile;
  const EMAIL = 'offline-label@example.test';

  before(async () => {
    assert.equal(noAuthority, false, 'the test build names an authority');
    display = await startDisplay({ windowManager: true });
    service = await startService({ caDir: CA_DIR });
    proxy = await switchableProxy(new URL(service.proxyUrl));
    profile = makeProfile();
    app = await startApp({ display, profile, env: { HTTPS_PROXY: proxy.url } });
    await drawn(app);
    await pageCall(app, 'clearPin');
    await signIn(app, service, EMAIL);
  });
  after(async () => {
    await app?.stop();
    await proxy?.close();
    await service?.stop();
    await display?.stop();
  });

  const label = () => offlineLabel(app);

  test('"Нет сети" follows the account name while the service does not answer, and goes when it answers again', async () => {
    await app.waitFor(async () => (await app.script('return document.querySelector(".sidebar .account-meta") !== null')));
    assert.equal(await label(), null);
    proxy.set(false);
    // Two counted failures: syncs and probes, the first failed probe still counting as reachable.
    await app.waitFor(async () => (await label()) === 'Нет сети', { timeout: 120000, interval: 500 });
    assert.match(await app.script('return document.querySelector(".sidebar .account-meta").textContent'), /offline-label@example\.test/);
    proxy.set(true);
    // While offline the probe runs every 5 s.
    await app.waitFor(async () => (await label()) === null, { timeout: 15000, interval: 250 });
  });
});
