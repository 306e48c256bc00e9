// The style sheets as written: every imported file exists, and no value carries a typographic minus,
// which a browser drops together with the whole declaration.
import assert from 'node:assert/strict';
import { readFileSync, readdirSync, existsSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

const styles = new URL('../../../src/renderer/styles/', import.meta.url).pathname;

test('the sheet imports only files that exist, and every file is imported', () => {
  const entry = readFileSync(join(styles, 'styles.css'), 'utf8');
  const imported = [...entry.matchAll(/@import\s+"\.\/([^"]+)"/g)].map((match) => match[1]);
  for (const name of imported) assert.ok(existsSync(join(styles, name)), name);
  const files = readdirSync(styles).filter((name) => name.endsWith('.css') && !['styles.css', 'tokens.css'].includes(name));
  assert.deepEqual(files.filter((name) => !imported.includes(name)), []);
});

test('no style value uses a typographic minus', () => {
  for (const name of readdirSync(styles).filter((file) => file.endsWith('.css'))) {
    const text = readFileSync(join(styles, name), 'utf8');
    const line = text.split('\n').findIndex((row) => row.includes('\u2212'));
    assert.equal(line, -1, `${name}:${line + 1}`);
  }
});
