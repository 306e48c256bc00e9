// Prints what reading and writing note bodies costs: a long formatted body read into blocks and written back,
// the preview and title of many ordinary bodies (what the list and the bridge do per note).
import { bodyFromBlocks, bodyPreview, parseBodyBlocks } from '../src/renderer/body/body-format.js';
import { titleFromBody } from '../src/renderer/body/derive.js';
import { parseRichText, serializeRichText } from '../src/renderer/body/rich-text.js';

function time(label, rounds, task) {
  task();
  const started = process.hrtime.bigint();
  for (let index = 0; index < rounds; index += 1) task();
  const ms = Number(process.hrtime.bigint() - started) / 1e6 / rounds;
  console.log(`${label.padEnd(64)} ${ms.toFixed(3)} ms`);
}

const UUID = '0f8fad5b-d9cb-469f-a165-70867728950e';
const paragraph = 'Обычный текст заметки с [[kv:b]]жирным[[/kv:b]], 2\\**3 и ссылкой https://example.com/a. ';
const long = Array.from({ length: 400 }, (_, index) => (index % 20 === 0
  ? `![](korvanel-image:${UUID})\n\n- [ ] пункт ${index}\n- [x] готово\n\n`
  : `${paragraph.repeat(3)}\n`)).join('');
console.log(`long body: ${long.length} characters`);
time('parseBodyBlocks of the long body', 50, () => parseBodyBlocks(long));
const blocks = parseBodyBlocks(long);
time('bodyFromBlocks of its blocks', 50, () => bodyFromBlocks(blocks));
const text = blocks.find((block) => block.type === 'text').value;
time(`parseRichText + serializeRichText of a ${text.length}-character text`, 200, () => serializeRichText(parseRichText(text)));

const ordinary = Array.from({ length: 10000 }, (_, index) => `Заметка ${index}\n\n${paragraph}\n- [ ] купить ${index}`);
time('bodyPreview of 10000 ordinary bodies', 3, () => ordinary.forEach(bodyPreview));
time('titleFromBody of 10000 ordinary bodies', 3, () => ordinary.forEach(titleFromBody));
