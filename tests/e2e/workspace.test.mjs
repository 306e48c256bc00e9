// The workspace in the real engine: the first screen a user meets on each store, the main view's frame,
// the theme switch, and the offline label while the service cannot be reached.
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { makeProfile, startApp, startDisplay } from './harness.mjs';
import { NOTES, buildAuthorityDir, drawn, offlineLabel, pageCall, prepare, signIn, switchableProxy } from './workspace-stores.mjs';
import { FIRST_WORD, workspaceInput } from './workspace-input.mjs';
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

  test('a PIN that does not match says so centred under the card\'s centred content', async () => {
    const app = await on('first-start');
    const ui = workspaceInput(app);
    await ui.type('#setup-pin', '1234');
    await ui.type('#setup-pin', '5678');
    await app.waitFor(() => ui.exists('.lock-panel .setting-help.error'));
    const [message, offCentre] = await app.script(`const panel = document.querySelector('.lock-panel').getBoundingClientRect();
      const line = document.querySelector('.lock-panel .setting-help.error');
      const range = document.createRange();
      range.selectNodeContents(line);
      const text = range.getBoundingClientRect();
      return [line.textContent, Math.abs((text.left + text.right) / 2 - (panel.left + panel.right) / 2)];`);
    assert.equal(message, 'PIN не совпадает.');
    assert.ok(offCentre <= 1, `the message stands ${offCentre} px off the card's middle`);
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

// Looks a user meets on a store with a filed note, read from the engine's own layout: boxes that must hold
// their text, rows that must show whole lines, and the format popover's place.
describe('looks', () => {
  let display;
  let profile;
  let app;
  let ui;
  before(async () => {
    display = await startDisplay({ windowManager: true });
    profile = makeProfile();
    app = await prepare({ display, profile, kind: 'filed' });
    ui = workspaceInput(app);
  });
  after(async () => {
    await app?.stop();
    profile?.remove();
    await display?.stop();
  });

  async function resize(width) {
    await app.setRect({ width, height: 820 });
    await app.waitFor(async () => Math.abs((await app.script('return window.innerWidth')) - width) < 40);
    await sleep(200);
  }

  // Everything that must fit, as [what, fits, figures]: text wider than its box is cut, a box past its container
  // sticks out.
  const FITS = `const box = (element) => element.getBoundingClientRect();
    const inside = (inner, outer) => inner.left >= outer.left - 0.5 && inner.right <= outer.right + 0.5 && inner.top >= outer.top - 0.5 && inner.bottom <= outer.bottom + 0.5;
    const context = document.createElement('canvas').getContext('2d');
    const textWidth = (element, text) => { context.font = getComputedStyle(element).font; return context.measureText(text).width; };
    const room = (element) => { const style = getComputedStyle(element); return element.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight); };
    const checks = [];
    const search = document.getElementById('search-input');
    checks.push(['the search placeholder', textWidth(search, search.placeholder) <= room(search), [textWidth(search, search.placeholder), room(search)]]);
    const dates = document.querySelector('.date-range-filter');
    for (const part of dates.querySelectorAll('.date-field, .date-picker-button, .date-clear')) checks.push(['the date row holds ' + part.className, inside(box(part), box(dates)), [box(part).right, box(dates).right]]);
    for (const input of dates.querySelectorAll('.date-range-input')) checks.push(['a date input holds its date', textWidth(input, '31.12.2027') <= room(input) + 0.5, [room(input)]]);
    const tag = document.getElementById('tag-input');
    checks.push(['the tag input holds a word', room(tag) >= textWidth(tag, 'острова'), [room(tag)]]);
    const select = document.getElementById('space-select');
    const chosen = select.selectedOptions[0].textContent;
    checks.push(['the category chooser holds ' + chosen, textWidth(select, chosen) <= room(select), [textWidth(select, chosen), room(select)]]);
    checks.push(['the chooser keeps clear of the buttons', box(select).right <= box(document.querySelector('.editor-actions')).left, [box(select).right]]);
    for (const name of document.querySelectorAll('.sidebar .nav-text')) checks.push(['the sidebar shows ' + name.textContent + ' whole', name.scrollWidth <= name.clientWidth, [name.scrollWidth, name.clientWidth]]);
    for (const row of document.querySelectorAll('#notes-list .note-row')) {
      const title = row.querySelector('.note-row-title').textContent;
      const main = box(row.querySelector('.note-row-main'));
      const body = row.querySelector('.note-row-body');
      const meta = row.querySelector('.note-row-meta');
      // Each line of the preview lies wholly inside its box or wholly below it, never cut across.
      const text = document.createRange();
      text.selectNodeContents(body);
      const shown = box(body);
      const lines = [...text.getClientRects()].filter((line) => line.width > 0);
      const cut = lines.filter((line) => line.top < shown.bottom - 0.5 && line.bottom > shown.bottom + 0.5);
      const whole = lines.filter((line) => line.bottom <= shown.bottom + 0.5).length;
      checks.push([title + ': the preview shows whole lines', cut.length === 0 && whole >= 1 && inside(shown, main), [whole, cut.length, shown.height]]);
      if (meta.childElementCount > 0) checks.push([title + ': the meta line lies under the preview', box(meta).top >= box(body).bottom - 0.5 && inside(box(meta), main), [box(meta).top, box(body).bottom]]);
      checks.push([title + ': the date stays on the card', inside(box(row.querySelector('.note-row-date')), box(row)), [box(row.querySelector('.note-row-date')).right, box(row).right]]);
    }
    return checks.filter(([, fits]) => !fits);`;

  test('at 1,000 and 1,280 px with text typed, boxes hold their text and rows show whole lines', async () => {
    await ui.click(`[data-note-id="${(await pageCall(app, 'getStore')).selectedNoteId}"]`);
    const misfits = async (when) => {
      const found = await app.script(FITS);
      assert.deepEqual(found.map(([what]) => what), [], `${when}: ${JSON.stringify(found)}`);
    };
    for (const width of [1000, 1280]) {
      await resize(width);
      await misfits(`${width} px, empty fields`);
    }
    await resize(1000);
    await ui.type('#date-from-input', '01102026');
    await ui.type('#date-to-input', '31122027');
    await ui.type('#tag-input', 'острова');
    await misfits('1000 px, text typed');
  });

  test('a quick-filter chip shows its tick only while it is on', async () => {
    const ticks = () => app.script(`return [...document.querySelectorAll('.smart-filter-chip')].map((chip) => {
      const tick = chip.querySelector('.smart-filter-check svg');
      return [chip.dataset.smartFilter, tick ? getComputedStyle(tick).opacity : 'no box'];
    });`);
    assert.deepEqual(await ticks(), [['important', '0'], ['images', '0'], ['reminders', '0']]);
    await ui.click('[data-smart-filter="important"]');
    assert.deepEqual(await ticks(), [['important', '1'], ['images', '0'], ['reminders', '0']]);
    await ui.click('[data-smart-filter="important"]');
    assert.deepEqual(await ticks(), [['important', '0'], ['images', '0'], ['reminders', '0']]);
  });

  test('the list buttons set their icon on the label\'s line, a gap before it', async () => {
    const placed = await app.script(`return [...document.querySelectorAll('.list-cta')].map((button) => {
      const icon = button.querySelector('svg').getBoundingClientRect();
      const label = button.querySelector('span').getBoundingClientRect();
      return [button.id, Math.round(Math.abs((icon.top + icon.bottom) / 2 - (label.top + label.bottom) / 2)), Math.round(label.left - icon.right)];
    });`);
    for (const [id, offCentre, gap] of placed) {
      assert.ok(offCentre <= 1, `${id}: the icon ${offCentre} px off the label's middle`);
      assert.ok(gap >= 6, `${id}: ${gap} px between icon and label`);
    }
  });

  test('the format popover opens inside the editor panel and covers no line of the text', async () => {
    await resize(1280);
    const word = await app.script(FIRST_WORD);
    await ui.drag({ x: word.left + 1, y: word.middle }, { x: word.right - 1, y: word.middle });
    await app.waitFor(() => ui.exists('#text-format-popover.visible'));
    const seen = await app.script(`const popover = document.getElementById('text-format-popover').getBoundingClientRect();
      const panel = document.querySelector('.editor-panel').getBoundingClientRect();
      const range = document.createRange();
      range.selectNodeContents(document.querySelector('[data-body-text]'));
      const covered = [...range.getClientRects()].filter((line) => line.width > 0 && line.bottom > popover.top && line.top < popover.bottom && line.right > popover.left && line.left < popover.right);
      return { inside: popover.left >= panel.left && popover.right <= panel.right && popover.top >= panel.top && popover.bottom <= panel.bottom, covered: covered.length };`);
    assert.deepEqual(seen, { inside: true, covered: 0 });
  });

  test('at 1,000 px an archived note\'s toolbar keeps its chooser and its meta line clear of the buttons', async () => {
    const { selectedNoteId } = await pageCall(app, 'getStore');
    await pageCall(app, 'archiveNote', selectedNoteId);
    await resize(1000);
    await ui.click('.nav-item[data-filter="archive"]');
    await ui.click(`[data-note-id="${selectedNoteId}"]`);
    await app.waitFor(() => ui.exists('#restore-note'));
    const seen = await app.script(`const right = (selector) => document.querySelector(selector).getBoundingClientRect().right;
      const buttons = document.querySelector('.editor-actions').getBoundingClientRect().left;
      const row = document.querySelector('.archive-row').getBoundingClientRect();
      return { chooser: right('#space-select') <= buttons, meta: right('.editor-meta-line') <= buttons,
        date: right('.archive-row .note-row-date') <= row.right, expiry: right('.archive-row .note-row-expiry') <= row.right };`);
    assert.deepEqual(seen, { chooser: true, meta: true, date: true, expiry: true });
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

  test('the storage box sets its label apart from its figure', async () => {
    await app.waitFor(() => app.script('return document.querySelector(".sidebar-storage strong") !== null'), { timeout: 30000 });
    const [label, gap] = await app.script(`const head = document.querySelector('.sidebar-storage .storage-head');
      return [head.textContent, head.querySelector('strong').getBoundingClientRect().left - head.querySelector('span').getBoundingClientRect().right];`);
    assert.match(label, /^Свободно/);
    assert.ok(gap >= 4, `${gap} px between "Свободно" and the figure`);
  });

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
