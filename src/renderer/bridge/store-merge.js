// Two documents that grew apart: the host kept a stored file aside because it did not open at a start (its key was
// not at hand, say a locked keyring), the page began afresh, and later that file opened again. Neither document may
// win whole, as each holds notes the other lacks: the notes of both come together, each as its later change left
// it, and everything else comes from the document that was saved more often (the one the user worked in longer).

import { SAVE_COUNTER_FIELD } from './constants.js';
import { normalizePendingNoteIds, normalizeSettingsPending, normalizeSpaceDeletedAt } from './model.js';
import { hasOwn, setEntry, timeValue } from './values.js';

function firstById(list) {
  const found = new Map();
  for (const item of list) if (!found.has(item.id)) found.set(item.id, item);
  return found;
}

// `current` and `kept` are normalised documents; the answer is a new document, to be normalised by the caller.
export function mergeKeptDocument(current, kept) {
  const [base, other] = kept[SAVE_COUNTER_FIELD] > current[SAVE_COUNTER_FIELD] ? [kept, current] : [current, kept];
  const otherNotes = firstById(other.notes);
  const baseNotes = firstById(base.notes);
  const later = (mine, theirs) => (theirs && timeValue(theirs.updatedAt) > timeValue(mine.updatedAt) ? theirs : mine);
  const notes = base.notes.map((note) => (baseNotes.get(note.id) === note ? later(note, otherNotes.get(note.id)) : note));
  for (const note of other.notes) if (!baseNotes.has(note.id)) notes.push(note);

  // A note waiting to be pushed in either document still waits: pushing one twice costs a request, dropping one a
  // change.
  const pending = normalizePendingNoteIds(base.notePendingSync);
  for (const id of Object.keys(normalizePendingNoteIds(other.notePendingSync))) setEntry(pending, id, true);

  // Categories of both, so that no note loses its category; one deleted in either stays deleted.
  const deletedAt = normalizeSpaceDeletedAt(base.spaceDeletedAt);
  const otherDeletedAt = normalizeSpaceDeletedAt(other.spaceDeletedAt);
  for (const id of Object.keys(otherDeletedAt)) if (!hasOwn(deletedAt, id)) setEntry(deletedAt, id, otherDeletedAt[id]);
  const spaceIds = new Set(base.spaces.map((space) => space.id));
  const addedSpaces = other.spaces.filter((space) => !spaceIds.has(space.id) && !hasOwn(deletedAt, space.id));

  const merged = Object.assign({}, base, {
    notes,
    notePendingSync: pending,
    spaceDeletedAt: deletedAt,
    spaces: base.spaces.concat(addedSpaces),
  });
  if (addedSpaces.length > 0) {
    // The service learns of the categories it may not know with the next settings push.
    merged.settingsDirty = true;
    merged.settingsPending = Object.assign(normalizeSettingsPending(base.settingsPending), { spaces: true });
  }
  merged[SAVE_COUNTER_FIELD] = Math.max(current[SAVE_COUNTER_FIELD], kept[SAVE_COUNTER_FIELD]);
  return merged;
}
