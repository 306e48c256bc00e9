// The image lightbox: one image over the workspace, zoomed by buttons or the wheel and panned by dragging.
import { state } from '../state.js';
import { render } from '../redraw.js';
import { escapeAttr } from '../helpers/escape.js';
import { icon } from '../helpers/icons.js';
import { imageURL } from './image-cache.js';
import { BUTTON_ZOOM_STEP, clampPan, movedPastThreshold, steppedZoom, wheelZoom } from './lightbox-math.js';

export function openLightbox(id) {
  state.lightboxImageId = id;
  state.lightboxZoom = 1;
  state.lightboxPanX = 0;
  state.lightboxPanY = 0;
  render();
}

export function closeLightbox() {
  state.lightboxImageId = null;
  state.lightboxZoom = 1;
  state.lightboxPanX = 0;
  state.lightboxPanY = 0;
}

export function renderImageLightbox(id) {
  const zoom = state.lightboxZoom;
  const style = `--image-zoom:${zoom};--image-pan-x:${state.lightboxPanX}px;--image-pan-y:${state.lightboxPanY}px`;
  return (
    '<div class="image-lightbox" role="dialog" aria-modal="true" aria-label="Просмотр изображения">' +
    '<button type="button" class="image-lightbox-backdrop" data-lightbox-close aria-label="Закрыть"></button>' +
    '<div class="image-lightbox-frame">' +
    `<img id="lightbox-image" class="image-lightbox-image${zoom > 1 ? ' zoomed' : ''}" data-image-id="${escapeAttr(id)}" data-image-kind="full"` +
    ` src="${escapeAttr(imageURL(id))}" alt="" style="${style}" draggable="false">` +
    '</div>' +
    '<div class="image-lightbox-controls">' +
    '<button type="button" id="lightbox-zoom-out" class="icon-button" title="Уменьшить" aria-label="Уменьшить">-</button>' +
    `<span class="image-lightbox-zoom">${Math.round(zoom * 100)}%</span>` +
    '<button type="button" id="lightbox-zoom-in" class="icon-button" title="Увеличить" aria-label="Увеличить">+</button>' +
    `<button type="button" class="icon-button" data-lightbox-close title="Закрыть" aria-label="Закрыть">${icon('x')}</button>` +
    '</div></div>'
  );
}

export const renderLightbox = () => (state.lightboxImageId ? renderImageLightbox(state.lightboxImageId) : '');

const picture = () => document.getElementById('lightbox-image');

function measured() {
  const image = picture();
  const frame = image?.closest('.image-lightbox-frame');
  if (!image || !frame) return null;
  const style = getComputedStyle(frame);
  const inner = (size, a, b) => size - parseFloat(style[a] || '0') - parseFloat(style[b] || '0');
  return {
    picture: { width: image.offsetWidth, height: image.offsetHeight },
    frame: { width: inner(frame.clientWidth, 'paddingLeft', 'paddingRight'), height: inner(frame.clientHeight, 'paddingTop', 'paddingBottom') },
  };
}

export function clampLightboxPanValues(x, y) {
  const sizes = measured();
  return clampPan(x, y, state.lightboxZoom, sizes?.picture, sizes?.frame);
}

export function clampLightboxPan() {
  const { x, y } = clampLightboxPanValues(state.lightboxPanX, state.lightboxPanY);
  state.lightboxPanX = x;
  state.lightboxPanY = y;
}

export function setLightboxPan(x, y) {
  const clamped = clampLightboxPanValues(x, y);
  state.lightboxPanX = clamped.x;
  state.lightboxPanY = clamped.y;
  const image = picture();
  if (!image) return;
  image.style.setProperty('--image-pan-x', `${clamped.x}px`);
  image.style.setProperty('--image-pan-y', `${clamped.y}px`);
}

function zoomTo(zoom) {
  state.lightboxZoom = zoom;
  clampLightboxPan();
  render();
}

export function bindLightboxPan(image, signal) {
  let drag = null;
  const end = (event) => {
    if (!drag) return;
    if (image.hasPointerCapture?.(event.pointerId)) image.releasePointerCapture(event.pointerId);
    image.classList.remove('dragging');
    const moved = drag.moved;
    drag = null;
    return moved;
  };
  image.addEventListener('pointerdown', (event) => {
    if (event.button !== 0) return;
    if (!(state.lightboxZoom > 1)) {
      closeLightbox();
      render();
      return;
    }
    event.preventDefault();
    image.setPointerCapture?.(event.pointerId);
    image.classList.add('dragging');
    drag = { x: event.clientX, y: event.clientY, panX: state.lightboxPanX, panY: state.lightboxPanY, moved: false };
  }, { signal });
  image.addEventListener('pointermove', (event) => {
    if (!drag) return;
    const dx = event.clientX - drag.x;
    const dy = event.clientY - drag.y;
    if (movedPastThreshold(dx, dy)) drag.moved = true;
    setLightboxPan(drag.panX + dx, drag.panY + dy);
  }, { signal });
  image.addEventListener('pointerup', (event) => {
    if (!drag) return;
    if (end(event) === false) {
      closeLightbox();
      render();
    }
  }, { signal });
  image.addEventListener('pointercancel', end, { signal });
}

export function bindLightboxEvents({ signal } = {}) {
  const root = document.querySelector('.image-lightbox');
  if (!root) return;
  root.addEventListener('click', (event) => {
    if (event.target.closest('[data-lightbox-close]')) {
      closeLightbox();
      render();
    } else if (event.target.closest('#lightbox-zoom-in')) zoomTo(steppedZoom(state.lightboxZoom, BUTTON_ZOOM_STEP));
    else if (event.target.closest('#lightbox-zoom-out')) zoomTo(steppedZoom(state.lightboxZoom, -BUTTON_ZOOM_STEP));
  }, { signal });
  const image = picture();
  if (!image) return;
  image.addEventListener('wheel', (event) => {
    event.preventDefault();
    zoomTo(wheelZoom(state.lightboxZoom, event.deltaY));
  }, { signal, passive: false });
  bindLightboxPan(image, signal);
}
