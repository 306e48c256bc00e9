// What the page does when the store changed: after every save of this page, and when the other page saved.
import { state } from './state.js';
import { lockFromStore } from './screens.js';
import { storeChangePlan } from './policy.js';
import { applyPlan, captureScrollState, render, setTheme } from './render.js';
import { pageContext } from './context.js';
import { toast } from './helpers/toast.js';
import { closeOverlaysOfRemovedCategories, CATEGORY_GONE_MESSAGE } from './sidebar/category-actions.js';
import { confirmsShownSelection } from './list/view.js';

export function handleStoreChange(store) {
  if (!store || typeof store !== 'object') return;
  // No flush of the editor here: a redraw that replaces it flushes first, after the new store is in place, so
  // an untouched title field is judged against the title just stored.
  captureScrollState();
  const ownSelection = confirmsShownSelection(store);
  const sameSelection = (store.selectedNoteId ?? null) === (state.store?.selectedNoteId ?? null);
  const context = { ...pageContext(), sameSelection };
  state.store = store;
  setTheme(store);
  // Until boot has decided the lock nothing may draw; on a PIN screen only the two flags follow the store,
  // and an unlocked page is never locked again before it reloads.
  if (state.booted && (state.locked || state.pinSetupRequired)) {
    const wasSetup = state.pinSetupRequired;
    const next = lockFromStore(store);
    state.locked = next.locked && !wasSetup;
    state.pinSetupRequired = next.pinSetupRequired;
    return;
  }
  // A category that an open dialog is about may have been deleted elsewhere: that dialog closes with a word
  // instead of acting later on what is gone.
  if (state.booted && closeOverlaysOfRemovedCategories()) {
    render();
    toast(CATEGORY_GONE_MESSAGE);
    return;
  }
  const plan = storeChangePlan(context);
  // The page's own selection of the note its list and editor already show: the document is the one drawn but
  // for that selection, and the click's handler draws the answer itself. Waits for the user stay as they are.
  if (ownSelection && plan !== 'partial-defer') return;
  applyPlan(plan);
}
