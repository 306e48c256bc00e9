// The PIN screens, the sign-in screens and the settings panel in the running program, with real input:
// a PIN set on first start and asked for after a restart, sign-in by e-mail code and with Google against the
// service double, the warning before unsynced notes are wiped, and a recorded quick-capture shortcut.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { makeProfile, pollUntil, run, startApp, startDisplay, testAuthorityDir, visibleWindows } from './harness.mjs';
import { workspaceInput } from './workspace-input.mjs';
import { drawn, pageCall } from './workspace-stores.mjs';
import { startService } from '../service-double/service.mjs';
import { controlCall } from '../service-double/client.mjs';

const CA_DIR = testAuthorityDir();
const noAuthority = CA_DIR === ''
  ? 'no authority of this build is known (KORVANEL_TEST_CA_DIR, or KORVANEL_TEST_CA in its cache)'
  : false;
if (noAuthority && process.env.CI === 'true') {
  test('the test authority of this build is present', () => assert.fail(noAuthority));
}

const KEY_PAUSE_MS = 15;

// Real input through WebDriver: clicks on elements and key presses to whatever holds the focus.
function ui(app) {
  const input = workspaceInput(app);
  return {
    click: input.click,
    async type(text) {
      const actions = [];
      for (const key of text) actions.push({ type: 'keyDown', value: key }, { type: 'keyUp', value: key }, { type: 'pause', duration: KEY_PAUSE_MS });
      await app.call('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
    },
    // Presses a chord: modifiers held, then the key. WebDriver's key values for the modifiers.
    async chord(...keys) {
      const down = keys.map((value) => ({ type: 'keyDown', value }));
      const up = [...keys].reverse().map((value) => ({ type: 'keyUp', value }));
      await app.call('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions: [...down, ...up] }] });
      await app.call('DELETE', '/actions');
    },
    text: (selector) => app.script('const el = document.querySelector(arguments[0]); return el ? el.textContent.trim() : null;', [selector]),
    value: (selector) => app.script('const el = document.querySelector(arguments[0]); return el ? el.value : null;', [selector]),
    exists: (selector) => app.script('return document.querySelector(arguments[0]) !== null;', [selector]),
    heading: () => app.script('return (document.querySelector("h1") || {}).textContent || ""'),
    errorLine: () => app.script('return (document.querySelector(".setting-help.error") || {}).textContent || ""'),
    toast: () => app.script('return (document.getElementById("toast") || {}).textContent || ""'),
    until: (predicate, what) => pollUntil(predicate, { timeout: 20000, what }),
  };
}

const CTRL = '\uE009';
const ALT = '\uE00A';

describe('PIN screens', () => {
  let display;
  before(async () => {
    display = await startDisplay({ windowManager: true });
  });
  after(async () => {
    await display?.stop();
  });

  test('set on first start with a way back after a mistyped entry; after a restart a wrong PIN is refused and the right one unlocks', async () => {
    const profile = makeProfile();
    let app = await startApp({ display, profile, keepProfile: true });
    try {
      await drawn(app);
      const page = ui(app);
      assert.equal(await page.heading(), 'Установи PIN');
      await page.type('12a3');
      assert.equal(await page.value('#setup-pin'), '123', 'a letter is removed, the digits around it stay');
      await page.type('4');
      await page.until(async () => (await page.heading()) === 'Повторите PIN', 'the confirmation step');
      await page.type('1299');
      await page.until(async () => (await page.errorLine()) === 'PIN не совпадает.', 'the mismatch');
      // The first entry was the mistake: back to the first step.
      await page.click('#setup-pin-back');
      await page.until(async () => (await page.heading()) === 'Установи PIN', 'the first step again');
      await page.type('4711');
      await page.until(async () => (await page.heading()) === 'Повторите PIN', 'the confirmation step');
      await page.type('4711');
      await page.until(async () => (await page.heading()) === 'Вход в KORVANEL', 'the sign-in choice after the PIN');
      await pageCall(app, 'createNote', { title: 'Секрет', body: 'Не для чужих глаз' });
      await app.stop();

      app = await startApp({ display, profile, keepProfile: true });
      await drawn(app);
      const locked = ui(app);
      assert.equal(await locked.exists('#unlock-form'), true);
      await locked.type('0000');
      await locked.until(async () => (await locked.errorLine()) === 'Неверный PIN.', 'the refusal');
      assert.equal(await locked.value('#unlock-pin'), '');
      assert.equal(await app.script('return document.documentElement.outerHTML.includes("Не для чужих глаз")'), false);
      await locked.type('4711');
      await locked.until(async () => (await locked.heading()) === 'Вход в KORVANEL', 'unlocked without Enter');
    } finally {
      await app.stop();
      profile.remove();
    }
  });
});

describe('sign-in and account actions', { skip: noAuthority }, () => {
  let display;
  let service;
  before(async () => {
    display = await startDisplay({ windowManager: true });
    service = await startService({ caDir: CA_DIR });
  });
  after(async () => {
    await service?.stop();
    await display?.stop();
  });

  // A program past the PIN setup (switched off) on the sign-in choice.
  async function onSignInChoice(env = {}) {
    const app = await startApp({ display, env: { HTTPS_PROXY: service.proxyUrl, ...env } });
    await drawn(app);
    await pageCall(app, 'clearPin');
    await app.call('POST', '/refresh', {});
    await drawn(app);
    return app;
  }

  test('e-mail code: a wrong code is refused, the user can go back for a new code, the right one signs in', async () => {
    const email = 'gate-mail@example.test';
    const app = await onSignInChoice();
    try {
      const page = ui(app);
      assert.equal(await page.heading(), 'Вход в KORVANEL');
      await page.click('#auth-choice-email');
      assert.equal(await page.exists('#auth-code-input'), false, 'the e-mail field only');
      await page.click('#auth-email-input');
      await page.type(email);
      await page.click('.auth-email-button');
      await page.until(async () => (await page.text('.auth-email-button')) === 'Войти по коду', 'the code step');
      assert.equal(await page.text('.setting-help'), 'Код отправлен.');
      await page.click('#auth-code-input');
      await page.type('12ab3456789');
      assert.equal(await page.value('#auth-code-input'), '123456', 'digits only, at most six');
      await page.click('.auth-email-button');
      await page.until(async () => (await page.errorLine()) !== '', 'the refusal');
      assert.equal(await page.value('#auth-code-input'), '');
      assert.equal(await page.value('#auth-email-input'), email);

      // Back to the address, and a new code.
      await page.click('#auth-email-back');
      assert.equal(await page.exists('#auth-code-input'), false);
      assert.equal(await page.text('.auth-email-button'), 'Получить код');
      await page.click('.auth-email-button');
      await page.until(async () => (await page.text('.auth-email-button')) === 'Войти по коду', 'the code step again');
      const { codes } = await controlCall(service, 'GET', `/codes?email=${encodeURIComponent(email)}`);
      assert.ok(codes.length >= 2, 'a second code was sent');
      await page.click('#auth-code-input');
      await page.type(codes.at(-1).code);
      await page.click('.auth-email-button');
      await page.until(async () => app.script('return document.querySelector(".sidebar") !== null'), 'the main view');
      await page.until(async () => (await page.toast()) === 'Вход выполнен, заметки синхронизированы.', 'the toast');
    } finally {
      await app.stop();
    }
  });

  test('signing out while a note waits for its push warns with the count before anything is deleted', async () => {
    const email = 'gate-logout@example.test';
    const app = await onSignInChoice();
    try {
      await pageCall(app, 'requestEmailCode', email);
      const { codes } = await controlCall(service, 'GET', `/codes?email=${encodeURIComponent(email)}`);
      await pageCall(app, 'verifyEmailCode', email, codes.at(-1).code);
      // Pushes fail from now on, so the new note stays pending.
      await controlCall(service, 'POST', '/overrides', { method: 'POST', path: '/v1/sync/push', replies: Array(50).fill({ status: 503, body: '{"error":"unavailable"}' }) });
      await pageCall(app, 'createNote', { title: 'Черновик', body: 'ещё не в облаке' });
      const page = ui(app);
      await page.until(async () => page.exists('#settings-open'), 'the main view');
      await page.click('#settings-open');
      await page.click('#logout');
      await page.until(async () => page.exists('.confirm-dialog'), 'the confirmation');
      const message = await app.script('return document.querySelector(".confirm-dialog").textContent');
      assert.match(message, /Ещё не отправлены в облако: 1 заметка\./);
      // Cancelling keeps everything.
      await page.click('#confirm-cancel');
      await page.until(async () => !(await page.exists('.confirm-dialog')), 'the dialog closed');
      const store = await pageCall(app, 'getStore');
      assert.ok(store.notes.some((note) => note.title === 'Черновик'));
      assert.equal(Boolean(store.auth.accessToken), true);
    } finally {
      await controlCall(service, 'DELETE', '/overrides');
      await app.stop();
    }
  });

  test('Google: an approved sign-in ends on the main view, a refused one shows its text', async () => {
    const app = await onSignInChoice();
    try {
      const page = ui(app);
      const known = (await controlCall(service, 'GET', '/google')).sessions.length;
      await page.click('#auth-choice-google');
      await page.until(async () => (await page.text('#auth-choice-google')) === 'Открываю Google...', 'the busy button');
      const pending = await page.until(async () => {
        const { sessions } = await controlCall(service, 'GET', '/google');
        return sessions.length > known ? sessions.at(-1) : null;
      }, 'the sign-in page');
      await page.click('#auth-choice-google'); // a second click while it runs does nothing
      await controlCall(service, 'POST', '/google/fail', { page: pending.page, error: 'access_denied' });
      await page.until(async () => (await page.errorLine()) !== '', 'the refusal');
      assert.equal((await controlCall(service, 'GET', '/google')).sessions.length, known + 1, 'one sign-in only');
      assert.equal(await page.text('#auth-choice-google'), 'Войти через Google');

      await page.click('#auth-choice-google');
      const second = await page.until(async () => {
        const { sessions } = await controlCall(service, 'GET', '/google');
        return sessions.length > known + 1 ? sessions.at(-1) : null;
      }, 'the second sign-in page');
      await controlCall(service, 'POST', '/google/approve', { page: second.page, email: 'gate-google@example.test', name: 'Гугл' });
      await page.until(async () => app.script('return document.querySelector(".sidebar") !== null'), 'the main view');
      await page.until(async () => (await page.toast()) === 'Вход выполнен, заметки синхронизированы.', 'the toast');
    } finally {
      await app.stop();
    }
  });
});

describe('shortcut capture', () => {
  let display;
  before(async () => {
    display = await startDisplay({ windowManager: true });
  });
  after(async () => {
    await display?.stop();
  });

  const xdotool = (...args) => run('xdotool', args, display.env);
  const quickOpen = async () => (await visibleWindows(display)).some((w) => w.width < 700 && w.height < 500);

  test('a recorded shortcut opens the quick window and the old one no longer does; one another program holds is refused and the previous keeps working', async () => {
    const first = await startApp({ display });
    let second = null;
    try {
      await drawn(first);
      await pageCall(first, 'clearPin');
      await pageCall(first, 'setAuthChoiceCompleted', true);
      await first.call('POST', '/refresh', {});
      await drawn(first);
      const page = ui(first);
      await page.click('#settings-open');
      await page.click('#shortcut-capture');
      assert.equal(await page.text('#shortcut-capture'), 'Нажми клавишу...');
      await page.chord(CTRL, ALT, 'k');
      await page.until(async () => (await page.toast()) === 'Назначено: Ctrl + Alt + K', 'the toast');
      assert.equal((await pageCall(first, 'getStore')).quickShortcut, 'Control+Alt+K');

      await xdotool('key', 'ctrl+alt+n');
      await new Promise((resolve) => setTimeout(resolve, 1500));
      assert.equal(await quickOpen(), false, 'the old shortcut is free');
      await xdotool('key', 'ctrl+alt+k');
      await pollUntil(quickOpen, { timeout: 15000, what: 'the quick window from the new shortcut' });
      await first.script('return null');

      // A second copy takes Ctrl+Alt+N at its start; the first cannot have it now.
      second = await startApp({ display });
      await drawn(second);
      await page.click('#shortcut-capture');
      await page.chord(CTRL, ALT, 'n');
      await page.until(async () => (await page.text('.shortcut-button + .setting-help')) === 'Это сочетание занято другой программой. Выбери другое.', 'the refusal, in Russian');
      assert.equal(await page.exists('#shortcut-capture.recording'), true, 'the capture goes on');
      assert.equal((await pageCall(first, 'getStore')).quickShortcut, 'Control+Alt+K');
    } finally {
      await second?.stop();
      await first.stop();
    }
  });
});
