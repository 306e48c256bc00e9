// One long note written and read by the body modules, at several lengths: prose holding what the markup gives a
// meaning to (old tokens, backslashes, a web address, brackets), once without formats (pasted text) and once with a
// format every few hundred characters, a checklist and an image after it. Medians of a few rounds, longer notes fewer. Arguments: lengths in characters.
// KORVANEL_BENCH_BODY=<folder> measures the body modules of another folder (an older version, say).
import { pathToFileURL } from 'node:url';

const folder = process.env.KORVANEL_BENCH_BODY || new URL('../../src/renderer/body/', import.meta.url).pathname;
const load = (name) => import(pathToFileURL(`${folder.replace(/\/?$/, '/')}${name}`).href);
const { bodyFromBlocks, bodyPreview, parseBodyBlocks } = await load('body-format.js');
const { titleFromBody } = await load('derive.js');
const { parseRichText, serializeRichText } = await load('rich-text.js');

const LENGTHS = process.argv.length > 2 ? process.argv.slice(2).map(Number) : [20000, 50000, 200000, 5000000];
const UUID = '0f8fad5b-d9cb-469f-a165-70867728950e';
const PARAGRAPH = 'Заметка о 2**3 и {red: цвете}, путь C:\\dir\\}, __подчёркнуто__ и ссылка https://example.com/a//b.\n' +
  'Обычная строка текста [в скобках] без разметки, довольно длинная, чтобы быть похожей на настоящую.\n';
const FORMATS = [
  { type: 'bold', color: '' }, { type: 'italic', color: '' }, { type: 'underline', color: '' },
  { type: 'color', color: 'red' },
];

function note(length, formatted) {
  const plainText = `${PARAGRAPH.repeat(Math.ceil(length / PARAGRAPH.length)).slice(0, length - 1).trimEnd()}.`;
  const spans = [];
  for (let start = 0, index = 0; formatted && start + 100 < length; start += 400, index += 1) {
    spans.push({ start, end: start + 60, ...FORMATS[index % FORMATS.length] });
  }
  const items = Array.from({ length: 20 }, (_, index) => ({ done: index % 2 === 0, text: `пункт ${index}` }));
  return { model: { plainText, spans }, items };
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

function timed(rounds, task) {
  const times = [];
  let result;
  for (let round = 0; round < rounds; round += 1) {
    const started = process.hrtime.bigint();
    result = task();
    times.push(Number(process.hrtime.bigint() - started) / 1e6);
  }
  return { ms: median(times), result };
}

const format = (ms) => (ms < 10 ? ms.toFixed(2) : ms.toFixed(0));
for (const [length, formatted] of LENGTHS.flatMap((length) => [[length, false], [length, true]])) {
  const { model, items } = note(length, formatted);
  const rounds = length > 1000000 ? 3 : 9;
  const write = timed(rounds, () => bodyFromBlocks([
    { type: 'text', value: serializeRichText(model) }, { type: 'image', id: UUID }, { type: 'checklist', items },
  ]));
  const body = write.result;
  const read = timed(rounds, () => parseBodyBlocks(body).map((block) => (block.type === 'text' ? parseRichText(block.value) : block)));
  if (read.result[0].plainText !== model.plainText) throw new Error(`the ${length}-character note did not read back`);
  const derive = timed(rounds, () => [titleFromBody(body), bodyPreview(body)]);
  const label = `${length.toLocaleString('en-US')}-character ${formatted ? 'formatted' : 'unformatted'} note`;
  console.log(`${label.padEnd(40)} write ${format(write.ms).padStart(7)} ms   read ${format(read.ms).padStart(7)} ms   title and preview ${format(derive.ms).padStart(7)} ms`);
  console.log(`BENCH ${JSON.stringify({
    figure: `rich text: ${label} written / read / title and preview (node, median)`,
    value: `${format(write.ms)} / ${format(read.ms)} / ${format(derive.ms)} ms`,
    goal: '',
  })}`);
}
