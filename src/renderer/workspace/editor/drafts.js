// Typed changes that the store does not hold yet, by note: the rows and a rebuilt editor show them, so a
// redraw between a keystroke and its save never shows (or saves) an older text. A draft goes once the
// save that carried its last change has come back.

const drafts = new Map();
let version = 0;

// Lays `patch` over the note's draft; answers the draft's version.
export function setDraft(noteId, patch) {
  version += 1;
  const draft = drafts.get(noteId);
  drafts.set(noteId, { patch: { ...(draft?.patch ?? {}), ...patch }, version });
  return version;
}

export const draftOf = (noteId) => drafts.get(noteId)?.patch ?? null;

// The note as the user sees it: the stored note with its unsaved draft laid over it.
export function withDraft(note) {
  const patch = note ? draftOf(note.id) : null;
  return patch ? { ...note, ...patch } : note;
}

// Called when the save that carried the draft up to `savedVersion` is stored.
export function settleDraft(noteId, savedVersion) {
  const draft = drafts.get(noteId);
  if (draft && draft.version <= savedVersion) drafts.delete(noteId);
}

export function clearDrafts() {
  drafts.clear();
}
