// The body text functions the list needs. Interim forms until the shared body modules land; they follow
// the same body format (markers, checklist lines, inline markup, placeholders, search aliases).

const IMAGE_MARKER = /!\[\]\(korvanel-image:[^)]*\)/g;
const FILE_MARKER = /\[([^\]]+)\]\(korvanel-file:[^)]+\)/g;
const MARKUP_TOKEN = /\[\[\/?kv:(?:b|i|u|c(?:=(?:blue|red|green|yellow))?)\]\]/g;
const PLACEHOLDERS = new Set(['пиши тут...', 'продолжи заметку...', 'начни заметку...']);
const SEARCH_ALIASES = [
  ['slack', 'слак'], ['слак', 'slack'], ['xiaomi', 'сяоми'], ['сяоми', 'xiaomi'],
  ['oneplus', 'ванплас'], ['ванплас', 'oneplus'], ['oppo', 'оппо'], ['оппо', 'oppo'],
];

const isPlaceholderLine = (line) =>
  PLACEHOLDERS.has(line.replace(/…/g, '...').replace(/\s+/g, ' ').trim().toLowerCase());

export function bodyPreview(body) {
  const text = String(body ?? '')
    .split('\n')
    .filter((line) => !isPlaceholderLine(line))
    .join('\n')
    .replace(MARKUP_TOKEN, '')
    .replace(IMAGE_MARKER, '')
    .replace(FILE_MARKER, '$1')
    .replace(/^\s*-\s*\[[ xX]?\]\s*/gm, '')
    .replace(/^\s*-\s+/gm, '');
  return text.replace(/\n{3,}/g, '\n\n').trim();
}

export function normalizeSearchText(text) {
  let result = String(text ?? '').toLowerCase();
  for (const [word, alias] of SEARCH_ALIASES) result = result.split(word).join(`${word} ${alias}`);
  return result;
}

const IMAGE_ID = /!\[\]\(korvanel-image:([^)]+)\)/g;
const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;

export const isValidImageId = (id) => UUID.test(String(id ?? '').trim());

export function imageIdsFromBody(body) {
  return [...String(body ?? '').matchAll(IMAGE_ID)].map((match) => match[1]).filter(isValidImageId);
}
