// Whether two answers of the page interface hold the same data. Every answer is a fresh store: a fresh notes list
// around the same frozen note objects (a changed note is a new object), and fresh copies of everything else. The
// views keep what they computed from the last answer while a new one holds the same data.

// The same items in the same order.
export function sameItems(a, b) {
  if (a === b) return true;
  if (!Array.isArray(a) || !Array.isArray(b) || a.length !== b.length) return false;
  for (let index = 0; index < a.length; index += 1) if (a[index] !== b[index]) return false;
  return true;
}

// The text of a small value (the categories, a flag record), once per object.
const texts = new WeakMap();
export function valueText(value) {
  if (value === null || typeof value !== 'object') return JSON.stringify(value ?? null);
  let text = texts.get(value);
  if (text === undefined) {
    text = JSON.stringify(value);
    texts.set(value, text);
  }
  return text;
}

export const sameValue = (a, b) => a === b || valueText(a) === valueText(b);
