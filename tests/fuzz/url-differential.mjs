// Our URL parser against Node's URL over a corpus: the files of the given folders, each read like the fuzz
// target's input ("base\ninput", or an input alone). Prints every input the two parse differently.
//   node tests/fuzz/url-differential.mjs <url_cli program> <folder>...
import { spawnSync } from 'node:child_process';
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';

const [cli, ...folders] = process.argv.slice(2);
const cases = [];
for (const folder of folders) {
  for (const name of readdirSync(folder)) {
    const path = join(folder, name);
    if (!statSync(path).isFile()) continue;
    const bytes = readFileSync(path);
    const text = new TextDecoder('utf-8', { fatal: false }).decode(bytes);
    // Only valid UTF-8: Node's URL takes text, ours takes bytes.
    if (!Buffer.from(text).equals(bytes)) continue;
    const cut = text.indexOf('\n');
    cases.push(cut < 0 ? [text, null] : [text.slice(cut + 1), text.slice(0, cut)]);
  }
}
const run = spawnSync(cli, { input: cases.map((item) => JSON.stringify(item)).join('\n') + '\n', maxBuffer: 1 << 28 });
const ours = run.stdout.toString().trim().split('\n').map((line) => JSON.parse(line));
let differences = 0;
cases.forEach(([input, base], i) => {
  let theirs = null;
  try {
    theirs = (base === null ? new URL(input) : new URL(input, base)).href;
  } catch {
    theirs = null;
  }
  if (theirs !== ours[i]) {
    differences += 1;
    console.log(JSON.stringify({ input, base, ours: ours[i], node: theirs }));
  }
});
console.log(`${cases.length} inputs, ${differences} differences`);
process.exitCode = differences === 0 ? 0 : 1;
