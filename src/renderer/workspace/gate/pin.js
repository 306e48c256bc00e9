// The PIN setup and lock screens (frames only until the PIN forms land).
// Each screen is a MAIN "lock-screen" holding one "lock-panel" card; its binder wires the form.
import { state } from '../state.js';
import { escapeHtml } from '../helpers/escape.js';
import { brandHTML } from '../sidebar/sidebar.js';

const errorLine = (text) => (text ? `<p class="setting-help error">${escapeHtml(text)}</p>` : '');

export function lockFrameHTML(body, { screenClass = '', panelClass = '' } = {}) {
  return `<main class="lock-screen${screenClass}"><section class="lock-panel${panelClass}">${brandHTML(' lock-brand')}${body}</section></main>`;
}

export function renderSetupPinScreen() {
  const confirming = /^\d{4}$/.test(state.setupPin);
  const copy = confirming
    ? '<h1>Повторите PIN</h1><p>Введи те же 4 цифры ещё раз.</p>'
    : '<h1>Установи PIN</h1><p>Ровно 4 цифры для входа в приложение на этом компьютере.</p>';
  return lockFrameHTML(`<div class="lock-copy">${copy}</div><form class="lock-form" id="setup-pin-form"></form>${errorLine(state.setupPinError)}`);
}

export function renderLockScreen() {
  return lockFrameHTML(`<div class="lock-copy"><h1>Введите PIN</h1></div><form class="lock-form" id="unlock-form"></form>${errorLine(state.unlockError)}`);
}

export function bindSetupPinEvents({ signal } = {}) {}
export function bindLockEvents({ signal } = {}) {}
