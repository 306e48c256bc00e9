// The generated search over the listed notes, its local fallback, and resetting the search state.
import { isInArchive } from './archive.js';
import { dateBounds, dayInBounds, noteDayStart } from './dates.js';
import { bodyPreview, normalizeSearchText } from '../../body/index.js';
import { matchesSmartFilters, noteListSort, spaceNames, streamSpaceIds } from './listing.js';
import { noteTags } from './notes.js';
import { failureMessage } from '../helpers/failure.js';

export const AI_CANDIDATE_LIMIT = 80;
const FALLBACK_LIMIT = 12;
const FALLBACK_MIN_WORD = 3;
const FALLBACK_REASON_WORDS = 3;
const STOP_WORDS = new Set(['про', 'что', 'это', 'должно', 'быть', 'есть', 'где', 'найди', 'найти', 'заметка', 'заметки']);
const SMART_FLAGS = ['important', 'images', 'tasks', 'reminders', 'overdue'];

export const AI_TEXT = Object.freeze({
  noQuery: 'Напиши запрос для ИИ-поиска.',
  disabled: 'Включи ИИ в настройках.',
  failed: 'ИИ-поиск не сработал.',
  reason: 'Совпало по словам: ',
});

// The notes a generated search looks at: the stream, the dates and the chips narrow them, the query and the
// tag do not; the first 80 in list order.
export function aiSearchCandidates(view, now = Date.now()) {
  const store = view.store ?? {};
  if (view.filter === 'archive') return [];
  const inStream = !view.filter || view.filter === 'all' ? null : streamSpaceIds(store.spaces, view.filter);
  const bounds = dateBounds(view.dateFrom, view.dateTo);
  const names = spaceNames(store.spaces);
  const notes = (store.notes ?? []).filter(
    (note) =>
      !isInArchive(note) &&
      (inStream === null || inStream.has(note.spaceId)) &&
      dayInBounds(noteDayStart(note, now), bounds) &&
      matchesSmartFilters(note, view.smartFilters ?? {}, now),
  );
  return notes
    .sort(noteListSort)
    .slice(0, AI_CANDIDATE_LIMIT)
    .map((note) => {
      const spaceName = names.get(note.spaceId) ?? '';
      return {
        id: note.id,
        title: note.title ?? '',
        body: bodyPreview(note.body),
        spaceName,
        tags: noteTags(note),
        createdAt: note.createdAt || note.updatedAt || '',
      };
    });
}

function queryWords(query) {
  const words = [];
  for (const word of normalizeSearchText(query).split(/[^\p{L}\p{N}]+/u)) {
    const trimmed = word.trim();
    if ([...trimmed].length >= FALLBACK_MIN_WORD && !STOP_WORDS.has(trimmed) && !words.includes(trimmed)) words.push(trimmed);
  }
  return words;
}

// Keywords instead of meaning: candidates scored by how many query words their text holds.
export function localAISearchFallback(query, candidates) {
  const words = queryWords(query);
  if (words.length === 0) return [];
  const scored = [];
  for (const candidate of candidates) {
    const text = normalizeSearchText([candidate.title, candidate.body, candidate.spaceName, ...(candidate.tags ?? [])].join(' '));
    const matched = words.filter((word) => text.includes(word));
    if (matched.length > 0) scored.push({ candidate, matched });
  }
  scored.sort((a, b) => b.matched.length - a.matched.length);
  return scored.slice(0, FALLBACK_LIMIT).map(({ candidate, matched }) => ({
    id: candidate.id,
    reason: AI_TEXT.reason + matched.slice(0, FALLBACK_REASON_WORDS).join(', '),
  }));
}

export function aiReasonForNote(view, noteId) {
  return (view.aiSearchResults ?? []).find((result) => result?.id === noteId)?.reason ?? '';
}

// Every reset or new run takes a new turn, so a reply that comes back after it is dropped.
let searchTurn = 0;

export function clearAISearch(state, render, redraw = true) {
  searchTurn += 1;
  state.aiSearchActive = false;
  state.aiSearchLoading = false;
  state.aiSearchError = '';
  state.aiSearchQuery = '';
  state.aiSearchResults = [];
  if (redraw) render();
}

// Whether closing the search state would change what the list header and the list show.
export function searchStateSet(state) {
  const flags = state.smartFilters ?? {};
  return Boolean(
    state.query || state.dateFrom || state.dateTo || state.selectedTag || SMART_FLAGS.some((flag) => flags[flag]) ||
    state.aiSearchActive || state.aiSearchLoading || state.aiSearchError || state.aiSearchQuery ||
    (state.aiSearchResults ?? []).length > 0,
  );
}

export function closeSearchState(state, render, redraw = true) {
  state.query = '';
  state.dateFrom = '';
  state.dateTo = '';
  state.selectedTag = '';
  state.smartFilters = Object.fromEntries(SMART_FLAGS.map((flag) => [flag, false]));
  clearAISearch(state, render, false);
  if (redraw) render();
}

function failWith(state, render, message) {
  state.aiSearchActive = false;
  state.aiSearchLoading = false;
  state.aiSearchError = message;
  render();
}

// `page` is the page interface; `render` the full redraw. Resolves when the run is drawn or dropped.
export async function runAISearch(state, page, render, now = () => Date.now()) {
  const query = String(state.query ?? '').trim();
  if (query === '') return failWith(state, render, AI_TEXT.noQuery);
  if (state.store?.aiEnabled !== true) return failWith(state, render, AI_TEXT.disabled);
  const candidates = aiSearchCandidates(state, now());
  searchTurn += 1;
  const turn = searchTurn;
  state.aiSearchLoading = true;
  state.aiSearchActive = false;
  state.aiSearchError = '';
  render();
  // A reply for a query the user has since changed, or after a reset, must not replace what is shown.
  const stale = () => turn !== searchTurn || String(state.query ?? '').trim() !== query;
  let reply;
  try {
    reply = await page.aiSearch({ query, notes: candidates });
  } catch (error) {
    if (stale()) return undefined;
    return failWith(state, render, failureMessage(error, AI_TEXT.failed));
  }
  if (stale()) return undefined;
  const results = Array.isArray(reply?.results) && reply.results.length > 0 ? reply.results : localAISearchFallback(query, candidates);
  state.aiSearchResults = results;
  state.aiSearchQuery = query;
  state.aiSearchActive = true;
  state.aiSearchLoading = false;
  render();
  return undefined;
}
