// The transient message in the bottom-right corner. Each message gets its full time: a new one restarts the timer.
// The message outlives redraws: a store change that rebuilds the screen right after an operation's toast (a sign-in's
// sync, the other window's save) must not wipe it before the user could read it.
import { TOAST_MS } from '../constants.js';
import { clock } from '../clock.js';
import { escapeHtml } from './escape.js';

let hideTimer = null;
let shown = '';

export function toast(message) {
  shown = String(message ?? '');
  const element = document.getElementById('toast');
  if (element) {
    element.textContent = shown;
    element.classList.add('visible');
  }
  clock.clearTimeout(hideTimer);
  hideTimer = clock.setTimeout(() => {
    hideTimer = null;
    shown = '';
    document.getElementById('toast')?.classList.remove('visible');
  }, TOAST_MS);
}

export const toastHTML = () =>
  `<div class="toast${shown ? ' visible' : ''}" id="toast" role="status" aria-live="polite">${escapeHtml(shown)}</div>`;
