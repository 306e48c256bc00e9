// The names the host keeps the notes under: each note's identifier as the host reads it (each lone surrogate as
// U+FFFD, as the host reads every text of a message), a repeated name with a suffix, as the host's names are unique.
// src/storage/store_split.cpp names the notes of a stored text the same way.

const LONE_SURROGATE = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g;

function hostName(id) {
  if (typeof id !== 'string') return id;
  return typeof id.toWellFormed === 'function' ? id.toWellFormed() : id.replace(LONE_SURROGATE, '\uFFFD');
}

// One name per note, in order. A repeated name counts on from the last copy of its identifier: every lower count is
// taken by then, so thousands of copies are named in linear time.
export function hostNames(notes) {
  const names = [];
  const taken = new Set();
  const copies = new Map();
  for (const note of notes) {
    const id = hostName(note.id);
    let name = id;
    if (taken.has(name)) {
      let copy = copies.get(id) || 0;
      do {
        copy += 1;
        name = id + '\u0000' + copy;
      } while (taken.has(name));
      copies.set(id, copy);
    }
    taken.add(name);
    names.push(name);
  }
  return names;
}
