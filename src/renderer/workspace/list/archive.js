// The archive: which notes it holds, when they expire, and what their rows say about it.

export const archiveRetentionDays = 7;

const DAY_MS = 24 * 60 * 60 * 1000;
const HOUR_MS = 60 * 60 * 1000;
const RETENTION_MS = archiveRetentionDays * DAY_MS;

export function isInArchive(note) {
  return note?.archived === true || Boolean(note?.deletedAt);
}

export function isExpiredDeletedNote(note, now = Date.now()) {
  if (!note?.deletedAt) return false;
  const deleted = Date.parse(note.deletedAt);
  return Number.isFinite(deleted) && now - deleted > RETENTION_MS;
}

// The archive less the notes whose retention has run out (those go at the next clearing anyway).
export function archivedNotes(notes, now = Date.now()) {
  return notes.filter((note) => isInArchive(note) && !isExpiredDeletedNote(note, now));
}

export function archiveExpiryText(note, now = Date.now()) {
  const from = note?.deletedAt || note?.updatedAt || null;
  const start = from === null ? now : Date.parse(from);
  if (!Number.isFinite(start)) return `Удалится через ${archiveRetentionDays} дн.`;
  const left = start + RETENTION_MS - now;
  if (left <= 0) return 'Удалится при очистке';
  const days = Math.ceil(left / DAY_MS);
  if (days > 1) return `Удалится через ${days} д.`;
  return `Удалится через ${Math.max(1, Math.ceil(left / HOUR_MS))} ч.`;
}
