// The formatting preview dialog (placeholder until it lands).
import { state } from '../state.js';
import { render } from '../render.js';

export const renderFormatPreviewDialog = () => '';
export function bindFormatPreviewEvents({ signal } = {}) {}
export function closeFormatPreview() {
  state.formatPreview = null;
  render();
}
