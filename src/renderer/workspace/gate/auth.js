// The sign-in choice screen with Google and the e-mail code, and the account actions of the settings panel:
// the sync, the sync check, signing out and the deletion of the account on the service's page.
import { state } from '../state.js';
import { escapeAttr, escapeHtml } from '../helpers/escape.js';
import { googleIcon, icon } from '../helpers/icons.js';
import { toast } from '../helpers/toast.js';
import { failureMessage } from '../helpers/failure.js';
import { korvanel, adoptStore } from '../page.js';
import { byId } from '../dom.js';
import { REDRAW, render, requestRedraw } from '../redraw.js';
import { markSyncActiveWindow, noteNetworkFailure, noteNetworkSuccess } from '../sync-status.js';
import { openConfirmDialog } from '../dialogs/confirm.js';
import { deleteAccountFinalRequest, deleteAccountFirstRequest, logoutRequest } from '../dialogs/confirm-requests.js';
import { lockFrameHTML } from './pin.js';
import { codeDigits, withUnsyncedWarning } from './gate-values.js';
import { API_BASE_URL } from '../../bridge/constants.js';

// The account deletion page lives on the built-in service address, never on a stored one.
export const DELETE_ACCOUNT_URL = `${API_BASE_URL}/delete-account`;
export const SIGNED_IN_TOAST = 'Вход выполнен, заметки синхронизированы.';

function emailFormHTML() {
  if (!state.authEmailOpen) return '';
  const busy = state.authCodeBusy ? ' disabled' : '';
  // Once a code is on its way the address is fixed: a code is checked against the address it was sent to.
  const addressFixed = state.authCodeSent ? ' readonly' : '';
  const code = state.authCodeSent
    ? `<input id="auth-code-input" class="settings-input" type="text" inputmode="numeric" maxlength="6" autocomplete="one-time-code" placeholder="Код из письма" value="${escapeAttr(state.authCode)}"${busy}>`
    : '';
  const label = state.authCodeBusy ? 'Проверяю...' : state.authCodeSent ? 'Войти по коду' : 'Получить код';
  const back = state.authCodeSent
    ? `<button type="button" id="auth-email-back" class="small-button auth-local-button"${busy}>Другая почта или новый код</button>`
    : '';
  return '<form id="auth-email-form" class="auth-email-form">' +
    `<input id="auth-email-input" class="settings-input" type="email" autocomplete="email" placeholder="Почта" value="${escapeAttr(state.authEmail)}"${busy}${addressFixed}>` +
    code +
    `<button type="submit" class="small-button auth-email-button"${busy}>${label}</button>` +
    back +
    '</form>';
}

export function renderAuthChoiceScreen() {
  const message = state.authChoiceMessage || state.authError;
  const help = message ? `<p class="setting-help${state.authError ? ' error' : ''}">${escapeHtml(message)}</p>` : '';
  return lockFrameHTML(
    '<div class="lock-copy"><h1>Вход в KORVANEL</h1><p>Войдите через Google, получите код на почту или продолжайте локально только на этом компьютере.</p></div>' +
      `<button type="button" id="auth-choice-google" class="google-button auth-choice-primary">${googleIcon()}<span>${state.authBusy ? 'Открываю Google...' : 'Войти через Google'}</span></button>` +
      `<button type="button" id="auth-choice-email" class="google-button auth-choice-secondary">${icon('mail')}<span>Войти по почте</span></button>` +
      emailFormHTML() +
      '<button type="button" id="auth-choice-local" class="small-button auth-local-button">Писать локально</button>' +
      help,
    { screenClass: ' auth-choice-screen', panelClass: ' auth-choice-panel' },
  );
}

function resetEmailForm() {
  state.authEmail = '';
  state.authCode = '';
  state.authEmailOpen = false;
  state.authCodeSent = false;
  state.authChoiceMessage = '';
}

export async function handleEmailAuthSubmit(event) {
  event?.preventDefault?.();
  if (state.authCodeBusy) return;
  state.authCodeBusy = true;
  state.authChoiceMessage = '';
  state.authError = '';
  render();
  let signedIn = false;
  try {
    if (!state.authCodeSent) {
      await korvanel().requestEmailCode(state.authEmail);
      state.authCodeSent = true;
      state.authChoiceMessage = 'Код отправлен.';
    } else {
      adoptStore(state, await korvanel().verifyEmailCode(state.authEmail, state.authCode));
      state.authChoiceOpen = false;
      resetEmailForm();
      signedIn = true;
    }
  } catch (error) {
    state.authError = failureMessage(error, 'Не удалось войти по почте.');
    if (state.authCodeSent) state.authCode = '';
  }
  state.authCodeBusy = false;
  render();
  if (signedIn) toast(SIGNED_IN_TOAST);
}

// Back from the code step to the address: the user may correct it and ask for a new code.
export function returnToEmailAddress() {
  state.authCodeSent = false;
  state.authCode = '';
  state.authChoiceMessage = '';
  state.authError = '';
  render();
  byId('auth-email-input')?.focus();
}

export async function signInWithGoogle() {
  if (state.authBusy) return;
  state.authBusy = true;
  state.authError = '';
  render();
  toast('Открываю Google...');
  try {
    adoptStore(state, await korvanel().signInWithGoogle());
    state.authBusy = false;
    state.authChoiceOpen = false;
    resetEmailForm();
    render();
    toast(SIGNED_IN_TOAST);
  } catch (error) {
    const text = failureMessage(error, 'Не удалось войти через Google.');
    state.authError = text;
    state.authBusy = false;
    render();
    toast(text);
  }
}

export function openAuthChoice() {
  state.authChoiceOpen = true;
  state.authError = '';
  state.authChoiceMessage = '';
  render();
}

export function bindAuthChoiceEvents({ signal } = {}) {
  byId('auth-choice-google')?.addEventListener('click', signInWithGoogle, { signal });
  byId('auth-choice-email')?.addEventListener('click', () => {
    state.authEmailOpen = true;
    state.authChoiceMessage = '';
    state.authError = '';
    render();
    byId('auth-email-input')?.focus();
  }, { signal });
  byId('auth-choice-local')?.addEventListener('click', async () => {
    adoptStore(state, await korvanel().setAuthChoiceCompleted(true));
    state.authChoiceOpen = false;
    state.authChoiceMessage = '';
    state.authError = '';
    state.authEmailOpen = false;
    render();
  }, { signal });
  const email = byId('auth-email-input');
  email?.addEventListener('input', () => { state.authEmail = email.value.trim(); }, { signal });
  const code = byId('auth-code-input');
  code?.addEventListener('input', () => {
    const digits = codeDigits(code.value);
    if (code.value !== digits) code.value = digits;
    state.authCode = digits;
  }, { signal });
  byId('auth-email-back')?.addEventListener('click', returnToEmailAddress, { signal });
  byId('auth-email-form')?.addEventListener('submit', handleEmailAuthSubmit, { signal });
  if (state.authCodeSent) code?.focus();
}

// --- Account controls of the settings panel ---

export const syncCheckButtonText = () =>
  (state.syncBusy ? 'Проверяю...' : state.syncCheckMessage || 'Проверить синхронизацию');

const syncNowButtonText = () => (state.syncBusy ? 'Синхронизация...' : 'Синхронизировать');

export function accountControlsHTML() {
  const tone = state.syncCheckTone ? ` ${escapeAttr(state.syncCheckTone)}` : '';
  return '<section class="settings-section account-control-section">' +
    `<button type="button" id="sync-check" class="small-button sync-check-button${tone}">${escapeHtml(syncCheckButtonText())}</button>` +
    '<div class="settings-actions account-bottom-actions">' +
    `<button type="button" id="sync-now" class="small-button">${syncNowButtonText()}</button>` +
    '<button type="button" id="logout" class="small-button">Выйти</button></div>' +
    `<button type="button" id="delete-account-cloud" class="small-button danger-soft wide">${icon('trash')}<span>Удалить аккаунт и облачные данные</span></button>` +
    '</section>';
}

// The button lives in the settings, which a background redraw leaves as they are: it shows its state itself.
function showSyncNowState() {
  const button = byId('sync-now');
  if (button) button.textContent = syncNowButtonText();
}

export async function syncNow() {
  markSyncActiveWindow();
  state.syncBusy = true;
  requestRedraw(REDRAW.BACKGROUND);
  showSyncNowState();
  try {
    adoptStore(state, await korvanel().syncNow());
    noteNetworkSuccess();
    toast('Синхронизация завершена.');
  } catch (error) {
    noteNetworkFailure(error);
    toast(failureMessage(error, 'Синхронизация не удалась.'));
  }
  state.syncBusy = false;
  requestRedraw(REDRAW.BACKGROUND);
  showSyncNowState();
}

export async function checkSyncFromSettings() {
  if (state.syncBusy) return;
  markSyncActiveWindow();
  state.syncCheckMessage = '';
  state.syncCheckTone = '';
  state.syncBusy = true;
  render();
  try {
    adoptStore(state, await korvanel().syncNow());
    noteNetworkSuccess();
    state.syncCheckMessage = 'Синхронизация в порядке';
    state.syncCheckTone = 'ok';
  } catch (error) {
    noteNetworkFailure(error);
    state.syncCheckMessage = 'Проверка не удалась';
    state.syncCheckTone = 'error';
  }
  state.syncBusy = false;
  render();
}

export function confirmLogout() {
  const request = logoutRequest();
  openConfirmDialog({ ...request, message: withUnsyncedWarning(request.message, state.store) });
}

export async function logout(clearLocalData = true) {
  adoptStore(state, await korvanel().logout({ clearLocalData }));
  state.authError = '';
  render();
}

export const confirmDeleteAccountCloud = () => openConfirmDialog(deleteAccountFirstRequest());
export const showDeleteAccountCloudFinalConfirm = () => openConfirmDialog(deleteAccountFinalRequest());

export async function openDeleteAccountPage() {
  try {
    await korvanel().openExternalLink(DELETE_ACCOUNT_URL);
  } catch {
    // The page not opening changes nothing here; the user may try again.
  }
  render();
}

export function bindAccountControlEvents({ signal } = {}) {
  byId('sync-check')?.addEventListener('click', checkSyncFromSettings, { signal });
  byId('sync-now')?.addEventListener('click', syncNow, { signal });
  byId('logout')?.addEventListener('click', confirmLogout, { signal });
  byId('delete-account-cloud')?.addEventListener('click', confirmDeleteAccountCloud, { signal });
}
