// Small note helpers shared by the list rows, the editor and the reminders panel, and each note's derived
// texts. The listing needs only a note's sort time for every note; the rest is made when first asked for and
// kept while the note is unchanged: a row's preview for the rows drawn, cut to what a row shows, and the search
// form at the first search. The search form holds a normalised copy of the body only for a body that search
// cannot read as it stands (see body/search-match.js): most bodies are searched in place.
import {
  NO_UNITS, addUnitBits, bodyPreview, holdsUnitBits, imageIdsFromBody, isUnitWiseForm, isValidImageId, normalizeSearchText,
  unitWiseFinder,
} from '../../body/index.js';
import { visibleTags } from './tags.js';

const IMAGE_MARKER_START = '![](korvanel-image:';
const UNTITLED = 'Без названия';
const IMAGE_TITLE = 'Изображение';
// A row shows two lines of the preview and its title line: the text beyond what any width of the list can show
// is left out, so a long note's row costs, and keeps, what a short one's does.
const ROW_PREVIEW_CHARS = 400;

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

// The note's entry: its sources (to tell a change), its sort time; the other parts are filled when asked for.
export function noteDerived(note) {
  const known = byObject.get(note);
  if (known && sameSource(known, note)) return known;
  const previous = byId.get(note.id);
  if (previous && sameSource(previous, note)) {
    previous.tagsRef = note.tags;
    byObject.set(note, previous);
    return previous;
  }
  const entry = {
    title: note.title,
    body: note.body,
    tagsKey: tagsKey(note),
    tagsRef: note.tags,
    createdAt: note.createdAt,
    updatedAt: note.updatedAt,
    sortTime: sortTime(note),
    tags: null,
    tagSet: null,
    rowPreview: null,
    search: null,
    spaceName: null,
    tail: '',
    units: NO_UNITS,
  };
  byObject.set(note, entry);
  byId.set(note.id, entry);
  return entry;
}

// The note's visible tags, and the same as a set for the tag filter.
export function noteTags(note) {
  const entry = noteDerived(note);
  if (entry.tags === null) entry.tags = visibleTags(note);
  return entry.tags;
}

export function noteTagSet(note) {
  const entry = noteDerived(note);
  if (entry.tagSet === null) entry.tagSet = new Set(noteTags(note));
  return entry.tagSet;
}

// A text of its own: a cut of a long one would otherwise keep the whole of it alive.
const ownCopy = (text) => text.split('').join('');

// The start of the note's preview, as much as a row shows (its text and, from its first line, its title).
export function noteRowPreview(note) {
  const entry = noteDerived(note);
  if (entry.rowPreview === null) {
    const preview = bodyPreview(note.body);
    entry.rowPreview = preview.length > ROW_PREVIEW_CHARS ? ownCopy(preview.slice(0, ROW_PREVIEW_CHARS)) : preview;
  }
  return entry.rowPreview;
}

// The note's search text, normalised as one text of its title, a blank, its preview, a blank and its tags (the
// category's name follows at search time), held in parts: `head` (the title and its blank) and `tail` (the blank
// and the tags) normalised, with the preview between them left in the body itself (`inBody`) when the body is its
// own preview and the whole normalises unit by unit; otherwise `head` holds the whole and `tail` is empty.
function searchForm(note, entry) {
  if (entry.search) return entry.search;
  const head = `${note.title ?? ''} `;
  const tail = ` ${(note.tags ?? []).join(' ')}`;
  const preview = bodyPreview(note.body);
  const whole = `${head}${preview}${tail}`;
  const form = normalizeSearchText(whole);
  if (preview === note.body && isUnitWiseForm(whole, form, normalizeSearchText)) {
    const headForm = normalizeSearchText(head);
    const tailForm = normalizeSearchText(tail);
    if (form.startsWith(headForm) && form.endsWith(tailForm) && headForm.length + preview.length + tailForm.length === form.length) {
      const units = addUnitBits(addUnitBits(NO_UNITS, `${headForm}${tailForm}`), note.body, { unitWise: true, normalize: normalizeSearchText });
      entry.search = { head: headForm, inBody: true, tail: tailForm, units };
      return entry.search;
    }
  }
  entry.search = { head: form, inBody: false, tail: '', units: addUnitBits(NO_UNITS, form) };
  return entry.search;
}

// What a listing looks for: the normalised query, its units, and its finder for bodies searched in place.
export function searchQuery(query) {
  return { text: query, units: addUnitBits(NO_UNITS, query), find: unitWiseFinder(query, normalizeSearchText), positions: new Map() };
}

// Where in the query `unit` stands, with the query cut there (`through` it, and `from` it on), once per query and unit.
function positionsIn(query, unit) {
  let found = query.positions.get(unit);
  if (!found) {
    found = [];
    const { text } = query;
    for (let at = text.indexOf(unit); at >= 0; at = text.indexOf(unit, at + 1)) {
      found.push({ at, through: text.slice(0, at + 1), after: text.slice(at + 1), before: text.slice(0, at), from: text.slice(at) });
    }
    query.positions.set(unit, found);
  }
  return found;
}

// Whether the query occurs in the joined parts head, body (normalised unit by unit, or none) and tail: in one of
// them, or across a join. A match across the join after the head holds the head's last unit: only where the query
// has that unit is the query's start compared with the head's end and its rest with the body's start; likewise
// before the tail.
function partsHold(query, head, body, tail) {
  const { text, find } = query;
  if ((body !== null && find.in(body)) || head.includes(text) || tail.includes(text)) return true;
  if (text.length === 1) return false;
  if (body === null || body.length < text.length) {
    const reach = text.length - 1;
    return `${head.slice(-reach)}${body === null ? '' : find.image(body)}${tail.slice(0, reach)}`.includes(text);
  }
  for (const { at, through, after } of positionsIn(query, head[head.length - 1])) {
    if (after !== '' && head.endsWith(through) && find.image(body.slice(0, after.length)) === after) return true;
  }
  for (const { at, before, from } of positionsIn(query, tail[0])) {
    if (at > 0 && tail.startsWith(from) && find.image(body.slice(body.length - at)) === before) return true;
  }
  return false;
}

// Whether the note's search text, with its category's name `spaceName`, holds the query (from searchQuery).
export function noteMatchesQuery(note, spaceName, query) {
  const entry = noteDerived(note);
  const form = searchForm(note, entry);
  if (entry.spaceName !== spaceName) {
    entry.spaceName = spaceName;
    entry.tail = `${form.tail} ${normalizeSearchText(spaceName)}`;
    entry.units = addUnitBits(form.units, entry.tail);
  }
  if (!holdsUnitBits(entry.units, query.units)) return false;
  return partsHold(query, form.head, form.inBody ? note.body : null, entry.tail);
}

// Search forms made ahead of the first search, a few notes at a time: true once every note has one.
export function prepareSearchForms(notes, until) {
  for (const note of notes) {
    const entry = noteDerived(note);
    if (entry.search) continue;
    searchForm(note, entry);
    if (until()) return false;
  }
  return true;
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

export function noteListTitle(note, preview = bodyPreview(note?.body)) {
  const title = String(note?.title ?? '').trim();
  if (title.startsWith(IMAGE_MARKER_START)) return IMAGE_TITLE;
  if (title !== '') return title;
  if (preview === '' && firstImageId(note) !== '') return IMAGE_TITLE;
  const line = preview.split('\n').find((text) => text.trim() !== '');
  return line ? line.trim() : UNTITLED;
}
