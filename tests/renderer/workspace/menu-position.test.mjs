// Context menus open at the pointer and stay inside the window at each of its edges and corners.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { menuPosition, CATEGORY_MENU_RESERVE, NOTE_MENU_RESERVE } from '../../../src/renderer/workspace/dialogs/menu-position.js';

const WINDOW = { width: 1280, height: 820 };

test('menus keep their reserve from the right and bottom edges and never leave the window', () => {
  const cases = [
    // reserve, pointer, measured size, window, expected
    [CATEGORY_MENU_RESERVE, [300, 200], null, WINDOW, { x: 300, y: 200 }],
    [CATEGORY_MENU_RESERVE, [1279, 400], null, WINDOW, { x: 1060, y: 400 }],          // right edge
    [CATEGORY_MENU_RESERVE, [500, 819], null, WINDOW, { x: 500, y: 700 }],            // bottom edge
    [CATEGORY_MENU_RESERVE, [0, 300], null, WINDOW, { x: 0, y: 300 }],                // left edge
    [CATEGORY_MENU_RESERVE, [400, 0], null, WINDOW, { x: 400, y: 0 }],                // top edge
    [NOTE_MENU_RESERVE, [1279, 819], null, WINDOW, { x: 1038, y: 510 }],              // bottom right corner
    [NOTE_MENU_RESERVE, [-20, -5], null, WINDOW, { x: 0, y: 0 }],
    [CATEGORY_MENU_RESERVE, [10.6, 20.4], null, WINDOW, { x: 11, y: 20 }],             // whole pixels
    // Drawn taller than its reserve: moved up by its measured height.
    [CATEGORY_MENU_RESERVE, [500, 800], { width: 212, height: 190 }, WINDOW, { x: 500, y: 630 }],
    // A window smaller than the menu shows the menu's top left corner.
    [NOTE_MENU_RESERVE, [150, 150], null, { width: 200, height: 180 }, { x: 0, y: 0 }],
    [CATEGORY_MENU_RESERVE, [NaN, 'x'], null, WINDOW, { x: 0, y: 0 }],
  ];
  for (const [reserve, [x, y], measured, viewport, expected] of cases) {
    assert.deepEqual(menuPosition(x, y, viewport, reserve, measured), expected, `${x},${y} in ${viewport.width}x${viewport.height}`);
  }
});
