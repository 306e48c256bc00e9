// Temporary stand-in for the workspace's escape helpers until they land.
export function escapeHtml(value) {
  if (value === null || value === undefined || value === false || value === 0 || value === '') return '';
  return String(value).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;').replace(/'/g, '&#039;');
}
export function escapeAttr(value) {
  return escapeHtml(value).replace(/\n/g, ' ');
}
export function escapeText(value, attribute = false) {
  return attribute ? escapeAttr(value) : escapeHtml(value);
}
