// The link dialog (placeholder until links in text land).
import { state } from '../state.js';
import { render } from '../render.js';

export const renderLinkDialog = () => '';
export function bindLinkDialogEvents({ signal } = {}) {}
export function closeLinkDialog() {
  state.linkDialog = null;
  render();
}
