// The settings panel: account and cloud storage, theme and formatting switches, the PIN, the quick-capture
// shortcut capture, the account actions and the version label. The panel sits on the shared backdrop.
import { state, isSignedIn, APP_VERSION } from '../state.js';
import { escapeHtml } from '../helpers/escape.js';
import { googleIcon, icon } from '../helpers/icons.js';
import { toast } from '../helpers/toast.js';
import { formatDate } from '../helpers/dates.js';
import { displayShortcut } from '../helpers/shortcut.js';
import { accountAvatar } from '../helpers/avatar.js';
import { korvanel, adoptStore } from '../page.js';
import { byId } from '../dom.js';
import { render } from '../redraw.js';
import { accountControlsHTML, bindAccountControlEvents, openAuthChoice } from '../gate/auth.js';
import { bindPinSettingsEvents, pinSettingsSectionHTML } from '../gate/pin.js';
import { acceleratorFromEvent, formatBytes, normalizeStorageUsage, shortcutRefusalText } from './settings-values.js';

export { acceleratorFromEvent, formatBytes, normalizeStorageUsage };

export const VERSION_TAPS_TO_DIALOG = 7;

const bar = (percent) => `<div class="storage-bar" aria-hidden="true"><span style="--storage-percent: ${percent}%"></span></div>`;

export function renderStorageUsage(usage) {
  const { limitBytes, usedBytes, percent } = normalizeStorageUsage(usage);
  if (!(limitBytes > 0)) return `<div class="storage-usage">${bar(0)}</div>`;
  return '<div class="storage-usage"><div class="storage-head"><span>Облако</span>' +
    `<strong>${formatBytes(usedBytes)} из ${formatBytes(limitBytes)}</strong></div>${bar(percent)}</div>`;
}

export function renderSidebarStorage(usage) {
  const { limitBytes, usedBytes, percent } = normalizeStorageUsage(usage);
  if (!(limitBytes > 0)) return `<div class="sidebar-storage">${bar(0)}</div>`;
  const tooltip = `Использовано ${formatBytes(usedBytes)} из ${formatBytes(limitBytes)}.`;
  return `<div class="sidebar-storage" data-tooltip="${tooltip}"><div class="storage-head"><span>Свободно</span>` +
    `<strong>${formatBytes(Math.max(0, limitBytes - usedBytes))}</strong></div>${bar(percent)}</div>`;
}

function accountSectionHTML() {
  const store = state.store || {};
  const user = store.auth?.user || {};
  const email = typeof user.email === 'string' ? user.email : '';
  let body;
  if (isSignedIn(store) && email) {
    const name = escapeHtml(user.name || 'Google') + (state.offline ? ' <span class="offline-label">Нет сети</span>' : '');
    const synced = store.lastSyncAt ? `Последняя синхронизация: ${escapeHtml(formatDate(store.lastSyncAt))}` : 'Заметки готовы к синхронизации.';
    body = `<div class="account-row">${accountAvatar(user)}<div><strong>${name}</strong><span>${escapeHtml(email)}</span></div></div>` +
      renderStorageUsage(store.storageUsage) + `<p class="setting-help">${synced}</p>`;
  } else {
    const error = state.authError ? `<p class="setting-help error">${escapeHtml(state.authError)}</p>` : '';
    body = `<button type="button" id="google-login-settings" class="google-button wide">${googleIcon()}<span>${state.authBusy ? 'Открываю Google...' : 'Войти через Google'}</span></button>${error}`;
  }
  return `<section class="settings-section"><h3 class="settings-title">Аккаунт</h3>${body}</section>`;
}

function switchRowHTML(id, iconName, label, value) {
  return `<button type="button" id="${id}" class="setting-row">${icon(iconName)}<span>${label}</span><strong>${value}</strong></button>`;
}

function shortcutSectionHTML() {
  const capturing = state.captureShortcut;
  const shown = capturing ? 'Нажми клавишу...' : escapeHtml(displayShortcut(state.store?.quickShortcut || ''));
  // The section's title already says what the button is for: a help line shows only the capture's message.
  const message = state.shortcutError ? `<p class="setting-help error">${escapeHtml(state.shortcutError)}</p>` : '';
  return '<section class="settings-section"><h3 class="settings-title">Назначение сочетания клавиш на быструю заметку</h3>' +
    `<button type="button" id="shortcut-capture" class="shortcut-button${capturing ? ' recording' : ''}">${shown}</button>${message}</section>`;
}

export function renderSettings() {
  if (!state.settingsOpen) return '';
  const store = state.store || {};
  const dark = store.theme !== 'light';
  return '<div class="settings-backdrop" id="settings-backdrop"><section class="settings-panel" role="dialog" aria-modal="true" aria-label="Настройки">' +
    '<div class="settings-head"><div><h2>Настройки</h2><p>Аккаунт, внешний вид и быстрые настройки</p></div>' +
    `<button type="button" id="settings-close" class="icon-button" title="Закрыть" aria-label="Закрыть">${icon('x')}</button></div>` +
    accountSectionHTML() +
    `<section class="settings-section"><h3 class="settings-title">Внешний вид</h3>${switchRowHTML('theme-toggle', dark ? 'sun' : 'moon', 'Тема', dark ? 'Темная' : 'Светлая')}</section>` +
    `<section class="settings-section"><h3 class="settings-title">ИИ</h3>${switchRowHTML('ai-toggle', 'spark', 'Умное форматирование', store.aiEnabled === true ? 'Включено' : 'Выключено')}` +
    '<p class="setting-help">ИИ используется только для диктовки и аккуратного форматирования текста.</p></section>' +
    pinSettingsSectionHTML() +
    shortcutSectionHTML() +
    (isSignedIn(store) ? accountControlsHTML() : '') +
    `<button type="button" id="settings-version" class="settings-version">Версия ${escapeHtml(APP_VERSION)}</button>` +
    '</section></div>';
}

// The name the frame's render order calls.
export const renderSettingsPanel = renderSettings;

export function endShortcutCapture() {
  state.captureShortcut = false;
  state.shortcutError = '';
}

export function closeSettings() {
  state.settingsOpen = false;
  state.settingsScrollTop = 0;
  endShortcutCapture();
  render();
}

export async function toggleTheme() {
  const theme = state.store?.theme === 'dark' ? 'light' : 'dark';
  adoptStore(state, await korvanel().updateSettings({ theme }));
  render();
}

export async function toggleAI() {
  adoptStore(state, await korvanel().updateSettings({ aiEnabled: state.store?.aiEnabled !== true }));
  render();
}

function tapVersion() {
  state.versionTapCount += 1;
  if (state.versionTapCount >= VERSION_TAPS_TO_DIALOG) {
    state.versionTapCount = 0;
    state.versionDialogOpen = true;
  }
  render();
}

export function bindSettingsEvents({ signal } = {}) {
  const backdrop = byId('settings-backdrop');
  backdrop?.addEventListener('click', (event) => {
    if (event.target === backdrop) closeSettings();
  }, { signal });
  byId('settings-close')?.addEventListener('click', closeSettings, { signal });
  byId('settings-version')?.addEventListener('click', tapVersion, { signal });
  byId('google-login-settings')?.addEventListener('click', openAuthChoice, { signal });
  byId('theme-toggle')?.addEventListener('click', toggleTheme, { signal });
  byId('ai-toggle')?.addEventListener('click', toggleAI, { signal });
  byId('shortcut-capture')?.addEventListener('click', () => {
    state.captureShortcut = true;
    state.shortcutError = '';
    render();
  }, { signal });
  bindPinSettingsEvents({ signal });
  bindAccountControlEvents({ signal });
}

// A key press while a shortcut is being captured; the document's key handler cancels its default first.
export async function handleShortcutCapture(event) {
  if (event.key === 'Escape') {
    endShortcutCapture();
    render();
    return;
  }
  const result = acceleratorFromEvent(event);
  if (result.error !== undefined) {
    state.shortcutError = result.error || 'Нажми клавишу или сочетание.';
    render();
    return;
  }
  try {
    adoptStore(state, await korvanel().updateSettings({ quickShortcut: result.accelerator }));
    endShortcutCapture();
    render();
    toast(`Назначено: ${displayShortcut(result.accelerator)}`);
  } catch (error) {
    state.shortcutError = shortcutRefusalText(error);
    render();
  }
}
