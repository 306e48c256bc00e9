// The sign-in choice screen (frame and the local choice only, until the sign-in forms land).
import { state } from '../state.js';
import { escapeHtml } from '../helpers/escape.js';
import { googleIcon, icon } from '../helpers/icons.js';
import { korvanel, adoptStore } from '../page.js';
import { byId } from '../dom.js';
import { render } from '../render.js';
import { lockFrameHTML } from './pin.js';

export function renderAuthChoiceScreen() {
  const message = state.authChoiceMessage || state.authError;
  const help = message ? `<p class="setting-help${state.authError ? ' error' : ''}">${escapeHtml(message)}</p>` : '';
  return lockFrameHTML(
    '<div class="lock-copy"><h1>Вход в KORVANEL</h1><p>Войдите через Google, получите код на почту или продолжайте локально только на этом компьютере.</p></div>' +
      `<button type="button" id="auth-choice-google" class="google-button auth-choice-primary">${googleIcon()}<span>${state.authBusy ? 'Открываю Google...' : 'Войти через Google'}</span></button>` +
      `<button type="button" id="auth-choice-email" class="google-button auth-choice-secondary">${icon('mail')}<span>Войти по почте</span></button>` +
      '<button type="button" id="auth-choice-local" class="small-button auth-local-button">Писать локально</button>' +
      help,
    { screenClass: ' auth-choice-screen', panelClass: ' auth-choice-panel' },
  );
}

export function bindAuthChoiceEvents({ signal } = {}) {
  byId('auth-choice-local')?.addEventListener('click', async () => {
    adoptStore(state, await korvanel().setAuthChoiceCompleted(true));
    state.authChoiceOpen = false;
    state.authChoiceMessage = '';
    state.authError = '';
    state.authEmailOpen = false;
    render();
  }, { signal });
}
