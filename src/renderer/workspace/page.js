// The page interface of the bridge: the workspace's only door to data, the service and the host.
// Tests put a fake on `window.korvanel`.
export const korvanel = () => globalThis.window.korvanel;

// Every operation answers the whole store, which replaces the view's copy.
export function adoptStore(state, store) {
  if (store && typeof store === 'object') state.store = store;
  return state.store;
}
