// What the page does when the store changed: after every save of this page, and when the other page saved.
import { state } from './state.js';
import { lockFromStore } from './screens.js';
import { storeChangePlan } from './policy.js';
import { applyPlan, captureScrollState, pageContext, setTheme } from './render.js';

export function handleStoreChange(store) {
  if (!store || typeof store !== 'object') return;
  captureScrollState();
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
  applyPlan(storeChangePlan(context));
}
