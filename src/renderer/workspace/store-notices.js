// Lasting notices about the durable copy of the notes, in a root of their own beside the app root, so that no redraw
// of the workspace wipes them: that notes are not being saved (until a write succeeds again), and, once, that the
// stored notes could not be read and where their file was kept.
import { korvanel } from './page.js';

export const NOT_SAVED_PREFIX = 'Заметки не сохраняются: ';
export const UNREADABLE_TEXT = 'Сохранённые заметки не удалось прочитать. Копия файла сохранена: ';
export const UNREADABLE_PREVIOUS_TEXT =
  'Сохранённые заметки не удалось прочитать, открыта предыдущая сохранённая копия. Повреждённый файл сохранён: ';
export const CLOSE_LABEL = 'Понятно';

export function installStoreNotices(doc = document) {
  const page = korvanel();
  if (!page || typeof page.onStoreHealth !== 'function') return;
  const root = doc.createElement('div');
  root.id = 'store-notices';
  root.className = 'store-notices';
  doc.body.appendChild(root);
  const failing = doc.createElement('p');
  failing.className = 'store-notice';
  failing.setAttribute('role', 'alert');
  failing.hidden = true;
  root.appendChild(failing);
  let shownCopy = null;
  page.onStoreHealth((health) => {
    failing.hidden = health.saving;
    failing.textContent = health.saving ? '' : NOT_SAVED_PREFIX + health.reason;
    // Told once: closed, it stays closed for the page's life.
    if (health.unreadable && shownCopy === null) {
      shownCopy = health.unreadable.copy;
      root.appendChild(unreadableNotice(doc, (health.unreadable.previous ? UNREADABLE_PREVIOUS_TEXT : UNREADABLE_TEXT) + shownCopy));
    }
  });
}

function unreadableNotice(doc, message) {
  const notice = doc.createElement('div');
  notice.className = 'store-notice store-notice-unreadable';
  notice.setAttribute('role', 'alert');
  const text = doc.createElement('span');
  text.textContent = message;
  const close = doc.createElement('button');
  close.type = 'button';
  close.className = 'store-notice-close';
  close.textContent = CLOSE_LABEL;
  close.addEventListener('click', () => notice.remove());
  notice.append(text, close);
  return notice;
}
