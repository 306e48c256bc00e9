// Which notes the list shows and in which order, and which note the editor shows.
import { isInArchive } from './archive.js';
import { dateBounds, dayInBounds, noteDayStart } from './dates.js';
import { normalizeSearchText } from '../../body/index.js';
import { firstImageId, noteDerived, noteMatchesQuery, noteTagSet, pruneDerived, searchQuery } from './notes.js';
import { normalizeTag } from './tags.js';
import { noteHasReminder } from './tasks.js';
import { sameItems, sameValue } from '../helpers/same.js';

const FILTER_ALL = 'all';
const FILTER_ARCHIVE = 'archive';

export const aiResultInForce = (view) => view.aiSearchActive === true && view.aiSearchQuery === String(view.query ?? '').trim();

// The categories a stream shows: a top-level category with its subcategories, a subcategory alone.
export function streamSpaceIds(spaces, filter) {
  const list = Array.isArray(spaces) ? spaces : [];
  const space = list.find((item) => item.id === filter);
  const ids = new Set([filter]);
  if (space && !space.parentId) for (const item of list) if (item.parentId === filter) ids.add(item.id);
  return ids;
}

export function spaceNames(spaces) {
  const names = new Map();
  for (const space of Array.isArray(spaces) ? spaces : []) names.set(space.id, space.name ?? '');
  return names;
}

// Pinned notes first, then the later creation time; equal notes keep the store's order (a stable sort).
export function noteListSort(a, b) {
  const pinned = (b.pinned === true) - (a.pinned === true);
  if (pinned !== 0) return pinned;
  return noteDerived(b).sortTime - noteDerived(a).sortTime;
}

// The same order as noteListSort, with each note's key read once rather than at every comparison.
function sortForList(notes) {
  const keyed = notes.map((note, index) => ({ note, pinned: note.pinned === true ? 1 : 0, time: noteDerived(note).sortTime, index }));
  keyed.sort((a, b) => b.pinned - a.pinned || b.time - a.time || a.index - b.index);
  for (let i = 0; i < keyed.length; i += 1) notes[i] = keyed[i].note;
}

// Every note of the store in list order, computed once per change of the notes: a listing keeps the notes that
// pass in this order, which is the order sorting them would give (the sort is stable and its last key is the
// store's order). A note replaced by its edit keeps its place when it keeps its pin and its time.
let ordering = null;

function keepsPlace(before, after) {
  return before.id === after.id && (before.pinned === true) === (after.pinned === true) &&
    noteDerived(before).sortTime === noteDerived(after).sortTime;
}

function replacedInPlace(before, after) {
  if (before.length !== after.length) return null;
  const replaced = new Map();
  for (let index = 0; index < after.length; index += 1) {
    if (before[index] === after[index]) continue;
    if (!keepsPlace(before[index], after[index])) return null;
    replaced.set(before[index], after[index]);
  }
  return replaced;
}

function notesInListOrder(notes) {
  if (ordering && sameItems(ordering.notes, notes)) {
    ordering.notes = notes;
    return ordering.ordered;
  }
  const replaced = ordering ? replacedInPlace(ordering.notes, notes) : null;
  let ordered;
  if (replaced) {
    ordered = ordering.ordered.map((note) => replaced.get(note) ?? note);
  } else {
    ordered = notes.slice();
    sortForList(ordered);
  }
  ordering = { notes, ordered };
  return ordered;
}

export function matchesSmartFilters(note, smartFilters = {}, now = Date.now()) {
  if (smartFilters.important && note.important !== true) return false;
  if (smartFilters.images && firstImageId(note) === '') return false;
  if (smartFilters.reminders && !noteHasReminder(note, now)) return false;
  return true;
}

const listingQuery = (view) => normalizeSearchText(String(view.query ?? '').trim());

// `within`: a listing known to hold every note this one holds, in list order (else every note of the store).
function computeListing(view, now, within = null) {
  const store = view.store ?? {};
  const notes = Array.isArray(store.notes) ? store.notes : [];
  const filter = view.filter || FILTER_ALL;
  const inArchiveStream = filter === FILTER_ARCHIVE;
  const aiInForce = aiResultInForce(view);
  const query = listingQuery(view);
  const tag = normalizeTag(view.selectedTag);
  const bounds = dateBounds(view.dateFrom, view.dateTo);
  const bounded = bounds[0] !== null || bounds[1] !== null;
  const names = spaceNames(store.spaces);
  const inStream = filter === FILTER_ALL || inArchiveStream ? null : streamSpaceIds(store.spaces, filter);
  const smart = view.smartFilters ?? {};
  const sought = query === '' ? null : searchQuery(query);

  const listed = [];
  for (const note of within ?? notesInListOrder(notes)) {
    if (isInArchive(note) !== inArchiveStream) continue;
    if (aiInForce ? inArchiveStream : inStream !== null && !inStream.has(note.spaceId)) continue;
    if (aiInForce) {
      if (bounded && !dayInBounds(noteDayStart(note, now), bounds)) continue;
    } else if (query !== '' || bounded) {
      if (sought !== null && !noteMatchesQuery(note, names.get(note.spaceId) ?? '', sought)) continue;
      if (bounded && !dayInBounds(noteDayStart(note, now), bounds)) continue;
    }
    if (tag !== '' && !noteTagSet(note).has(tag) && !(note.tags ?? []).some((item) => normalizeTag(item) === tag)) continue;
    if (!matchesSmartFilters(note, smart, now)) continue;
    listed.push(note);
  }
  pruneDerived(notes);
  if (!aiInForce) return listed;
  const rank = new Map();
  (view.aiSearchResults ?? []).forEach((result, index) => {
    if (!rank.has(result?.id)) rank.set(result?.id, index);
  });
  return listed.filter((note) => rank.has(note.id)).sort((a, b) => rank.get(a.id) - rank.get(b.id));
}

// One listing per change of its inputs: the list, the editor and the rest of a render share it.
let memo = null;

// Everything a listing depends on but the store and the query.
function listingKey(view, now) {
  const smart = view.smartFilters ?? {};
  return [
    view.filter, view.dateFrom, view.dateTo, view.selectedTag,
    smart.important, smart.images, smart.reminders, view.aiSearchActive, view.aiSearchQuery,
    // Reminders and notes without times depend on the clock: a listing holds for the minute.
    Math.floor(now / 60000),
  ].join('\u0001');
}

export function filteredNotes(view, now = Date.now()) {
  const store = view.store ?? {};
  const key = listingKey(view, now);
  const results = view.aiSearchActive ? view.aiSearchResults : null;
  const generated = aiResultInForce(view);
  const same = memo && memo.results === results && memo.key === key && sameItems(memo.notes, store.notes) && sameValue(memo.spaces, store.spaces);
  if (same && memo.rawQuery === view.query) {
    memo.notes = store.notes;
    memo.spaces = store.spaces;
    return memo.listed;
  }
  // A query that holds the last one (the user typed on) can only narrow its listing: only those notes are
  // looked at again.
  const query = listingQuery(view);
  const narrows = same && !generated && !memo.generated && query.includes(memo.query);
  const listed = computeListing(view, now, narrows ? memo.listed : null);
  memo = { notes: store.notes, spaces: store.spaces, results, key, rawQuery: view.query, query, generated, listed, byId: null };
  return listed;
}

// The listed notes by id, built at most once per listing.
export function listedById(view, now = Date.now()) {
  const listed = filteredNotes(view, now);
  if (!memo.byId) memo.byId = new Map(listed.map((note) => [note.id, note]));
  return memo.byId;
}

// The store's selected note while it is listed, else the first listed note, else none.
export function selectedNote(view, now = Date.now()) {
  const listed = filteredNotes(view, now);
  const id = view.store?.selectedNoteId;
  return (id && listedById(view, now).get(id)) || listed[0] || null;
}

// Forget the listing: for callers that change note objects in place (the title draft while typing).
export function invalidateListing() {
  memo = null;
  ordering = null;
}
