// The transient message in the bottom-right corner. Each message gets its full time: a new one restarts the timer.
import { TOAST_MS } from '../constants.js';
import { clock } from '../clock.js';

let hideTimer = null;

export function toast(message) {
  const element = document.getElementById('toast');
  if (!element) return;
  element.textContent = String(message ?? '');
  element.classList.add('visible');
  clock.clearTimeout(hideTimer);
  hideTimer = clock.setTimeout(() => {
    hideTimer = null;
    element.classList.remove('visible');
  }, TOAST_MS);
}

export const toastHTML = () => '<div class="toast" id="toast" role="status" aria-live="polite"></div>';
