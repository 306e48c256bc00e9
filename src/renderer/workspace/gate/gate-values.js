// What the PIN and sign-in forms accept, and the warning that guards a wipe of notes the service has not got yet.

export const PIN_LENGTH = 4;
export const EMAIL_CODE_LENGTH = 6;

const digitsOf = (text, length) => String(text ?? '').replace(/[^0-9]/g, '').slice(0, length);

export const pinDigits = (text) => digitsOf(text, PIN_LENGTH);
export const codeDigits = (text) => digitsOf(text, EMAIL_CODE_LENGTH);
export const isCompletePin = (text) => typeof text === 'string' && /^[0-9]{4}$/.test(text);

// Notes marked for the next push (the document's map of note id to true) that still exist in the document.
export function pendingNoteCount(store) {
  const marks = store?.notePendingSync;
  if (!marks || typeof marks !== 'object') return 0;
  const notes = Array.isArray(store?.notes) ? store.notes : [];
  return notes.filter((note) => note && Object.hasOwn(marks, note.id) && marks[note.id] === true).length;
}

function notesWord(count) {
  const tens = count % 100;
  const ones = count % 10;
  if (tens >= 11 && tens <= 14) return 'заметок';
  if (ones === 1) return 'заметка';
  if (ones >= 2 && ones <= 4) return 'заметки';
  return 'заметок';
}

// Appended to the sign-out and reset confirmations, so nothing unsynced is deleted without the user knowing.
export function unsyncedWarning(count) {
  if (!(count > 0)) return '';
  return `Ещё не отправлены в облако: ${count} ${notesWord(count)}. Они будут удалены без возможности восстановления.`;
}

// Only a signed-in account (its store holds an access token) has a cloud its notes wait for; without one, every
// note counts as pending, and the sentence would speak of a cloud the user never had.
export function withUnsyncedWarning(message, store) {
  if (!store?.auth?.accessToken) return message;
  const warning = unsyncedWarning(pendingNoteCount(store));
  return warning ? `${message} ${warning}` : message;
}
