// The PIN setup and lock screens, the PIN form of the settings panel, and the reset of a forgotten PIN.
// Each screen is a MAIN "lock-screen" holding one "lock-panel" card; its binder wires the form.
import { state } from '../state.js';
import { escapeAttr, escapeHtml } from '../helpers/escape.js';
import { icon } from '../helpers/icons.js';
import { toast } from '../helpers/toast.js';
import { korvanel, adoptStore } from '../page.js';
import { byId } from '../dom.js';
import { render } from '../redraw.js';
import { brandHTML } from '../sidebar/sidebar.js';
import { scheduleBackgroundSync } from '../sync-status.js';
import { scheduleUpdateCheck } from '../update/update.js';
import { openConfirmDialog } from '../dialogs/confirm.js';
import { resetPinRequest } from '../dialogs/confirm-requests.js';
import { isCompletePin, pinDigits, withUnsyncedWarning } from './gate-values.js';

export const AFTER_UNLOCK_SYNC_MS = 250;
export const AFTER_UNLOCK_UPDATE_MS = 300;

const errorLine = (text) => (text ? `<p class="setting-help error">${escapeHtml(text)}</p>` : '');

export function lockFrameHTML(body, { screenClass = '', panelClass = '' } = {}) {
  return `<main class="lock-screen${screenClass}"><section class="lock-panel${panelClass}">${brandHTML(' lock-brand')}${body}</section></main>`;
}

function eyeButtonHTML(id, visible) {
  const [name, label] = visible ? ['eye-off', 'Скрыть PIN'] : ['eye', 'Показать PIN'];
  return `<button type="button" id="${id}" class="pin-eye" title="${label}" aria-label="${label}">${icon(name)}</button>`;
}

function pinInputHTML(id, placeholder, value, visible, extraClass = '') {
  return `<input id="${id}" class="settings-input${extraClass}" type="${visible ? 'text' : 'password'}" inputmode="numeric" maxlength="4" autocomplete="off" placeholder="${placeholder}" value="${escapeAttr(value)}">`;
}

// A PIN field with its show/hide button.
function pinFieldHTML(id, placeholder, value, visible) {
  return `<div class="pin-input-wrap">${pinInputHTML(id, placeholder, value, visible, ' lock-input')}${eyeButtonHTML(`${id}-eye`, visible)}</div>`;
}

// Every PIN field keeps only its digits, at most four, and shows what it kept.
function readPinField(field) {
  const digits = pinDigits(field.value);
  if (field.value !== digits) field.value = digits;
  return digits;
}

const settingUp = () => isCompletePin(state.setupPin);

export function renderSetupPinScreen() {
  const confirming = settingUp();
  const copy = confirming
    ? '<h1>Повторите PIN</h1><p>Введи те же 4 цифры ещё раз.</p>'
    : '<h1>Установи PIN</h1><p>Ровно 4 цифры для входа в приложение на этом компьютере.</p>';
  const field = confirming
    ? pinFieldHTML('setup-pin', 'Повтори PIN', state.setupPinConfirm, state.setupPinVisible)
    : pinFieldHTML('setup-pin', 'PIN 4 цифры', state.setupPin, state.setupPinVisible);
  // A first entry typed wrong can be taken back: the repetition alone could never match it.
  const back = confirming ? '<button type="button" id="setup-pin-back" class="forgot-pin-button">Ввести другой PIN</button>' : '';
  return lockFrameHTML(`<div class="lock-copy">${copy}</div><form class="lock-form" id="setup-pin-form">${field}${back}</form>${errorLine(state.setupPinError)}`);
}

export function toggleSetupPinVisibility() {
  state.setupPinVisible = !state.setupPinVisible;
  render();
}

export function restartPinSetup() {
  state.setupPin = '';
  state.setupPinConfirm = '';
  state.setupPinError = '';
  render();
}

export async function submitSetupPin(event) {
  event?.preventDefault?.();
  if (!isCompletePin(state.setupPin)) {
    state.setupPinError = 'PIN должен быть из 4 цифр.';
    render();
    return;
  }
  if (state.setupPin !== state.setupPinConfirm) {
    state.setupPinError = 'PIN не совпадает.';
    render();
    return;
  }
  adoptStore(state, await korvanel().setPin(state.setupPin));
  state.pinSetupRequired = false;
  state.locked = false;
  state.setupPin = '';
  state.setupPinConfirm = '';
  state.setupPinError = '';
  render();
  scheduleBackgroundSync(AFTER_UNLOCK_SYNC_MS);
}

export function bindSetupPinEvents({ signal } = {}) {
  const field = byId('setup-pin');
  field?.focus();
  field?.addEventListener('input', () => {
    const digits = readPinField(field);
    if (settingUp()) {
      state.setupPinConfirm = digits;
      if (isCompletePin(digits)) submitSetupPin();
      return;
    }
    state.setupPin = digits;
    state.setupPinConfirm = '';
    if (isCompletePin(digits)) render();
  }, { signal });
  byId('setup-pin-form')?.addEventListener('submit', submitSetupPin, { signal });
  byId('setup-pin-eye')?.addEventListener('click', toggleSetupPinVisibility, { signal });
  byId('setup-pin-back')?.addEventListener('click', restartPinSetup, { signal });
}

export function renderLockScreen() {
  const field = pinFieldHTML('unlock-pin', 'PIN', state.unlockPin, state.unlockPinVisible);
  return lockFrameHTML(`<form class="lock-form" id="unlock-form">${field}<button type="button" id="forgot-pin" class="forgot-pin-button">Забыли PIN?</button></form>${errorLine(state.unlockError)}`);
}

// One check at a time: the fourth digit and Enter may both ask for it.
let unlocking = false;

export async function unlockWithPin(event) {
  event?.preventDefault?.();
  if (!isCompletePin(state.unlockPin) || unlocking) return;
  unlocking = true;
  try {
    const matches = await korvanel().verifyPin(state.unlockPin);
    if (matches === true) {
      state.locked = false;
      state.unlockPin = '';
      state.unlockError = '';
      render();
      scheduleBackgroundSync(AFTER_UNLOCK_SYNC_MS);
      scheduleUpdateCheck(AFTER_UNLOCK_UPDATE_MS);
    } else {
      state.unlockError = 'Неверный PIN.';
      state.unlockPin = '';
      render();
    }
  } finally {
    unlocking = false;
  }
}

export function confirmPinReset() {
  const request = resetPinRequest();
  openConfirmDialog({ ...request, message: withUnsyncedWarning(request.message, state.store) });
}

export function bindLockEvents({ signal } = {}) {
  const field = byId('unlock-pin');
  field?.focus();
  field?.addEventListener('input', () => {
    state.unlockPin = readPinField(field);
    if (isCompletePin(state.unlockPin)) unlockWithPin();
  }, { signal });
  byId('unlock-form')?.addEventListener('submit', unlockWithPin, { signal });
  byId('unlock-pin-eye')?.addEventListener('click', () => {
    state.unlockPinVisible = !state.unlockPinVisible;
    render();
  }, { signal });
  byId('forgot-pin')?.addEventListener('click', confirmPinReset, { signal });
}

export async function resetDesktopPin() {
  adoptStore(state, await korvanel().resetPin());
  state.locked = false;
  state.pinSetupRequired = true;
  state.unlockPin = '';
  state.unlockError = '';
  state.setupPin = '';
  state.setupPinConfirm = '';
  state.setupPinError = '';
  render();
}

// --- The PIN section of the settings panel ---

export function pinSettingsSectionHTML() {
  const enabled = state.store?.security?.pinEnabled === true;
  if (!state.pinEditOpen) {
    const clear = enabled ? '<button type="button" id="pin-clear" class="small-button">Отключить</button>' : '';
    return '<section class="settings-section pin-settings-section"><div class="pin-settings-row">' +
      `<span>PIN <strong>${enabled ? 'включен' : 'выключен'}</strong></span>` +
      `<div class="pin-settings-actions"><button type="button" id="pin-edit-open" class="small-button">${enabled ? 'Изменить' : 'Включить'}</button>${clear}</div>` +
      '</div></section>';
  }
  const visible = state.pinDraftVisible;
  return '<section class="settings-section pin-settings-section"><form id="pin-form" class="pin-form expanded">' +
    `<div class="pin-input-wrap">${pinInputHTML('pin-input', 'Новый PIN', state.pinDraft, visible)}${eyeButtonHTML('pin-draft-eye', visible)}</div>` +
    pinInputHTML('pin-confirm-input', 'Повтори PIN', state.pinDraftConfirm, visible) +
    '<div class="pin-form-actions"><button type="submit" class="small-button primary">Сохранить PIN</button>' +
    '<button type="button" id="pin-edit-cancel" class="small-button">Отмена</button></div>' +
    '</form></section>';
}

function closePinForm() {
  state.pinEditOpen = false;
  state.pinDraft = '';
  state.pinDraftConfirm = '';
}

export async function setDesktopPin(event) {
  event?.preventDefault?.();
  if (!isCompletePin(state.pinDraft)) {
    toast('PIN должен быть из 4 цифр.');
    return;
  }
  if (state.pinDraft !== state.pinDraftConfirm) {
    toast('PIN не совпадает.');
    return;
  }
  adoptStore(state, await korvanel().setPin(state.pinDraft));
  closePinForm();
  render();
  toast('PIN включен.');
}

export async function clearDesktopPin() {
  adoptStore(state, await korvanel().clearPin());
  closePinForm();
  render();
  toast('PIN отключен.');
}

export function bindPinSettingsEvents({ signal } = {}) {
  byId('pin-edit-open')?.addEventListener('click', () => {
    state.pinEditOpen = true;
    state.pinDraft = '';
    state.pinDraftConfirm = '';
    render();
  }, { signal });
  byId('pin-clear')?.addEventListener('click', clearDesktopPin, { signal });
  const draft = byId('pin-input');
  draft?.addEventListener('input', () => { state.pinDraft = readPinField(draft); }, { signal });
  const repeat = byId('pin-confirm-input');
  repeat?.addEventListener('input', () => { state.pinDraftConfirm = readPinField(repeat); }, { signal });
  byId('pin-draft-eye')?.addEventListener('click', () => {
    state.pinDraftVisible = !state.pinDraftVisible;
    render();
  }, { signal });
  byId('pin-edit-cancel')?.addEventListener('click', () => {
    closePinForm();
    render();
  }, { signal });
  byId('pin-form')?.addEventListener('submit', setDesktopPin, { signal });
  draft?.focus();
}
