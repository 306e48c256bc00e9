// Escaping for every text a template puts into HTML.

// Empty only for nothing, false or an empty text: a count or a figure of 0 still shows as "0".
export function escapeHtml(value) {
  if (value === null || value === undefined || value === false) return '';
  return String(value)
    .replace(/&/g, '&amp;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;')
    .replace(/'/g, '&#039;');
}

export const escapeAttr = (value) => escapeHtml(value).replace(/\n/g, ' ');
