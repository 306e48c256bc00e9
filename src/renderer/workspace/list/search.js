// The list's search state as the list header uses it: the generated search bound to the page and the redraw.
import { state } from '../state.js';
import { korvanel } from '../page.js';
import { render } from '../redraw.js';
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
