// Where a context menu opens: at the pointer, moved left and up so that it stays inside the window.
//
// Each menu keeps a fixed reserve from the right and bottom edges (its usual size); once drawn, its measured
// size is used when it is larger, and the menu never starts left of or above the window, so even a window
// smaller than the menu shows its top left corner.

export const CATEGORY_MENU_RESERVE = Object.freeze({ width: 220, height: 120 });
export const NOTE_MENU_RESERVE = Object.freeze({ width: 242, height: 310 });

const finite = (value) => (Number.isFinite(value) ? value : 0);

export function menuPosition(x, y, viewport, reserve, measured = null) {
  const width = Math.max(reserve.width, finite(measured && measured.width));
  const height = Math.max(reserve.height, finite(measured && measured.height));
  const maxX = finite(viewport && viewport.width) - width;
  const maxY = finite(viewport && viewport.height) - height;
  return {
    x: Math.round(Math.max(0, Math.min(finite(x), maxX))),
    y: Math.round(Math.max(0, Math.min(finite(y), maxY))),
  };
}
