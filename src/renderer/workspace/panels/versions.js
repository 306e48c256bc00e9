// The versions panel (placeholder until it lands).
import { state } from '../state.js';
import { render } from '../render.js';

export const renderVersionsPanel = () => '';
export function bindVersionsEvents({ signal } = {}) {}
export function closeVersionsPanel() {
  state.versionsOpen = false;
  render();
}
