// The asset build: scripts hash the same whatever their line ends, and files that are missing are left out.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { test } from 'node:test';

const repo = resolve(new URL('.', import.meta.url).pathname, '../..');

// A miniature repository with the given front-end files, run through the real generator.
function generate(files) {
  const root = mkdtempSync(join(tmpdir(), 'korvanel-assets-'));
  try {
    mkdirSync(join(root, 'icons'), { recursive: true });
    copyFileSync(join(repo, 'icons/icon.ico'), join(root, 'icons/icon.ico'));
    for (const [path, text] of Object.entries(files)) {
      mkdirSync(join(root, path, '..'), { recursive: true });
      writeFileSync(join(root, path), text);
    }
    const output = join(root, 'out.cpp');
    execFileSync(process.execPath, [join(repo, 'tools/embed-assets.mjs'), root, output, join(root, 'bundles')], {
      stdio: 'pipe',
    });
    const cpp = readFileSync(output, 'utf8');
    return {
      hashes: [...cpp.matchAll(/SourceKind::script, "('sha256-[^']+')"/g)].map((match) => match[1]),
      paths: [...cpp.matchAll(/\{"(\/[^"]+)", kAsset\d+, (\d+)\}/g)].map((match) => [match[1], Number(match[2])]),
    };
  } finally {
    rmSync(root, { recursive: true, force: true });
  }
}

test('a script hashes the same with CRLF or LF line ends, and a changed script hashes differently', () => {
  const lf = generate({ 'src/renderer/index.html': '<p>', 'bundles/app.js': 'one();\ntwo();\n' });
  const crlf = generate({ 'src/renderer/index.html': '<p>', 'bundles/app.js': 'one();\r\ntwo();\r\n' });
  const other = generate({ 'src/renderer/index.html': '<p>', 'bundles/app.js': 'one();\ntwo();\nthree();\n' });
  assert.equal(lf.hashes.length, 1);
  assert.equal(lf.hashes[0].length, 53);
  assert.deepEqual(crlf.hashes, lf.hashes);
  assert.notDeepEqual(other.hashes, lf.hashes);
});

test('hashes follow path order and missing files are left out of the table', () => {
  const built = generate({
    'src/renderer/index.html': '<p>',
    'bundles/tauri-bridge.js': 'b',
    'bundles/app.js': 'a',
    'bundles/quick/quick.js': 'q',
  });
  assert.deepEqual(built.paths.map(([path]) => path), ['/index.html', '/tauri-bridge.js', '/app.js', '/quick/quick.js']);
  // The bridge is its bundle alone, with nothing joined in front of it.
  assert.deepEqual(built.paths.find(([path]) => path === '/tauri-bridge.js'), ['/tauri-bridge.js', 1]);
  assert.equal(built.hashes.length, 3);
});
