// The list's search state as the list header uses it: the generated search bound to the page and the redraw,
// and the notes' search forms made ahead of the first search.
import { state } from '../state.js';
import { korvanel } from '../page.js';
import { render } from '../redraw.js';
import { clock } from '../clock.js';
import { prepareSearchForms } from './notes.js';
import { clearAISearch, closeSearchState as resetSearchState, runAISearch as runSearch } from './ai-search.js';

// Clears the generated search's results without a redraw.
export const clearAiSearchState = () => clearAISearch(state, render, false);

// Leaves every search (keywords, dates, tag, chips and the generated one) without a redraw.
export const closeSearchState = () => resetSearchState(state, render, false);

export const runAISearch = () => runSearch(state, korvanel(), render);

// After the first screen, while the page has nothing else to do, a few notes' search forms at a time, so the first
// key typed into the search field finds them made; a store replaced meanwhile is the one carried on with.
const AHEAD_DELAY_MS = 1500;
const AHEAD_SLICE_MS = 8;
const AHEAD_GAP_MS = 16;

export function prepareSearchAhead() {
  const step = () => {
    const notes = state.store?.notes;
    if (!Array.isArray(notes)) return;
    const until = clock.now() + AHEAD_SLICE_MS;
    if (!prepareSearchForms(notes, () => clock.now() >= until)) clock.setTimeout(step, AHEAD_GAP_MS);
  };
  clock.setTimeout(step, AHEAD_DELAY_MS);
}
