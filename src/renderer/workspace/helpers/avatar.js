// The account's avatar: its picture when the sign-in gave one, its initial otherwise and when the picture fails.
import { escapeAttr, escapeHtml } from './escape.js';

const text = (value) => (typeof value === 'string' ? value.trim() : '');

export function accountInitial(user) {
  const source = text(user?.name) || text(user?.email) || 'G';
  return [...source][0].toUpperCase();
}

export function accountAvatar(user) {
  const address = ['avatar_url', 'photo_url', 'picture'].map((key) => text(user?.[key])).find(Boolean);
  const initial = `<span>${escapeHtml(accountInitial(user))}</span>`;
  if (!address) return `<div class="account-avatar">${initial}</div>`;
  return `<div class="account-avatar image" data-account-avatar>${initial}<img data-account-avatar-img src="${escapeAttr(address)}" alt="" referrerpolicy="no-referrer" loading="lazy"></div>`;
}

// Installed once: a failed avatar picture shows the initial instead.
export function installAvatarFallback(doc = document) {
  doc.addEventListener('error', (event) => {
    const image = event.target;
    if (image instanceof Element && image.matches('[data-account-avatar-img]')) {
      image.closest('[data-account-avatar]')?.classList.add('avatar-broken');
    }
  }, true);
}
