// What the sidebar borrows from the account, settings and list modules.
import { state } from '../state.js';
import { render } from '../redraw.js';

export const sidebarAccountActions = {
  openAuthChoice() {
    state.authChoiceOpen = true;
    render();
  },
  signInWithGoogle() {},
  storageHTML: () => '',
};
