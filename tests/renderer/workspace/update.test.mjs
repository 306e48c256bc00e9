// The update offer: which check results become a banner, the schedule of checks, dismissal and installing.
import { page, fakeClock, installKorvanel } from './support/workspace.mjs';
import assert from 'node:assert/strict';
import { test, beforeEach } from 'node:test';
import { fileURLToPath } from 'node:url';
import { projectVersion } from '../../../tools/bundle.mjs';

import { state, APP_VERSION } from '../../../src/renderer/workspace/state.js';
import { roots, setupRoots } from '../../../src/renderer/workspace/dom.js';
import {
  compareVersions, offerFrom, checkForUpdates, scheduleUpdateCheck, requestUpdateCheckFromActivity, renderUpdateBanner,
} from '../../../src/renderer/workspace/update/update.js';

const info = (version, extra = {}) => ({ currentVersion: APP_VERSION, available: true, version, url: `https://api.korvanel.app/downloads/${version}`, notes: '', ...extra });
const toastText = () => page.elements.get('toast')?.textContent ?? '';
let answers;
let calls;

beforeEach(() => {
  page.reset();
  setupRoots(document);
  fakeClock.install();
  Object.assign(state, {
    updateTimer: null, updateInfo: null, updateChecking: false, updateInstalling: false, updateDismissedVersion: '',
    updateLastCheckedAt: 0, locked: false, pinSetupRequired: false, interactingUntil: 0,
  });
  answers = [];
  calls = installKorvanel({
    checkForUpdate: async () => {
      const next = answers.shift();
      if (next instanceof Error || typeof next === 'string') throw next;
      return next;
    },
  });
});

const checks = () => calls.filter(([name]) => name === 'checkForUpdate').length;

// The banner's root with its two buttons; `click(id)` runs the button's handler as a real click would.
function fakeBannerRoot() {
  const handlers = {};
  const button = (id) => ({ addEventListener: (type, fn) => { if (type === 'click') handlers[id] = fn; } });
  roots.update = {
    html: '',
    set innerHTML(html) { this.html = html; },
    get innerHTML() { return this.html; },
    querySelector: (selector) => button(selector.slice(1)),
  };
  return { click: (id) => handlers[id]() };
}

test('versions compare part by part as numbers', () => {
  const cases = [['1.10', '1.9', 1], ['1.2', '1.2.0', 0], ['2.0-beta', '2.0', 0], ['0.1.111', '0.1.110', 1], ['0.1.10', '0.1.110', -1], ['', '0', 0], [' 3', '2', 1]];
  for (const [left, right, sign] of cases) assert.equal(Math.sign(compareVersions(left, right)), sign, `${left} ~ ${right}`);
});

test('the banner from the check\'s results, with the running version 0.1.110', async () => {
  // The cases are written for this running version: the build's own, which the configuration script carries.
  assert.equal(APP_VERSION, projectVersion(fileURLToPath(new URL('../../..', import.meta.url))));
  assert.equal(APP_VERSION, '0.1.110', 'the cases below are written for 0.1.110');
  const cases = [
    // result of the check, the version offered ('' for no banner)
    [info('0.1.111'), '0.1.111'],
    [info('0.2'), '0.2'],
    [info('0.1.110.1'), '0.1.110.1'],
    [info('0.1.110'), ''],
    [info('0.1.109'), ''],
    [info('0.1.10'), ''],
    // An answer that calls an older or equal release available is still no offer.
    [info('0.1.109', { available: true }), ''],
    [info('0.1.110.0', { available: true }), ''],
    [info('0.3', { url: '' }), ''],
    [info('0.3', { url: '   ' }), ''],
    [info('', { url: 'https://api.korvanel.app/downloads/x' }), ''],
    [info('0.3', { available: false }), ''],
    [null, ''],
    [new Error('Update check failed.'), ''],
    ['failed to connect', ''],
  ];
  for (const [result, offered] of cases) {
    answers.push(result);
    state.updateLastCheckedAt = 0;
    await checkForUpdates();
    const banner = roots.update.innerHTML;
    if (offered === '') {
      assert.equal(banner, '', JSON.stringify(result));
      assert.equal(state.updateInfo, null);
    } else {
      assert.match(banner, new RegExp(`<strong>Доступна новая версия ${offered.replace(/\./g, '\\.')}</strong>`));
      assert.match(banner, /role="status" aria-label="Доступна новая версия"/);
      assert.match(banner, /<span>Можно скачать свежую сборку KORVANEL\.<\/span>/);
      assert.match(banner, /id="update-dismiss">Позже<\/button><button type="button" class="update-primary" id="update-open">Обновить<\/button>/);
    }
  }
  assert.equal(offerFrom(info('0.5'), '', '0.6'), null, 'never older than the running build');
});

test('the banner escapes the service\'s texts', () => {
  state.updateInfo = info('<b>9</b>', { notes: '<img src=x onerror=alert(1)>' });
  const html = renderUpdateBanner();
  assert.doesNotMatch(html, /<b>|<img/);
});

test('"Позже" puts that version off for the page; a newer one is offered at once', async () => {
  const banner = fakeBannerRoot();
  answers.push(info('0.2'));
  await checkForUpdates();
  banner.click('update-dismiss');
  assert.deepEqual([roots.update.innerHTML, state.updateDismissedVersion], ['', '0.2']);
  for (const [result, offered] of [[info('0.2'), null], [info('0.2.0'), null], [info('0.3'), '0.3']]) {
    answers.push(result);
    await checkForUpdates();
    assert.equal(state.updateInfo?.version ?? null, offered);
  }
});

test('checks: every 60 s after the last one ends; activity at most every 45 s, never on a PIN screen', async () => {
  for (let i = 0; i < 20; i += 1) answers.push(info('0.1.100'));
  scheduleUpdateCheck(1400);
  await fakeClock.advance(1400);
  assert.equal(checks(), 1);
  assert.deepEqual(fakeClock.pending().filter((delay) => delay === 60000).length, 1);
  // Keys pressed every 100 ms for two minutes: one check when 45 s have passed, and never held off by typing.
  for (let t = 0; t < 120000; t += 100) {
    requestUpdateCheckFromActivity();
    await fakeClock.advance(100);
  }
  assert.equal(checks(), 3, 'the first check, then one 45 s later, then one 45 s after that');
  state.locked = true;
  state.updateLastCheckedAt = 0;
  const before = checks();
  requestUpdateCheckFromActivity();
  await fakeClock.advance(300);
  assert.equal(checks(), before, 'no activity check on the lock screen');
  await fakeClock.advance(60000);
  assert.equal(checks(), before + 1, 'the scheduled checks go on there');
});

test('a check asked for while one runs ends at once; only the 60 s check stays pending', async () => {
  let release;
  installKorvanel({ checkForUpdate: () => new Promise((resolve) => { release = resolve; }) });
  scheduleUpdateCheck(0);
  await fakeClock.advance(0);
  assert.equal(state.updateChecking, true);
  scheduleUpdateCheck(800);
  await fakeClock.advance(800);
  release(info('0.1.100'));
  await fakeClock.settle();
  assert.deepEqual(fakeClock.pending().filter((delay) => delay > 2300), [60000]);
});

test('installing: the button waits as "Обновляю..."; a failure brings it back with a message', async () => {
  const failures = [['failed to start installer: posix_spawn=8', 'Не удалось установить обновление: failed to start installer: posix_spawn=8'], [new Error('Update URL is empty.'), 'Update URL is empty.'], ['', 'Не удалось установить обновление.']];
  for (const [failure, shown] of failures) {
    let settle;
    calls = installKorvanel({ installUpdate: () => new Promise((resolve, reject) => { settle = () => reject(failure); }) });
    state.updateInfo = offerFrom(info('0.2'));
    state.updateInstalling = false;
    const banner = fakeBannerRoot();
    const { renderUpdateOverlay } = await import('../../../src/renderer/workspace/update/update.js');
    renderUpdateOverlay();
    const running = banner.click('update-open');
    assert.equal(state.updateInstalling, true);
    assert.match(renderUpdateBanner(), /id="update-open" disabled>Обновляю\.\.\.</);
    assert.deepEqual(calls.find(([name]) => name === 'installUpdate'), ['installUpdate', 'https://api.korvanel.app/downloads/0.2', '0.2']);
    settle();
    await running;
    assert.equal(state.updateInstalling, false);
    assert.match(renderUpdateBanner(), /id="update-open">Обновить</);
    assert.equal(toastText(), shown);
  }
});
