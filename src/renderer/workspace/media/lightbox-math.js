// The lightbox's zoom steps and pan limits.
export const ZOOM_MIN = 1;
export const ZOOM_MAX = 3;
export const BUTTON_ZOOM_STEP = 0.25;
export const WHEEL_ZOOM_STEP = 0.15;
// A press that moves the pointer less than this (horizontal plus vertical) is a click.
export const DRAG_THRESHOLD_PX = 3;

const round2 = (value) => Math.round(value * 100) / 100;

export function steppedZoom(zoom, step) {
  const current = Number.isFinite(zoom) ? zoom : ZOOM_MIN;
  return Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, round2(current + step)));
}

// A wheel turned away from the user (negative vertical delta) zooms in.
export const wheelZoom = (zoom, deltaY) => steppedZoom(zoom, deltaY < 0 ? WHEEL_ZOOM_STEP : -WHEEL_ZOOM_STEP);

// The pan kept so the zoomed picture still covers the frame's inside where it can. `picture` and `frame` are
// { width, height } (the picture's unzoomed size, the frame's inner size); without them the values pass.
export function clampPan(x, y, zoom, picture, frame) {
  if (!(zoom > 1)) return { x: 0, y: 0 };
  if (!picture || !frame) return { x, y };
  const maxX = Math.max(0, (picture.width * zoom - frame.width) / 2);
  const maxY = Math.max(0, (picture.height * zoom - frame.height) / 2);
  const clamp = (value, limit) => Math.min(limit, Math.max(-limit, Number.isFinite(value) ? value : 0));
  return { x: clamp(x, maxX), y: clamp(y, maxY) };
}

export const movedPastThreshold = (dx, dy) => Math.abs(dx) + Math.abs(dy) > DRAG_THRESHOLD_PX;
