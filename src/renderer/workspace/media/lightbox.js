// The image lightbox (placeholder until images land).
import { state } from '../state.js';

export const renderLightbox = () => '';
export function bindLightboxEvents({ signal } = {}) {}
export function closeLightbox() {
  state.lightboxImageId = null;
  state.lightboxZoom = 1;
  state.lightboxPanX = 0;
  state.lightboxPanY = 0;
}
