// The list's search state as the list header uses it: the generated search bound to the page and the redraw,
// and the notes' search forms made ahead of the keys typed.
import { state } from '../state.js';
import { korvanel } from '../page.js';
import { render } from '../redraw.js';
import { clock } from '../clock.js';
import { prepareSearchForms } from './notes.js';
import { clearAISearch, closeSearchState as resetSearchState, runAISearch as runSearch, searchStateSet } from './ai-search.js';

// Clears the generated search's results without a redraw.
export const clearAiSearchState = () => clearAISearch(state, render, false);

// Leaves every search (keywords, dates, tag, chips and the generated one) without a redraw. Answers whether
// there was one to leave: the list header then shows it and wants a full redraw to show what filters the list.
export function closeSearchState() {
  const searched = searchStateSet(state);
  resetSearchState(state, render, false);
  return searched;
}

export const runAISearch = () => runSearch(state, korvanel(), render);

// Once the search field has the focus, while the page has nothing else to do, a few notes' search forms at a
// time, so the keys typed next find them made; a store replaced meanwhile is the one carried on with. Not at
// start-up: a page nobody searches in keeps no forms, and making them costs the page memory it keeps.
const AHEAD_SLICE_MS = 8;
const AHEAD_GAP_MS = 16;
let preparing = false;

export function prepareSearchAhead() {
  if (preparing) return;
  preparing = true;
  const step = () => {
    const notes = state.store?.notes;
    const until = clock.now() + AHEAD_SLICE_MS;
    if (Array.isArray(notes) && !prepareSearchForms(notes, () => clock.now() >= until)) clock.setTimeout(step, AHEAD_GAP_MS);
    else preparing = false;
  };
  clock.setTimeout(step, 0);
}
