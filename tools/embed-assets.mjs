// Builds the embedded front end: each file Brotli-compressed into a C++ table, with the script hashes.
// Usage: node tools/embed-assets.mjs <repo root> <output .cpp> <bundle folder>
// The bundle folder holds what tools/bundle.mjs made: the scripts and style sheets built from modules, and in the
// test flavour the test pages under test/, served at /test/.
import { createHash } from 'node:crypto';
import { existsSync, readdirSync, readFileSync, writeFileSync, mkdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { brotliCompressSync, constants } from 'node:zlib';

const [root, output, bundles] = process.argv.slice(2);
if (!root || !output || !bundles) {
  console.error('usage: node tools/embed-assets.mjs <repo root> <output .cpp> <bundle folder>');
  process.exit(2);
}

const renderer = join(root, 'src/renderer');
const FONT = 'node_modules/@fontsource/chakra-petch/files/chakra-petch-latin-400-normal.woff2';
// The interface font: Latin and Cyrillic in the weights that styles/fonts.css declares.
const INTER = [400, 500, 600, 700].flatMap((weight) =>
  ['latin', 'cyrillic'].map((subset) => `inter-${subset}-${weight}-normal.woff2`));

// Served path and the file it comes from. A file that is not written yet is left out, and an
// unknown path falls back to the main page anyway.
const entries = [
  ['/index.html', join(renderer, 'index.html')],
  ['/tokens.css', join(bundles, 'tokens.css')],
  ['/styles.css', join(bundles, 'styles.css')],
  ['/desktop-config.js', join(renderer, 'desktop-config.js')],
  // The bridge seals the sign-in tokens with tweetnacl, served in front of it as one classic script.
  ['/tauri-bridge.js', [join(root, 'node_modules/tweetnacl/nacl-fast.min.js'), join(bundles, 'tauri-bridge.js')]],
  ['/icons.js', join(renderer, 'icons.js')],
  ['/app.js', join(bundles, 'app.js')],
  ['/assets/korvanel.svg', join(renderer, 'assets/korvanel.svg')],
  ['/assets/fonts/ChakraPetch-Regular.woff2', join(root, FONT)],
  ...INTER.map((name) => [`/assets/fonts/${name}`, join(root, 'node_modules/@fontsource/inter/files', name)]),
  ['/quick/index.html', join(renderer, 'quick/index.html')],
  ['/quick/quick.css', join(renderer, 'quick/quick.css')],
  ['/quick/quick.js', join(bundles, 'quick/quick.js')],
];
const testPages = join(bundles, 'test');
if (existsSync(testPages)) {
  for (const name of readdirSync(testPages).sort()) entries.push([`/test/${name}`, join(testPages, name)]);
}

// Several sources of one path are joined with a newline between them.
const present = entries
  .map(([path, files]) => [path, Array.isArray(files) ? files : [files]])
  .filter(([path, files]) => {
    const missing = files.filter((file) => !existsSync(file));
    if (missing.length === 0) return true;
    console.warn(`embed-assets: ${path} left out, ${missing.join(', ')} does not exist`);
    return false;
  });

const bytesLiteral = (buffer) => {
  const lines = [];
  for (let i = 0; i < buffer.length; i += 24) {
    lines.push(Array.from(buffer.subarray(i, i + 24), (b) => `0x${b.toString(16).padStart(2, '0')}`).join(','));
  }
  return lines.join(',\n');
};
const cString = (text) => JSON.stringify(text);

// A script's hash is taken over its text with CRLF read as LF, so a checkout's line ends never matter.
const scriptHash = (buffer) => {
  const text = buffer.toString('utf8').replace(/\r\n/g, '\n');
  return `'sha256-${createHash('sha256').update(text, 'utf8').digest('base64')}'`;
};

let arrays = '';
let table = '';
let sources = '';
const hashes = [];
present.forEach(([path, files], index) => {
  const raw = Buffer.concat(files.flatMap((file, i) => (i === 0 ? [readFileSync(file)] : [Buffer.from('\n'), readFileSync(file)])));
  const compressed = brotliCompressSync(raw, {
    params: { [constants.BROTLI_PARAM_QUALITY]: 11, [constants.BROTLI_PARAM_SIZE_HINT]: raw.length },
  });
  arrays += `alignas(8) constexpr std::uint8_t kAsset${index}[] = {\n${bytesLiteral(compressed)}};\n`;
  table += `    {${cString(path)}, kAsset${index}, ${raw.length}},\n`;
  sources += `    {${cString(path)}, ${cString(files.join('\n'))}},\n`;
  if (path.endsWith('.js')) hashes.push([path, scriptHash(raw)]);
});
hashes.sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0));

// The bundle icon's first image (16 by 16, 32-bit bitmap rows bottom-up, BGRA) as straight RGBA rows
// top-down: every window shows it until the app's own icon is set.
function defaultIconRgba() {
  const ico = readFileSync(join(root, 'icons/icon.ico'));
  const width = ico[6] || 256;
  const height = ico[7] || 256;
  const offset = ico.readUInt32LE(18);
  const header = ico.readUInt32LE(offset);
  const bpp = ico.readUInt16LE(offset + 14);
  if (header !== 40 || bpp !== 32 || width !== 16 || height !== 16) {
    throw new Error('icons/icon.ico: the first image must be a 16x16 32-bit bitmap');
  }
  const pixels = Buffer.alloc(width * height * 4);
  for (let row = 0; row < height; row += 1) {
    const source = offset + header + (height - 1 - row) * width * 4;
    for (let x = 0; x < width; x += 1) {
      const at = source + x * 4;
      const to = (row * width + x) * 4;
      pixels[to] = ico[at + 2];
      pixels[to + 1] = ico[at + 1];
      pixels[to + 2] = ico[at];
      pixels[to + 3] = ico[at + 3];
    }
  }
  return pixels;
}
const icon = defaultIconRgba();

const cpp = `// Generated by tools/embed-assets.mjs from src/renderer; do not edit.
#include "config/embedded_assets.hpp"

namespace korvanel::config {

namespace {

${arrays}
constexpr webview::EmbeddedAsset kTable[] = {
${table}};

constexpr webview::SourceHash kScriptHashes[] = {
${hashes.map(([, hash]) => `    {webview::SourceKind::script, ${cString(hash)}},`).join('\n')}
};

constexpr AssetSource kSources[] = {
${sources}};

}  // namespace

webview::EmbeddedAssets embedded_assets() {
    webview::EmbeddedAssets assets{kTable, kScriptHashes, {}};
    assets.page_hashes.emplace("/index.html", std::vector<webview::SourceHash>{});
    assets.page_hashes.emplace("/quick/index.html", std::vector<webview::SourceHash>{});
    return assets;
}

std::span<const AssetSource> embedded_asset_sources() { return kSources; }

webview::Icon default_window_icon() {
    static constexpr std::uint8_t kIcon[] = {
${bytesLiteral(icon)}};
    return webview::Icon{16, 16, std::vector<std::uint8_t>(std::begin(kIcon), std::end(kIcon))};
}

}  // namespace korvanel::config
`;
mkdirSync(dirname(output), { recursive: true });
writeFileSync(output, cpp);
