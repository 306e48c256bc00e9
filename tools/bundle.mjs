// Bundles the front end's ES modules into the classic scripts and the style sheets that the asset table serves.
// Usage: node tools/bundle.mjs <repo root> <output folder> --version <version> [--test-pages]
// The version is the build's own (CMake's project version): it is written into desktop-config.js, which both pages
// load before the bridge, and nowhere else.
// With --test-pages the test flavour's pages are bundled into <output>/test/ as well: each .html, .js and .css file
// directly in tests/renderer/pages/ is one served file; modules they import live in its subfolders.
import { buildSync } from 'esbuild';
import { copyFileSync, existsSync, mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

// Served file (relative to the app origin's root) and the module it is bundled from.
export const BUNDLES = [
  ['tauri-bridge.js', 'src/renderer/bridge/main.js'],
  ['app.js', 'src/renderer/workspace/main.js'],
  ['quick/quick.js', 'src/renderer/quick/quick.js'],
  ['tokens.css', 'src/renderer/styles/tokens.css'],
  ['styles.css', 'src/renderer/styles/styles.css'],
];

export const TEST_PAGES = 'tests/renderer/pages';

// The front-end configuration script, served as desktop-config.js with the build's version in place of the mark.
export const DESKTOP_CONFIG = 'src/renderer/desktop-config.js';
const VERSION_MARK = '@PROJECT_VERSION@';
const VERSION_FORM = /^\d+\.\d+\.\d+$/;

// The configuration script as served: the source with the version written in; throws when either is wrong.
export function desktopConfigText(root, version) {
  if (!VERSION_FORM.test(String(version ?? ''))) throw new Error(`the version must be major.minor.patch, not "${version}"`);
  const source = readFileSync(join(root, DESKTOP_CONFIG), 'utf8');
  if (!source.includes(VERSION_MARK)) throw new Error(`${DESKTOP_CONFIG} has no ${VERSION_MARK} to write the version into`);
  return source.replaceAll(VERSION_MARK, version);
}

// The version as the project names it (CMakeLists.txt's project()), for the node suites that run without a build.
export function projectVersion(root) {
  const found = /^project\([^)]*\bVERSION\s+(\S+)/m.exec(readFileSync(join(root, 'CMakeLists.txt'), 'utf8'));
  if (!found) throw new Error('CMakeLists.txt names no project version');
  return found[1];
}

// The pages load these as classic scripts: each bundle is one function scope, so nothing leaks into the page
// but what a module puts on `window` itself. A classic script is sloppy unless it says otherwise, while the modules
// are written (and tested) as strict code: each script starts with the directive, so a write to a frozen record or
// to an undeclared name fails in the program as it does in the tests. Style sheets keep their asset references as
// written.
function options(entry) {
  const css = entry.endsWith('.css');
  return {
    entryPoints: [entry],
    bundle: true,
    write: false,
    charset: 'utf8',
    legalComments: 'none',
    logLevel: 'silent',
    target: css ? ['safari16'] : ['es2022'],
    ...(css ? { external: ['*.woff2', '*.svg', '*.png'] } : { format: 'iife', banner: { js: "'use strict';" } }),
  };
}

// The text of one bundle; throws esbuild's own message when a module does not resolve or parse.
export function bundleText(entry) {
  const result = buildSync(options(entry));
  return result.outputFiles[0].text;
}

function writeText(path, text) {
  mkdirSync(dirname(path), { recursive: true });
  writeFileSync(path, text);
}

function bundleTestPages(root, output) {
  const pages = join(root, TEST_PAGES);
  const target = join(output, 'test');
  rmSync(target, { recursive: true, force: true });
  for (const name of readdirSync(pages)) {
    const source = join(pages, name);
    if (name.endsWith('.html')) {
      mkdirSync(target, { recursive: true });
      copyFileSync(source, join(target, name));
    } else if (name.endsWith('.js') || name.endsWith('.css')) {
      writeText(join(target, name), bundleText(source));
    }
  }
}

// Every entry must exist: a missing one fails the build instead of leaving a page without its script.
export function bundleAll(root, output, { version, testPages = false } = {}) {
  const missing = BUNDLES.map(([, entry]) => entry).filter((entry) => !existsSync(join(root, entry)));
  if (missing.length > 0) throw new Error(`missing entry ${missing.join(', ')}`);
  if (testPages && !existsSync(join(root, TEST_PAGES))) throw new Error(`missing folder ${TEST_PAGES}`);
  const config = desktopConfigText(root, version);
  for (const [served, entry] of BUNDLES) writeText(join(output, served), bundleText(join(root, entry)));
  writeText(join(output, 'desktop-config.js'), config);
  if (testPages) bundleTestPages(root, output);
  else rmSync(join(output, 'test'), { recursive: true, force: true });
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const args = process.argv.slice(2);
  const testPages = args.includes('--test-pages');
  const versionAt = args.indexOf('--version');
  const version = versionAt >= 0 ? args[versionAt + 1] : undefined;
  const [root, output] = args.filter((arg, index) => arg !== '--test-pages' && index !== versionAt && index !== versionAt + 1);
  if (!root || !output || !version) {
    console.error('usage: node tools/bundle.mjs <repo root> <output folder> --version <version> [--test-pages]');
    process.exit(2);
  }
  try {
    bundleAll(root, output, { version, testPages });
  } catch (error) {
    console.error(`bundle: ${error.message}`);
    process.exit(1);
  }
}
