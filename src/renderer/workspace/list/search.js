// The list's search state (placeholder until search lands): the parts of it the list header uses.
import { state } from '../state.js';

// Clears the generated search's results without a redraw.
export function clearAiSearchState() {
  state.aiSearchActive = false;
  state.aiSearchLoading = false;
  state.aiSearchError = '';
  state.aiSearchQuery = '';
  state.aiSearchResults = [];
}

// Leaves every search (keywords and generated) without a redraw.
export function closeSearchState() {
  state.query = '';
  clearAiSearchState();
}

export async function runAISearch() {}

// The generated search's status line under the search field.
export const aiSearchStatusHTML = () => '';

// The tag row of the list header, marked to keep its horizontal scroll.
export const tagFilterRowHTML = () => '';
