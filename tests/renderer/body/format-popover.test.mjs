// The format popover's markup and where it goes next to a selection.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { popoverPosition, renderTextFormatPopover } from '../../../src/renderer/body/format-popover.js';

test('placing the popover', async (t) => {
  const viewport = { width: 1000, height: 700 };
  const panel = { left: 300, top: 50, width: 500, height: 600 };
  const size = { width: 260, height: 36 };
  const cases = [
    ['centred 8 pixels above the selection', { left: 400, width: 100, top: 100, bottom: 120 }, size, viewport, { left: 320, top: 56 }],
    ['above the first line of a selection of several', { left: 400, width: 100, top: 100, bottom: 170 }, size, viewport, { left: 320, top: 56 }],
    ['near the right edge it stays 12 pixels inside', { left: 980, width: 10, top: 100, bottom: 120 }, size, viewport, { left: 728, top: 56 }],
    ['near the left edge likewise', { left: 0, width: 10, top: 100, bottom: 120 }, size, viewport, { left: 12, top: 56 }],
    ['without room above it opens below', { left: 400, width: 100, top: 30, bottom: 50 }, size, viewport, { left: 320, top: 58 }],
    ['never below the bounds, never above 12 pixels from their top', { left: 400, width: 100, top: 2, bottom: 690 }, size, viewport, { left: 320, top: 652 }],
    ['an unmeasured popover counts as 260 by 36', { left: 400, width: 100, top: 100, bottom: 120 }, { width: 0, height: 0 }, viewport, { left: 320, top: 56 }],
    ['the left limit wins in a narrow window', { left: 50, width: 10, top: 10, bottom: 20 }, size, { width: 200, height: 700 }, { left: 12, top: 28 }],
    ['inside the panel, not the window: left', { left: 310, width: 20, top: 200, bottom: 220 }, size, panel, { left: 312, top: 156 }],
    ['inside the panel: right', { left: 780, width: 10, top: 200, bottom: 220 }, size, panel, { left: 528, top: 156 }],
    ['inside the panel: below a selection at its top', { left: 500, width: 40, top: 70, bottom: 90 }, size, panel, { left: 390, top: 98 }],
  ];
  for (const [name, rect, measured, bounds, expected] of cases) {
    await t.test(name, () => assert.deepEqual(popoverPosition(rect, measured, bounds), expected));
  }
});

test('the popover markup: buttons in order, colours validated, labels escaped', () => {
  const html = renderTextFormatPopover({
    colors: [{ id: 'red', label: 'Красный', value: '#f09a9a' }, { id: 'x"y', label: '<b>', value: 'red;background:url(x)' }],
    icon: (name) => `<svg data-icon="${name}"></svg>`,
  });
  const order = [...html.matchAll(/data-text-(?:format|color)="([^"]*)"/g)].map((match) => match[1]);
  assert.deepEqual(order, ['bold', 'italic', 'underline', 'red', 'x&quot;y', 'clear']);
  assert.match(html, /style="--format-color: #f09a9a"/);
  assert.doesNotMatch(html, /url\(x\)|<b>/);
  assert.match(html, /aria-label="Форматирование текста"/);
  assert.match(html, /<svg data-icon="x"><\/svg><\/button><\/div>$/);
});
