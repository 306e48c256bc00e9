// The update offer: a check every minute and at moments of activity, a banner in "update-root" (outside the
// screen, so it stands above whichever screen is shown), and the hand-over to the installer.
import { state, APP_VERSION } from '../state.js';
import { roots } from '../dom.js';
import { clock } from '../clock.js';
import { korvanel } from '../page.js';
import { REDRAW, render, requestRedraw } from '../redraw.js';
import { onPinScreen } from '../screens.js';
import { escapeHtml } from '../helpers/escape.js';
import { toast } from '../helpers/toast.js';
import { failureMessage } from '../helpers/failure.js';

export const UPDATE_REPEAT_MS = 60000;
export const ACTIVITY_CHECK_GAP_MS = 45000;
export const ACTIVITY_CHECK_DELAY_MS = 250;
const INSTALL_FAILED = 'Не удалось установить обновление.';

// When the pending check is due (0: none pending).
let pendingDueAt = 0;

// Dotted versions compared part by part as whole numbers: 1.10 is newer than 1.9, 1.2 equals 1.2.0, 2.0-beta
// equals 2.0. Above 0 when `left` is the newer.
export function compareVersions(left, right) {
  const parts = (value) => {
    const text = value === null || value === undefined || String(value) === '' ? '0' : String(value);
    return text.split('.').map((part) => parseInt(part, 10) || 0);
  };
  const [a, b] = [parts(left), parts(right)];
  for (let index = 0; index < Math.max(a.length, b.length); index += 1) {
    const difference = (a[index] || 0) - (b[index] || 0);
    if (difference !== 0) return difference;
  }
  return 0;
}

const textOf = (value) => (value === null || value === undefined ? '' : String(value));

// What a check's result offers: only an installable release newer than the running build, and not the version
// the user put off. The running version is checked here too, so an answer that calls an older or equal
// release available never becomes an offer.
export function offerFrom(info, dismissedVersion = state.updateDismissedVersion, runningVersion = APP_VERSION) {
  if (!info || typeof info !== 'object' || info.available !== true) return null;
  const version = textOf(info.version);
  const url = textOf(info.url).trim();
  if (version === '' || url === '' || compareVersions(version, runningVersion) <= 0) return null;
  if (dismissedVersion !== '' && compareVersions(version, dismissedVersion) === 0) return null;
  return { ...info, version, url };
}

export function scheduleUpdateCheck(delay = 0) {
  clock.clearTimeout(state.updateTimer);
  pendingDueAt = clock.now() + delay;
  state.updateTimer = clock.setTimeout(async () => {
    state.updateTimer = null;
    pendingDueAt = 0;
    await checkForUpdates();
    scheduleUpdateCheck(UPDATE_REPEAT_MS);
  }, delay);
}

// Activity asks for a check at most every 45 s and never from a PIN screen. A check already due within the
// delay is left alone: each key press would otherwise push it back, and steady typing would hold off every
// check, the minutely one included.
export function requestUpdateCheckFromActivity() {
  if (state.locked || state.pinSetupRequired || state.updateChecking) return;
  const now = clock.now();
  if (now - state.updateLastCheckedAt < ACTIVITY_CHECK_GAP_MS) return;
  if (state.updateTimer !== null && pendingDueAt <= now + ACTIVITY_CHECK_DELAY_MS) return;
  scheduleUpdateCheck(ACTIVITY_CHECK_DELAY_MS);
}

export async function checkForUpdates() {
  const page = korvanel();
  if (typeof page?.checkForUpdate !== 'function' || state.updateChecking) return;
  state.updateChecking = true;
  const offered = textOf(state.updateInfo?.version);
  state.updateLastCheckedAt = clock.now();
  try {
    state.updateInfo = offerFrom(await page.checkForUpdate());
  } catch {
    // A failed check is silent: the offer goes until a later check succeeds.
    state.updateLastCheckedAt = clock.now();
    state.updateInfo = null;
  }
  state.updateChecking = false;
  renderUpdateOverlay();
  if (onPinScreen(state) || offered === textOf(state.updateInfo?.version)) return;
  requestRedraw(REDRAW.WHEN_FREE);
}

export function renderUpdateBanner() {
  const info = state.updateInfo;
  if (!info || info.available !== true) return '';
  const notes = textOf(info.notes) || 'Можно скачать свежую сборку KORVANEL.';
  const install = state.updateInstalling
    ? '<button type="button" class="update-primary" id="update-open" disabled>Обновляю...</button>'
    : '<button type="button" class="update-primary" id="update-open">Обновить</button>';
  return `<section class="update-banner" role="status" aria-label="Доступна новая версия">` +
    `<div class="update-copy"><strong>Доступна новая версия ${escapeHtml(info.version)}</strong><span>${escapeHtml(notes)}</span></div>` +
    `<div class="update-actions"><button type="button" class="update-secondary" id="update-dismiss">Позже</button>${install}</div>` +
    `</section>`;
}

export function renderUpdateOverlay() {
  if (!roots.update) return;
  roots.update.innerHTML = renderUpdateBanner();
  bindUpdateBannerEvents();
}

async function installOffered() {
  const info = state.updateInfo;
  if (!info?.url || state.updateInstalling) return;
  state.updateInstalling = true;
  render();
  try {
    await korvanel().installUpdate(info.url, info.version);
  } catch (error) {
    state.updateInstalling = false;
    render();
    toast(failureMessage(error, INSTALL_FAILED));
  }
}

export function bindUpdateBannerEvents() {
  const root = roots.update;
  if (!root?.querySelector) return;
  root.querySelector('#update-open')?.addEventListener('click', installOffered);
  root.querySelector('#update-dismiss')?.addEventListener('click', () => {
    state.updateDismissedVersion = textOf(state.updateInfo?.version);
    state.updateInfo = null;
    renderUpdateOverlay();
  });
}
