// Small note helpers shared by the list rows, the editor and the reminders panel, and each note's derived
// texts (preview, search text, sort time), computed once per change of the note rather than once per listing.
import { bodyPreview, imageIdsFromBody, isValidImageId, normalizeSearchText } from '../../body/index.js';
import { visibleTags } from './tags.js';

const IMAGE_MARKER_START = '![](korvanel-image:';
const UNTITLED = 'Без названия';
const IMAGE_TITLE = 'Изображение';

// Derived texts by note object, and by id for stores whose note objects are rebuilt on every read.
const byObject = new WeakMap();
const byId = new Map();

function tagsKey(note) {
  return Array.isArray(note.tags) ? note.tags.join('\u0000') : '';
}

function sortTime(note) {
  const text = note.createdAt || note.updatedAt || null;
  const time = text === null ? 0 : Date.parse(text);
  return Number.isFinite(time) ? time : 0;
}

function sameSource(entry, note) {
  return (
    entry.title === note.title &&
    entry.body === note.body &&
    (entry.tagsRef === note.tags || entry.tagsKey === tagsKey(note)) &&
    entry.createdAt === note.createdAt &&
    entry.updatedAt === note.updatedAt
  );
}

// { preview, tags, tagSet, sortTime } of a note, computed once per change of the note.
export function noteDerived(note) {
  const known = byObject.get(note);
  if (known && sameSource(known, note)) return known;
  const previous = byId.get(note.id);
  if (previous && sameSource(previous, note)) {
    previous.tagsRef = note.tags;
    byObject.set(note, previous);
    return previous;
  }
  const preview = bodyPreview(note.body);
  const tags = visibleTags(note);
  const entry = {
    title: note.title,
    body: note.body,
    tagsKey: tagsKey(note),
    tagsRef: note.tags,
    createdAt: note.createdAt,
    updatedAt: note.updatedAt,
    preview,
    tags,
    tagSet: new Set(tags),
    sortTime: sortTime(note),
    ownSearchText: normalizeSearchText(`${note.title ?? ''} ${preview} ${(note.tags ?? []).join(' ')}`),
    spaceName: null,
    searchText: '',
  };
  byObject.set(note, entry);
  byId.set(note.id, entry);
  return entry;
}

// The note's search text: title, preview, tags and its category's name; the name's part follows a rename.
export function noteSearchText(note, spaceName = '') {
  const entry = noteDerived(note);
  if (entry.spaceName !== spaceName) {
    entry.spaceName = spaceName;
    entry.searchText = `${entry.ownSearchText} ${normalizeSearchText(spaceName)}`;
  }
  return entry.searchText;
}

// Entries of notes that left the store go once the cache holds twice as many ids as the store has notes.
export function pruneDerived(notes) {
  if (byId.size <= 2 * notes.length + 64) return;
  const live = new Set(notes.map((note) => note.id));
  for (const id of byId.keys()) if (!live.has(id)) byId.delete(id);
}

export function firstImageId(note) {
  const fromBody = imageIdsFromBody(note?.body)[0];
  if (fromBody) return fromBody;
  const listed = (Array.isArray(note?.imageIds) ? note.imageIds : []).find(isValidImageId);
  return listed ?? '';
}

export function noteListTitle(note, preview = noteDerived(note).preview) {
  const title = String(note?.title ?? '').trim();
  if (title.startsWith(IMAGE_MARKER_START)) return IMAGE_TITLE;
  if (title !== '') return title;
  if (preview === '' && firstImageId(note) !== '') return IMAGE_TITLE;
  const line = preview.split('\n').find((text) => text.trim() !== '');
  return line ? line.trim() : UNTITLED;
}
