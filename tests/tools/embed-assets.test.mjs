// The asset build: scripts hash the same whatever their line ends, and a missing file fails the build.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { test } from 'node:test';

const repo = resolve(new URL('.', import.meta.url).pathname, '../..');

const INTER = [400, 500, 600, 700].flatMap((weight) =>
  ['latin', 'cyrillic'].map((subset) => `node_modules/@fontsource/inter/files/inter-${subset}-${weight}-normal.woff2`));

// Every file the table serves, each a stand-in of one character or so.
const COMPLETE = {
  'src/renderer/index.html': '<p>',
  'bundles/tokens.css': 't',
  'bundles/styles.css': 's',
  'bundles/desktop-config.js': 'c',
  'bundles/tauri-bridge.js': 'b',
  'src/renderer/icons.js': 'i',
  'bundles/app.js': 'a',
  'src/renderer/assets/korvanel.svg': '<svg/>',
  'node_modules/@fontsource/chakra-petch/files/chakra-petch-latin-400-normal.woff2': 'f',
  ...Object.fromEntries(INTER.map((font) => [font, 'f'])),
  'src/renderer/quick/index.html': '<p>',
  'src/renderer/quick/quick.css': 'q',
  'bundles/quick/quick.js': 'q',
};

// A miniature repository with the given front-end files (null leaves one out), run through the real generator.
function run(changes = {}) {
  const root = mkdtempSync(join(tmpdir(), 'korvanel-assets-'));
  try {
    mkdirSync(join(root, 'icons'), { recursive: true });
    copyFileSync(join(repo, 'icons/icon.ico'), join(root, 'icons/icon.ico'));
    for (const [path, text] of Object.entries({ ...COMPLETE, ...changes })) {
      if (text === null) continue;
      mkdirSync(join(root, path, '..'), { recursive: true });
      writeFileSync(join(root, path), text);
    }
    const output = join(root, 'out.cpp');
    const result = spawnSync(process.execPath, [join(repo, 'tools/embed-assets.mjs'), root, output, join(root, 'bundles')],
      { encoding: 'utf8' });
    if (result.status !== 0) return { status: result.status, stderr: result.stderr };
    const cpp = readFileSync(output, 'utf8');
    return {
      status: 0,
      hashes: [...cpp.matchAll(/SourceKind::script, "('sha256-[^']+')"/g)].map((match) => match[1]),
      paths: [...cpp.matchAll(/\{"(\/[^"]+)", kAsset\d+, (\d+)\}/g)].map((match) => [match[1], Number(match[2])]),
    };
  } finally {
    rmSync(root, { recursive: true, force: true });
  }
}

test('a script hashes the same with CRLF or LF line ends, and a changed script hashes differently', () => {
  const hashOfApp = (text) => {
    const built = run({ 'bundles/app.js': text });
    // Scripts hash in path order: /app.js comes first.
    return built.hashes[0];
  };
  const lf = hashOfApp('one();\ntwo();\n');
  assert.equal(lf.length, 53);
  assert.equal(hashOfApp('one();\r\ntwo();\r\n'), lf);
  assert.notEqual(hashOfApp('one();\ntwo();\nthree();\n'), lf);
});

test('every file is in the table in serving order, and the scripts are hashed in path order', () => {
  const built = run();
  assert.equal(built.status, 0);
  assert.deepEqual(built.paths.map(([path]) => path), [
    '/index.html', '/tokens.css', '/styles.css', '/desktop-config.js', '/tauri-bridge.js', '/icons.js', '/app.js',
    '/assets/korvanel.svg', '/assets/fonts/ChakraPetch-Regular.woff2',
    ...INTER.map((font) => `/assets/fonts/${font.split('/').at(-1)}`),
    '/quick/index.html', '/quick/quick.css', '/quick/quick.js',
  ]);
  // The bridge is its bundle alone, with nothing joined in front of it.
  assert.deepEqual(built.paths.find(([path]) => path === '/tauri-bridge.js'), ['/tauri-bridge.js', 1]);
  assert.equal(built.hashes.length, 5);
});

test('a missing file fails the build and is named, instead of leaving the page without it', () => {
  for (const missing of ['bundles/app.js', 'bundles/desktop-config.js', 'src/renderer/quick/quick.css', INTER[3]]) {
    const built = run({ [missing]: null });
    assert.equal(built.status, 1, missing);
    assert.match(built.stderr, new RegExp(`${missing.split('/').at(-1).replace('.', '\\.')} does not exist`), missing);
  }
});
