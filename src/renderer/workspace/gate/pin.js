// The PIN setup and lock screens (frames only until the PIN forms land).
// Each screen is a MAIN "lock-screen" holding one "lock-panel" card; its binder wires the form.
import { state } from '../state.js';
import { escapeAttr, escapeHtml } from '../helpers/escape.js';
import { icon } from '../helpers/icons.js';
import { brandHTML } from '../sidebar/sidebar.js';

const errorLine = (text) => (text ? `<p class="setting-help error">${escapeHtml(text)}</p>` : '');

export function lockFrameHTML(body, { screenClass = '', panelClass = '' } = {}) {
  return `<main class="lock-screen${screenClass}"><section class="lock-panel${panelClass}">${brandHTML(' lock-brand')}${body}</section></main>`;
}

// A PIN field with its show/hide button.
function pinFieldHTML(id, placeholder, value, visible) {
  const eye = visible ? ['eye-off', 'Скрыть PIN'] : ['eye', 'Показать PIN'];
  return `<div class="pin-input-wrap"><input id="${id}" class="settings-input lock-input" type="${visible ? 'text' : 'password'}" inputmode="numeric" maxlength="4" autocomplete="off" placeholder="${placeholder}" value="${escapeAttr(value)}">` +
    `<button type="button" id="${id}-eye" class="pin-eye" title="${eye[1]}" aria-label="${eye[1]}">${icon(eye[0])}</button></div>`;
}

export function renderSetupPinScreen() {
  const confirming = /^\d{4}$/.test(state.setupPin);
  const copy = confirming
    ? '<h1>Повторите PIN</h1><p>Введи те же 4 цифры ещё раз.</p>'
    : '<h1>Установи PIN</h1><p>Ровно 4 цифры для входа в приложение на этом компьютере.</p>';
  const field = confirming
    ? pinFieldHTML('setup-pin', 'Повтори PIN', state.setupPinConfirm, state.setupPinVisible)
    : pinFieldHTML('setup-pin', 'PIN 4 цифры', state.setupPin, state.setupPinVisible);
  return lockFrameHTML(`<div class="lock-copy">${copy}</div><form class="lock-form" id="setup-pin-form">${field}</form>${errorLine(state.setupPinError)}`);
}

export function renderLockScreen() {
  const field = pinFieldHTML('unlock-pin', 'PIN', state.unlockPin, state.unlockPinVisible);
  return lockFrameHTML(`<form class="lock-form" id="unlock-form">${field}<button type="button" id="forgot-pin" class="forgot-pin-button">Забыли PIN?</button></form>${errorLine(state.unlockError)}`);
}

export function bindSetupPinEvents({ signal } = {}) {
  document.getElementById('setup-pin')?.focus();
}
export function bindLockEvents({ signal } = {}) {
  document.getElementById('unlock-pin')?.focus();
}
