// The front-end build: modules become one classic script each, style sheets are joined, test pages only on request,
// the build's version goes into the configuration script, and a missing entry fails the build.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { test } from 'node:test';
import vm from 'node:vm';

const repo = resolve(new URL('.', import.meta.url).pathname, '../..');

// Every entry the build needs, as the smallest stand-ins; a test's own files replace them (null leaves one out).
const ENTRIES = {
  'src/renderer/bridge/main.js': 'window.bridge = 1;\n',
  'src/renderer/workspace/main.js': 'window.workspace = 1;\n',
  'src/renderer/quick/quick.js': 'window.quick = 1;\n',
  'src/renderer/styles/tokens.css': ':root { --t: 1; }\n',
  'src/renderer/styles/styles.css': 'p { margin: 0; }\n',
  'src/renderer/desktop-config.js': 'window.KORVANEL_CONFIG = { appVersion: "@PROJECT_VERSION@" };\n',
};

function miniRepo(files) {
  const root = mkdtempSync(join(tmpdir(), 'korvanel-bundle-'));
  for (const [path, text] of Object.entries({ ...ENTRIES, ...files })) {
    if (text === null) continue;
    mkdirSync(join(root, path, '..'), { recursive: true });
    writeFileSync(join(root, path), text);
  }
  return root;
}

function bundle(root, ...flags) {
  const out = join(root, 'out');
  execFileSync(process.execPath, [join(repo, 'tools/bundle.mjs'), root, out, '--version', '3.4.5', ...flags],
    { stdio: 'pipe' });
  return out;
}

// The build as CMake runs it, for the cases that must fail: its exit status, message and what it left.
function failingBundle(root, ...args) {
  const out = join(root, 'out');
  const result = spawnSync(process.execPath, [join(repo, 'tools/bundle.mjs'), root, out, ...args], { encoding: 'utf8' });
  return { status: result.status, stderr: result.stderr, out };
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

test('the configuration script is served with the build\'s version, and a version that is none fails the build', () => {
  const root = miniRepo({});
  try {
    const page = {};
    page.window = page;
    vm.runInNewContext(readFileSync(join(bundle(root), 'desktop-config.js'), 'utf8'), page);
    assert.equal(page.KORVANEL_CONFIG.appVersion, '3.4.5');
    for (const args of [['--version', '3.4'], ['--version', '3.4.5"; alert(1); "'], []]) {
      const built = failingBundle(root, ...args);
      assert.notEqual(built.status, 0, args.join(' '));
      assert.match(built.stderr, /version/, args.join(' '));
    }
    writeFileSync(join(root, 'src/renderer/desktop-config.js'), 'window.KORVANEL_CONFIG = { appVersion: "1.0.0" };\n');
    assert.match(failingBundle(root, '--version', '3.4.5').stderr, /@PROJECT_VERSION@/);
  } finally {
    rmSync(root, { recursive: true, force: true });
  }
});

test('a missing entry, module or test-page folder fails the build and names what is missing', () => {
  const cases = [
    // files changed from the complete set, the arguments after the version, what the message names
    [{ 'src/renderer/workspace/main.js': null }, [], /missing entry src\/renderer\/workspace\/main\.js/],
    [{ 'src/renderer/styles/styles.css': null, 'src/renderer/quick/quick.js': null }, [],
      /src\/renderer\/quick\/quick\.js, src\/renderer\/styles\/styles\.css/],
    [{ 'src/renderer/desktop-config.js': null }, [], /desktop-config\.js/],
    [{ 'src/renderer/workspace/main.js': "import './gone.js';\n" }, [], /gone\.js/],
    [{}, ['--test-pages'], /missing folder tests\/renderer\/pages/],
  ];
  for (const [files, flags, named] of cases) {
    const root = miniRepo(files);
    try {
      const built = failingBundle(root, '--version', '3.4.5', ...flags);
      assert.equal(built.status, 1, String(named));
      assert.match(built.stderr, named);
      assert.equal(existsSync(join(built.out, 'app.js')), false, String(named));
    } finally {
      rmSync(root, { recursive: true, force: true });
    }
  }
});
