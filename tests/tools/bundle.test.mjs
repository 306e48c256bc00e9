// The front-end build: modules become one classic script each, style sheets are joined, test pages only on request.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { test } from 'node:test';
import vm from 'node:vm';

const repo = resolve(new URL('.', import.meta.url).pathname, '../..');

function miniRepo(files) {
  const root = mkdtempSync(join(tmpdir(), 'korvanel-bundle-'));
  for (const [path, text] of Object.entries(files)) {
    mkdirSync(join(root, path, '..'), { recursive: true });
    writeFileSync(join(root, path), text);
  }
  return root;
}

function bundle(root, ...flags) {
  const out = join(root, 'out');
  execFileSync(process.execPath, [join(repo, 'tools/bundle.mjs'), root, out, ...flags], { stdio: 'pipe' });
  return out;
}

test('a module graph becomes one classic script that leaks no top-level names', () => {
  const root = miniRepo({
    'src/renderer/workspace/main.js': "import { twice } from './helpers.js';\nconst local = 2;\nwindow.result = twice(local);\n",
    'src/renderer/workspace/helpers.js': 'export const twice = (n) => n * 2;\n',
  });
  try {
    const out = bundle(root);
    const script = readFileSync(join(out, 'app.js'), 'utf8');
    assert.doesNotMatch(script, /^\s*(import|export)\b/m);
    const page = { window: {} };
    page.window = page;
    vm.runInNewContext(script, page);
    assert.equal(page.result, 4);
    assert.equal(page.local, undefined);
    // Entries that are not written yet produce nothing, so the asset table leaves them out.
    assert.equal(existsSync(join(out, 'tauri-bridge.js')), false);
    assert.equal(existsSync(join(out, 'test')), false);
  } finally {
    rmSync(root, { recursive: true, force: true });
  }
});

test('every script runs as strict code, as its modules do in the tests', () => {
  const root = miniRepo({
    'src/renderer/bridge/main.js': [
      "const record = Object.freeze({ body: 'kept' });",
      "try { record.body = 'changed'; window.frozenWrite = 'ignored'; } catch (error) { window.frozenWrite = error.name; }",
      "window.thisInPlainCall = (function () { return this; })() === undefined;",
      '',
    ].join('\n'),
  });
  try {
    const script = readFileSync(join(bundle(root), 'tauri-bridge.js'), 'utf8');
    const page = {};
    page.window = page;
    vm.runInNewContext(script, page);
    assert.equal(page.frozenWrite, 'TypeError');
    assert.equal(page.thisInPlainCall, true);
  } finally {
    rmSync(root, { recursive: true, force: true });
  }
});

test('style sheets are joined through their imports and keep their font addresses', () => {
  const root = miniRepo({
    'src/renderer/styles/tokens.css': "@import './theme.css';\n@font-face { font-family: X; src: url('./assets/fonts/x.woff2'); }\n",
    'src/renderer/styles/theme.css': ':root { --accent: #123456; }\n',
  });
  try {
    const css = readFileSync(join(bundle(root), 'tokens.css'), 'utf8');
    assert.match(css, /--accent: #123456/);
    assert.match(css, /url\("?\.\/assets\/fonts\/x\.woff2"?\)/);
    assert.doesNotMatch(css, /@import/);
  } finally {
    rmSync(root, { recursive: true, force: true });
  }
});

test('test pages are bundled only when asked for', () => {
  const root = miniRepo({
    'tests/renderer/pages/probe.html': '<script src="./probe.js"></script>',
    'tests/renderer/pages/probe.js': "import { x } from './lib/part.js';\nwindow.x = x;\n",
    'tests/renderer/pages/lib/part.js': 'export const x = 1;\n',
  });
  try {
    const out = bundle(root, '--test-pages');
    assert.equal(readFileSync(join(out, 'test/probe.html'), 'utf8'), '<script src="./probe.js"></script>');
    assert.doesNotMatch(readFileSync(join(out, 'test/probe.js'), 'utf8'), /^\s*import\b/m);
    bundle(root);
    assert.equal(existsSync(join(out, 'test')), false);
  } finally {
    rmSync(root, { recursive: true, force: true });
  }
});
