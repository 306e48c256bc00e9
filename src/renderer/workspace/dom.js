// The page's fixed roots and small focus queries, looked up in one place.
export const roots = { app: null, update: null };

export function setupRoots(doc = document) {
  roots.app = doc.getElementById('app');
  roots.update = doc.createElement('div');
  roots.update.id = 'update-root';
  doc.body.appendChild(roots.update);
}

// The element the focus lies in, or null.
export const focused = () => (typeof document === 'undefined' ? null : document.activeElement);

// Whether the focus lies inside an element matching `selector`.
export function focusInside(selector) {
  const active = focused();
  return Boolean(active && active !== document.body && active.closest?.(selector));
}

export const byId = (id) => document.getElementById(id);
