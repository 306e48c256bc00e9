// The format popover's markup and where it goes next to a selection.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { popoverPosition, renderTextFormatPopover } from '../../../src/renderer/body/format-popover.js';

test('placing the popover', async (t) => {
  const viewport = { width: 1000, height: 700 };
  const size = { width: 260, height: 36 };
  const cases = [
    ['centred 8 pixels below the selection', { left: 400, width: 100, top: 100, bottom: 120 }, size, { left: 320, top: 128 }],
    ['near the right edge it stays 12 pixels inside', { left: 980, width: 10, top: 100, bottom: 120 }, size, { left: 728, top: 128 }],
    ['near the left edge likewise', { left: 0, width: 10, top: 100, bottom: 120 }, size, { left: 12, top: 128 }],
    ['without room below it opens above', { left: 400, width: 100, top: 640, bottom: 660 }, size, { left: 320, top: 596 }],
    ['never above 12 pixels from the top', { left: 400, width: 100, top: 2, bottom: 690 }, size, { left: 320, top: 12 }],
    ['an unmeasured popover counts as 260 by 36', { left: 400, width: 100, top: 100, bottom: 120 }, { width: 0, height: 0 }, { left: 320, top: 128 }],
    ['the left limit wins in a narrow window', { left: 50, width: 10, top: 10, bottom: 20 }, size, { left: 12, top: 28 }],
  ];
  for (const [name, rect, measured, expected] of cases) {
    await t.test(name, () => assert.deepEqual(popoverPosition(rect, measured, name.includes('narrow') ? { width: 200, height: 700 } : viewport), expected));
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
