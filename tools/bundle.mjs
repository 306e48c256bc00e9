// Bundles the front end's ES modules into the classic scripts and the style sheets that the asset table serves.
// Usage: node tools/bundle.mjs <repo root> <output folder> [--test-pages]
// With --test-pages the test flavour's pages are bundled into <output>/test/ as well: each .html, .js and .css file
// directly in tests/renderer/pages/ is one served file; modules they import live in its subfolders.
import { buildSync } from 'esbuild';
import { copyFileSync, existsSync, mkdirSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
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
  if (!existsSync(pages)) return;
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

export function bundleAll(root, output, { testPages = false } = {}) {
  for (const [served, entry] of BUNDLES) {
    const source = join(root, entry);
    const path = join(output, served);
    if (!existsSync(source)) {
      // Not written yet: the asset table leaves the file out and the page falls back.
      rmSync(path, { force: true });
      continue;
    }
    writeText(path, bundleText(source));
  }
  if (testPages) bundleTestPages(root, output);
  else rmSync(join(output, 'test'), { recursive: true, force: true });
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const args = process.argv.slice(2);
  const testPages = args.includes('--test-pages');
  const [root, output] = args.filter((arg) => arg !== '--test-pages');
  if (!root || !output) {
    console.error('usage: node tools/bundle.mjs <repo root> <output folder> [--test-pages]');
    process.exit(2);
  }
  try {
    bundleAll(root, output, { testPages });
  } catch (error) {
    console.error(`bundle: ${error.message}`);
    process.exit(1);
  }
}
