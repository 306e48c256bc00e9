// Tag forms shared by the list's tag row, the rows' meta line and the editor's tag bar.

const TAG_MAX_LENGTH = 32;
const HIDDEN_TAG = 'voice';

// One tag as the list and the editor compare it: "#Work Plan " and "work-plan" are the same tag.
export function normalizeTag(value) {
  return String(value ?? '')
    .trim()
    .replace(/^#+/u, '')
    .toLowerCase()
    .replace(/[^\p{L}\p{N}_-]+/gu, '-')
    .replace(/^-+|-+$/gu, '')
    .slice(0, TAG_MAX_LENGTH);
}

// The tags a note shows: normalised, non-empty, without the recorder's own "voice" tag, each once in order.
export function visibleTags(note) {
  const seen = new Set();
  for (const tag of Array.isArray(note?.tags) ? note.tags : []) {
    const form = normalizeTag(tag);
    if (form !== '' && form !== HIDDEN_TAG) seen.add(form);
  }
  return [...seen];
}

const TAG_COLLATOR = new Intl.Collator('ru');

// Every tag of the live notes, each once, in Russian alphabetical order; once per notes list.
const tagsByNotes = new WeakMap();

export function allTags(notes, isInArchive) {
  const known = tagsByNotes.get(notes);
  if (known) return known;
  const tags = collectTags(notes, isInArchive);
  tagsByNotes.set(notes, tags);
  return tags;
}

function collectTags(notes, isInArchive) {
  const seen = new Set();
  for (const note of notes) {
    if (isInArchive(note)) continue;
    for (const tag of Array.isArray(note.tags) ? note.tags : []) {
      const form = normalizeTag(tag);
      if (form !== '') seen.add(form);
    }
  }
  return [...seen].sort(TAG_COLLATOR.compare);
}
