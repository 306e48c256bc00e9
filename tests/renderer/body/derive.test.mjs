// What is derived from a note body (titles, previews, image identifiers), by the shared modules.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import * as body from '../../../src/renderer/body/index.js';
import { NOTE_TEXT_CASES } from './note-text-cases.mjs';

for (const [name, cases] of Object.entries(NOTE_TEXT_CASES)) {
  test(name, async (t) => {
    for (const [label, args, expected] of cases) {
      await t.test(label, () => assert.deepEqual(body[name](...args), expected));
    }
  });
}
