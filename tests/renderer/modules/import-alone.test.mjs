// Every module of the front end loads by itself: each is imported first in a process of its own, with the page's
// global object present but no document. A module tied into an import loop fails here (it reads a binding of a
// module that has not run yet), and so does one that reaches for the page while it loads.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { readdirSync } from 'node:fs';
import { join, relative } from 'node:path';
import { describe, test } from 'node:test';
import { fileURLToPath, pathToFileURL } from 'node:url';

const ROOT = fileURLToPath(new URL('../../../src/renderer/', import.meta.url));

// The two pages' entries start their page when they load; the workspace suite starts the workspace's on a fake page.
const ENTRIES = new Set(['workspace/main.js', 'quick/quick.js']);

const modules = readdirSync(ROOT, { recursive: true })
  .filter((name) => name.endsWith('.js'))
  .map((name) => relative(ROOT, join(ROOT, name)))
  .filter((name) => !ENTRIES.has(name))
  .sort();

function importAlone(name) {
  const script = `globalThis.window = {}; await import(${JSON.stringify(pathToFileURL(join(ROOT, name)).href)});`;
  return new Promise((resolve) => {
    execFile(process.execPath, ['--no-warnings', '--input-type=module', '-e', script], { timeout: 30000 }, (error, stdout, stderr) => {
      resolve(error ? stderr.trim() || String(error) : null);
    });
  });
}

describe('each module imports alone', { concurrency: 8 }, () => {
  test('the modules are found', () => {
    assert.ok(modules.includes('workspace/editor/view.js') && modules.includes('bridge/main.js'), modules.join(' '));
  });
  for (const name of modules) {
    test(name, async () => {
      assert.equal(await importAlone(name), null);
    });
  }
});
