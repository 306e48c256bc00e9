// Deterministic stand-ins for the generated title, the natural-language search and the text formatting.
import { ServiceError } from './model.mjs';

const capitalise = (text) => text.replace(/^\p{Ll}/u, (letter) => letter.toUpperCase());

// The first six words of the first non-empty line, at most 60 characters.
export function titleFor(text) {
  const line = String(text).split('\n').map((l) => l.trim()).find((l) => l !== '') ?? '';
  const words = line.split(/\s+/).filter(Boolean).slice(0, 6).join(' ');
  return capitalise(words.length > 60 ? words.slice(0, 60).trimEnd() : words);
}

export function generateTitle(request) {
  if (typeof request?.body !== 'string' || request.body.trim() === '') {
    throw new ServiceError(400, 'empty_body', 'body must be a non-empty text');
  }
  return { title: titleFor(request.body) };
}

// Candidates that contain any word of the query (two letters or more), most matches first, ties in given order.
export function search(request) {
  if (typeof request?.query !== 'string' || !Array.isArray(request.notes)) {
    throw new ServiceError(400, 'invalid_request', 'query must be a text and notes a list');
  }
  const words = [...new Set(request.query.toLowerCase().split(/[^\p{L}\p{N}]+/u).filter((w) => w.length >= 2))];
  const scored = [];
  request.notes.forEach((note, index) => {
    if (note === null || typeof note !== 'object' || typeof note.id !== 'string') return;
    const haystack = [note.title, note.body, ...(Array.isArray(note.tags) ? note.tags : []), note.spaceName]
      .filter((part) => typeof part === 'string').join(' ').toLowerCase();
    const matched = words.filter((word) => haystack.includes(word));
    if (matched.length) scored.push({ index, id: note.id, matched });
  });
  scored.sort((a, b) => b.matched.length - a.matched.length || a.index - b.index);
  return { results: scored.map(({ id, matched }) => ({ id, reason: `Совпадение: ${matched.join(', ')}` })) };
}

// Trims every line, squeezes runs of spaces, keeps one blank line between paragraphs, capitalises each paragraph.
export function format(request) {
  if (typeof request?.text !== 'string' || request.text.trim() === '') {
    throw new ServiceError(400, 'empty_text', 'text must be a non-empty text');
  }
  const paragraphs = request.text.replace(/\r\n?/g, '\n').split(/\n\s*\n/)
    .map((p) => p.split('\n').map((line) => line.trim().replace(/[ \t]+/g, ' ')).filter(Boolean).join('\n'))
    .filter(Boolean)
    .map(capitalise);
  const formatted = paragraphs.join('\n\n');
  return { formatted_text: formatted, title: titleFor(formatted) };
}
