// The sidebar (placeholder until the categories land): brand, the two filters, and the account footer.
// Renders from `state` into "sidebar" and wires its own listeners; redraws go through render.js.
import { state, isSignedIn } from '../state.js';
import { byId } from '../dom.js';
import { viewLifetime } from '../view.js';
import { escapeHtml } from '../helpers/escape.js';
import { accountAvatar } from '../helpers/avatar.js';
import { icon } from '../helpers/icons.js';
import { render } from '../render.js';

const nextSignal = viewLifetime();

export const brandHTML = (extra = '') =>
  `<div class="brand${extra}"><span class="brand-mark"><img src="./assets/korvanel.svg" alt=""></span><span class="brand-text"><strong>KORVANEL</strong></span></div>`;

function footerHTML() {
  const store = state.store || {};
  if (!isSignedIn(store)) {
    return `<div class="sidebar-footer compact"><div class="footer-actions"><button type="button" class="google-button" id="sidebar-sign-in"><span>Войти через Google</span></button></div></div>`;
  }
  const user = store.auth?.user || {};
  const offline = state.offline ? ' <span class="offline-label">Нет сети</span>' : '';
  return `<div class="sidebar-footer compact"><div class="account-mini">${accountAvatar(user)}<div class="account-meta"><strong>${escapeHtml(user.name || user.email || '')}${offline}</strong><span>${escapeHtml(user.email || '')}</span></div></div></div>`;
}

function navItem(filter, label, iconName) {
  const active = state.filter === filter ? ' active' : '';
  return `<button type="button" class="nav-item${active}" data-filter="${filter}"><span class="swatch">${icon(iconName)}</span><span class="nav-text">${escapeHtml(label)}</span><span class="count"></span></button>`;
}

export function renderSidebar() {
  const signal = nextSignal();
  const root = byId('sidebar');
  if (!root) return;
  root.innerHTML = `${brandHTML()}<nav class="nav-section">${navItem('all', 'Все заметки', 'stack')}${navItem('archive', 'Архив', 'archive')}</nav>${footerHTML()}`;
  root.addEventListener('click', (event) => {
    const item = event.target.closest('[data-filter]');
    if (item) {
      state.filter = item.dataset.filter;
      render();
    } else if (event.target.closest('#sidebar-sign-in')) {
      state.authChoiceOpen = true;
      render();
    }
  }, { signal });
}
