// Which of the four screens the state shows; the first that applies wins.
import { isSignedIn } from './state.js';

export const SCREEN = Object.freeze({ PIN_SETUP: 'pin-setup', LOCK: 'lock', AUTH_CHOICE: 'auth-choice', MAIN: 'main' });

export function chooseScreen(state) {
  if (state.pinSetupRequired) return SCREEN.PIN_SETUP;
  if (state.locked) return SCREEN.LOCK;
  if (!isSignedIn(state.store) && (state.authChoiceOpen || state.store?.authChoiceCompleted !== true)) return SCREEN.AUTH_CHOICE;
  return SCREEN.MAIN;
}

export const isGateScreen = (state) => chooseScreen(state) !== SCREEN.MAIN;
export const onPinScreen = (state) => Boolean(state.locked || state.pinSetupRequired);

// The lock as the store decides it at start: a PIN locks, no PIN and no finished setup asks for one.
export function lockFromStore(store) {
  const security = store?.security || {};
  const locked = security.pinEnabled === true;
  return { locked, pinSetupRequired: !locked && security.pinSetupCompleted !== true };
}
