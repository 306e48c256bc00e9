// Start-up: read the store, decide the lock, draw the first screen and arm the timers.
import { state } from './state.js';
import { korvanel, adoptStore } from './page.js';
import { BOOT_PROBE_MS, BOOT_SYNC_MS, BOOT_UPDATE_MS } from './constants.js';
import { lockFromStore } from './screens.js';
import { render, setTheme } from './render.js';
import { markSyncActiveWindow, scheduleBackgroundSync, scheduleNetworkProbe } from './sync-status.js';
import { scheduleUpdateCheck } from './update/update.js';

export async function boot() {
  adoptStore(state, await korvanel().getStore());
  const lock = lockFromStore(state.store);
  state.locked = lock.locked;
  state.pinSetupRequired = lock.pinSetupRequired;
  state.booted = true;
  setTheme(state.store);
  render();
  markSyncActiveWindow();
  scheduleBackgroundSync(BOOT_SYNC_MS);
  scheduleNetworkProbe(BOOT_PROBE_MS);
  scheduleUpdateCheck(BOOT_UPDATE_MS);
}
