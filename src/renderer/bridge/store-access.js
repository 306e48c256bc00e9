// Store access: the page's own copy of the document, kept in memory and normalised, and its durable copy, which the
// host holds for the whole program. A save sends the host only what changed; the other page's saves arrive by the
// host's event.
//
// What the page holds:
// - `storeState.doc`: the normalised document. Its notes are frozen and shared with every answer; everything else
//   is copied into each answer, so no caller's change reaches it unsaved.
// - a text per note (the note's JSON, made once per note object, or the text it was stored as when normalising left
//   it as it was), and the parts the host holds, so a save sends the changed notes and the text around them (see
//   store_host.hpp for the protocol). The host holds the stored text in parts from the start, so the first save
//   after a start sends only what changed too.
// At start the stored document comes in pieces, asked for at once: the notes of each piece are taken in while the
// next one crosses from the host.
// Local storage no longer holds the document (its fixed per-origin quota holds under 2.7 million characters);
// an older version's copy there is imported once, written to the host and removed.

import { SAVE_COUNTER_FIELD, STORE_KEY } from './constants.js';
import { isPlainObject, uuid } from './values.js';
import { invoke } from './host.js';
import { createInitialStore, defaultSuggestions, normalizeNote, normalizeSaveCounter, normalizeStore } from './model.js';
import { mergeKeptDocument } from './store-merge.js';
import { hostNames } from './host-names.js';
import { STORE_SAVING_EVENT, noteSaveFailed, noteSaved, noteUnreadable, onHostSaving } from './store-health.js';
import { concernState, replaceable } from './test-seam.js';

// The host announces every accepted write with this event: { revision, writer }.
export const STORE_SAVED_EVENT = 'korvanel-store-saved';
export const STALE_PARTS = 'stale_store_parts';
// Fields of older versions: the key that sealed the tokens of the local-storage copy (kept in the protected copy)
// and the sealed tokens themselves.
export const LEGACY_SEAL_KEY_FIELD = 'tokenSealKey';
export const LEGACY_SEALED_TOKENS_FIELD = 'sealedTokens';

const listeners = [];
// The notes this page has normalised, each frozen and never normalised again, with its JSON text once a save needed it
// (null until then).
const noteTexts = new WeakMap();

// What other concerns do with the documents this page saves or hears of; main.js connects them.
const hooks = {
  // Every document saved here or taken from the other page's save.
  documentChanged: () => undefined,
  // A document the other page saved.
  otherPageSaved: () => undefined,
};

export function connectStore(handlers) {
  Object.assign(hooks, handlers);
}

export const storeState = concernState({
  doc: null,
  highestSaveCounter: 0,
  // This page's name towards the host, for its lifetime.
  writer: uuid(),
  // The host's revision that `doc` reflects, and the parts the host holds from this page (null: the host holds a
  // whole text, or nothing yet, so the next save sends every part).
  hostRevision: 0,
  hostParts: null,
  // Parts sent and not yet acknowledged: a read of the other page's changes leaves them as this page has them.
  unsent: null,
  // The parts the host last confirmed holding (a reply to a write, or a read): what both pages started from.
  ackedParts: null,
  reading: null,
  readAgain: false,
});

function deepFreeze(value) {
  if (value !== null && typeof value === 'object' && !Object.isFrozen(value)) {
    Object.freeze(value);
    for (const key of Object.keys(value)) {
      const item = value[key];
      if (item !== null && typeof item === 'object') deepFreeze(item);
    }
  }
  return value;
}

export function isKeptNote(note) {
  return noteTexts.has(note);
}

// Values that most notes hold, frozen once and shared: freezing each note's own copies was a good part of a start.
const EMPTY_LIST = Object.freeze([]);
const DEFAULT_SUGGESTIONS = deepFreeze(defaultSuggestions());

// The note as the document keeps it: frozen, with its text made once. A note is only ever kept as normalising made
// it, before anything else holds it, so its empty lists and default suggestions can be swapped for the shared ones.
export function keptNote(note) {
  if (!noteTexts.has(note)) {
    for (const key of ['tags', 'tasks', 'imageIds']) {
      if (Array.isArray(note[key]) && note[key].length === 0) note[key] = EMPTY_LIST;
    }
    if (sameJson(note.suggestions, DEFAULT_SUGGESTIONS)) note.suggestions = DEFAULT_SUGGESTIONS;
    noteTexts.set(deepFreeze(note), null);
  }
  return note;
}

export function noteText(note) {
  let text = noteTexts.get(keptNote(note));
  if (text === null) {
    text = JSON.stringify(note);
    noteTexts.set(note, text);
  }
  return text;
}

// A note read from the host keeps the text it came with when normalising leaves it as it was.
function noteFromText(text) {
  const raw = JSON.parse(text);
  const note = keptNote(normalizeNote(raw));
  if (sameJson(raw, note)) noteTexts.set(note, text);
  return note;
}

function copyValue(value) {
  return value !== null && typeof value === 'object' ? JSON.parse(JSON.stringify(value)) : value;
}

// An answer for callers: every value copied but the frozen notes, which are shared.
export function snapshot(doc) {
  const copy = {};
  for (const key of Object.keys(doc)) copy[key] = key === 'notes' ? doc.notes.slice() : copyValue(doc[key]);
  return copy;
}

// A caller's store, normalised with the notes this page normalised before passed through as they are.
export function normalizedDocument(store) {
  const doc = normalizeStore(store, isKeptNote);
  doc.notes = doc.notes.map(keptNote);
  for (const key of Object.keys(doc)) if (key !== 'notes') doc[key] = copyValue(doc[key]);
  return doc;
}

export function getStore() {
  if (storeState.doc === null) return normalizeStore(null);
  return snapshot(storeState.doc);
}

export function notifyListeners(store) {
  for (const listener of listeners.slice()) {
    try {
      listener(store);
    } catch (error) {
      // One failing view must not turn a completed save into a failed operation.
      queueMicrotask(() => {
        throw error;
      });
    }
  }
}

// The document's JSON text in parts: exactly JSON.stringify(doc), cut around the notes. Notes are named by their
// identifier as the host reads it; a repeated name gets a suffix, as the host's names must be unique.
export function documentParts(doc) {
  const head = [];
  const tail = [];
  let afterNotes = false;
  for (const key of Object.keys(doc)) {
    if (key === 'notes') {
      afterNotes = true;
      continue;
    }
    const text = JSON.stringify(doc[key]);
    if (text !== undefined) (afterNotes ? tail : head).push(JSON.stringify(key) + ':' + text);
  }
  const order = hostNames(doc.notes);
  const texts = new Map();
  doc.notes.forEach((note, index) => texts.set(order[index], noteText(note)));
  return {
    before: '{' + head.map((entry) => entry + ',').join('') + '"notes":[',
    after: ']' + tail.map((entry) => ',' + entry).join('') + '}',
    order,
    texts,
  };
}

function sameOrder(left, right) {
  if (left.length !== right.length) return false;
  for (let index = 0; index < left.length; index += 1) if (left[index] !== right[index]) return false;
  return true;
}

// What the host needs to hold `parts`: everything when it holds none of ours, else what differs.
export function partsMessage(parts, held, base) {
  if (held === null) {
    return {
      writer: storeState.writer,
      before: parts.before,
      after: parts.after,
      order: parts.order,
      notes: parts.order.map((name) => [name, parts.texts.get(name)]),
    };
  }
  const message = { writer: storeState.writer, base };
  if (parts.before !== held.before || parts.after !== held.after) {
    message.before = parts.before;
    message.after = parts.after;
  }
  if (!sameOrder(parts.order, held.order)) message.order = parts.order;
  const notes = [];
  for (const name of parts.order) {
    const text = parts.texts.get(name);
    if (held.texts.get(name) !== text) notes.push([name, text]);
  }
  message.notes = notes;
  return message;
}

// Sends the host what it lacks of `doc`. A failure is shown until a write succeeds (the host keeps the document and
// tries again; the next save sends what the host did not confirm); a base the other page has moved past is settled by
// reading its changes first.
export function sendToHost(doc) {
  const parts = documentParts(doc);
  const message = partsMessage(parts, storeState.hostParts, storeState.hostRevision);
  storeState.hostParts = parts;
  storeState.unsent = parts;
  invoke('write_app_store', { parts: message }).then(
    (reply) => {
      noteSaved();
      if (isPlainObject(reply) && Number.isSafeInteger(reply.revision)) {
        if (reply.revision >= storeState.hostRevision) storeState.ackedParts = parts;
        storeState.hostRevision = Math.max(storeState.hostRevision, reply.revision);
      }
      if (storeState.unsent === parts) storeState.unsent = null;
    },
    (error) => {
      if (error !== STALE_PARTS) noteSaveFailed(error);
      if (storeState.unsent !== parts) return;
      // What the host last confirmed is what it holds from this page: the next save sends what differs from it
      // (every part when nothing was confirmed), after the other page's changes when the base was stale.
      storeState.hostParts = storeState.ackedParts;
      if (error === STALE_PARTS) readOtherPageChanges();
    },
  );
}

export const saveStore = replaceable('saveStore', function saveStore(store, options) {
  const doc = normalizedDocument(store);
  // Every save counts one higher than any document this page has seen, so a load can tell a durable copy that lags
  // behind another copy from a newer one.
  doc[SAVE_COUNTER_FIELD] = Math.max(storeState.highestSaveCounter, doc[SAVE_COUNTER_FIELD]) + 1;
  storeState.highestSaveCounter = doc[SAVE_COUNTER_FIELD];
  storeState.doc = doc;
  sendToHost(doc);
  const saved = snapshot(doc);
  hooks.documentChanged(saved);
  if (!options || options.notify !== false) notifyListeners(saved);
  return saved;
});

export function parseDocument(raw) {
  if (typeof raw !== 'string' || raw === '') return null;
  try {
    const doc = JSON.parse(raw);
    return isPlainObject(doc) ? doc : null;
  } catch (_) {
    return null;
  }
}

// A document of an older version: the sealing key goes, and sealed tokens that only that key opened give way to the
// session of `clearSession` (the durable copy always held the tokens in clear), or to none.
export function withoutLegacyFields(doc, clearSession) {
  const result = Object.assign({}, doc);
  delete result[LEGACY_SEAL_KEY_FIELD];
  if (isPlainObject(result.auth) && typeof result.auth[LEGACY_SEALED_TOKENS_FIELD] === 'string') {
    result.auth = isPlainObject(clearSession) && !hasOwnSealed(clearSession) ? clearSession : null;
  }
  return result;
}

function hasOwnSealed(auth) {
  return typeof auth[LEGACY_SEALED_TOKENS_FIELD] === 'string';
}

// Takes a document read from the host as this page's own.
function adopt(doc) {
  storeState.doc = doc;
  storeState.highestSaveCounter = Math.max(storeState.highestSaveCounter, doc[SAVE_COUNTER_FIELD]);
}

// The host's parts after a read `reply` (null when the reply leaves them unknown).
export function partsAfterReply(held, reply) {
  if (typeof reply.before !== 'string' && held === null) return null;
  const parts = {
    before: typeof reply.before === 'string' ? reply.before : held.before,
    after: typeof reply.after === 'string' ? reply.after : held.after,
    order: Array.isArray(reply.order) ? reply.order.slice() : held.order.slice(),
    texts: new Map(),
  };
  const sent = new Map(Array.isArray(reply.notes) ? reply.notes : []);
  for (const name of parts.order) {
    const text = sent.has(name) ? sent.get(name) : held ? held.texts.get(name) : undefined;
    if (typeof text !== 'string') return null;
    parts.texts.set(name, text);
  }
  return parts;
}

// The document the host's parts hold, with the notes this page already has reused as they are. What this page sent
// and the host has not confirmed (`unsent`, against `base`, the parts both pages started from) stays as this page
// has it: its changed notes, its order when it changed it (the other page's new notes first), its text around the
// notes when it changed that (with the other page's additions and removals of push marks).
export function documentFromParts(parts, own, unsent, base) {
  const ownNotes = new Map();
  if (own) for (const note of own.notes) ownNotes.set(noteText(note), note);
  let outsideText = parts.before + parts.after;
  let order = parts.order;
  const mine = new Map();
  if (unsent) {
    const baseTexts = base ? base.texts : new Map();
    for (const name of unsent.order) {
      if (unsent.texts.get(name) !== baseTexts.get(name)) mine.set(name, unsent.texts.get(name));
    }
    const removedHere = base ? base.order.filter((name) => !unsent.texts.has(name)) : [];
    if (!base || !sameOrder(unsent.order, base.order)) {
      const known = base ? new Set(base.order) : new Set();
      const theirNew = parts.order.filter((name) => !known.has(name) && !unsent.texts.has(name));
      const theirs = new Set(parts.order);
      // Notes the other page removed go, unless this page changed them.
      order = theirNew.concat(unsent.order.filter((name) => theirs.has(name) || mine.has(name) || !known.has(name)));
    } else {
      order = parts.order.filter((name) => !removedHere.includes(name));
    }
    if (!base || unsent.before !== base.before || unsent.after !== base.after) {
      const marks = (text) => {
        const value = JSON.parse(text).notePendingSync;
        return isPlainObject(value) ? value : {};
      };
      const theirs = marks(outsideText);
      const start = base ? marks(base.before + base.after) : {};
      const outside = JSON.parse(unsent.before + unsent.after);
      const merged = Object.assign({}, isPlainObject(outside.notePendingSync) ? outside.notePendingSync : {});
      for (const id of Object.keys(start)) if (!(id in theirs)) delete merged[id];
      for (const id of Object.keys(theirs)) if (!(id in start)) merged[id] = true;
      outside.notePendingSync = merged;
      outsideText = JSON.stringify(outside);
    }
  }
  const outside = JSON.parse(outsideText);
  const notes = [];
  const seen = new Set();
  for (const name of order) {
    if (seen.has(name)) continue;
    seen.add(name);
    const text = mine.has(name) ? mine.get(name) : parts.texts.has(name) ? parts.texts.get(name) : unsent && unsent.texts.get(name);
    if (typeof text !== 'string') continue;
    notes.push(ownNotes.get(text) || noteFromText(text));
  }
  outside.notes = notes;
  return normalizedDocument(outside);
}

// Whether two values read from JSON are the same, key order included.
export function sameJson(left, right) {
  if (left === right) return true;
  if (left === null || right === null || typeof left !== 'object' || typeof right !== 'object') return false;
  if (Array.isArray(left) !== Array.isArray(right)) return false;
  const keys = Object.keys(left);
  const rightKeys = Object.keys(right);
  if (keys.length !== rightKeys.length) return false;
  for (let index = 0; index < keys.length; index += 1) {
    if (keys[index] !== rightKeys[index] || !sameJson(left[keys[index]], right[keys[index]])) return false;
  }
  return true;
}

// The parts of a whole text as the host cut it (`split`: the JSON text of the notes' names, and the lengths of the
// text before the notes, of each note and of the text after them, the notes joined by ","); null when the cut does not
// fit the text.
export function partsOfText(text, split, first = true, last = true) {
  if (!isPlainObject(split) || typeof split.order !== 'string' || typeof split.sizes !== 'string') return null;
  let order;
  try {
    order = JSON.parse(split.order);
  } catch (_) {
    return null;
  }
  const sizes = split.sizes.split(',').map(Number);
  if (!Array.isArray(order) || sizes.length !== order.length + 2 || !sizes.every(Number.isSafeInteger)) return null;
  const before = text.slice(0, sizes[0]);
  if (before.length !== sizes[0] || (first ? !before.endsWith('[') : before !== '')) return null;
  const texts = new Map();
  let at = sizes[0];
  for (let index = 0; index < order.length; index += 1) {
    if (index > 0 && text[at++] !== ',') return null;
    const note = text.slice(at, at + sizes[index + 1]);
    if (typeof order[index] !== 'string' || texts.has(order[index]) || note[0] !== '{' || !note.endsWith('}')) return null;
    texts.set(order[index], note);
    at += sizes[index + 1];
  }
  const after = text.slice(at);
  if (after.length !== sizes[sizes.length - 1] || (last ? after[0] !== ']' : after !== '')) return null;
  return { before, after, order, texts };
}

// Each note read in a whole text that normalising left as it was keeps its stored text: the first save then finds
// it unchanged instead of serialising every note to compare.
function keepStoredTexts(rawNotes, notes, parts) {
  if (!Array.isArray(rawNotes) || rawNotes.length !== notes.length || notes.length !== parts.order.length) return;
  for (let index = 0; index < notes.length; index += 1) {
    if (noteTexts.get(notes[index]) === null && sameJson(rawNotes[index], notes[index])) {
      noteTexts.set(notes[index], parts.texts.get(parts.order[index]));
    }
  }
}

// Takes a read of the host's copy; answers whether this page's document changed.
export function applyHostReply(reply) {
  if (!isPlainObject(reply) || !Number.isSafeInteger(reply.revision)) return false;
  if (!('text' in reply) && !('notes' in reply)) {
    // Nothing changed since the revision asked about.
    storeState.hostRevision = Math.max(storeState.hostRevision, reply.revision);
    return false;
  }
  let parts = null;
  if ('text' in reply) {
    // A whole text (the stored file as read at start, or a caller outside this program's pages), which the host may
    // also hold in parts, cut where `split` says.
    const doc = parseDocument(reply.text);
    storeState.hostRevision = reply.revision;
    storeState.hostParts = null;
    if (!doc) return false;
    parts = partsOfText(reply.text, reply.split);
    const unsent = storeState.unsent;
    if (!unsent || parts === null) {
      const whole = normalizedDocument(withoutLegacyFields(doc, null));
      if (!unsent) {
        if (parts !== null) {
          keepStoredTexts(doc.notes, whole.notes, parts);
          storeState.hostParts = parts;
          storeState.ackedParts = parts;
        }
        adopt(whole);
        return true;
      }
      // This page's changes that the host has not confirmed stay on top of the whole text, and go to the host again
      // as a whole document: taking the text alone would drop what the user just did.
      storeState.unsent = null;
      storeState.ackedParts = null;
      adopt(documentFromParts(documentParts(whole), storeState.doc, unsent, null));
      sendToHost(storeState.doc);
      return true;
    }
    // With parts, this page's unconfirmed changes go on top of them as after any read of parts.
  } else {
    parts = partsAfterReply(storeState.hostParts, reply);
  }
  storeState.hostRevision = reply.revision;
  if (parts === null) {
    storeState.hostParts = null;
    return false;
  }
  const unsent = storeState.unsent;
  const base = storeState.ackedParts;
  storeState.hostParts = parts;
  storeState.ackedParts = parts;
  adopt(documentFromParts(parts, storeState.doc, unsent, base));
  if (unsent) {
    // This page's refused or unanswered changes go again, on top of the other page's.
    storeState.unsent = null;
    sendToHost(storeState.doc);
  }
  return true;
}

// Reads what the other page saved since the revision this page holds, one read at a time.
export function readOtherPageChanges() {
  if (storeState.reading) {
    storeState.readAgain = true;
    return storeState.reading;
  }
  const since = storeState.hostParts === null ? 0 : storeState.hostRevision;
  storeState.reading = invoke('read_app_store', { since })
    .then((reply) => {
      if (!applyHostReply(reply) || storeState.doc === null) return;
      const store = snapshot(storeState.doc);
      hooks.documentChanged(store);
      hooks.otherPageSaved(store);
      notifyListeners(store);
    })
    .catch(() => undefined)
    .then(() => {
      storeState.reading = null;
      if (storeState.readAgain) {
        storeState.readAgain = false;
        return readOtherPageChanges();
      }
      return undefined;
    });
  return storeState.reading;
}

export function onHostStoreSaved(event) {
  const payload = event && event.payload;
  if (!isPlainObject(payload) || payload.writer === storeState.writer) return;
  if (!Number.isSafeInteger(payload.revision) || payload.revision <= storeState.hostRevision) return;
  readOtherPageChanges();
}

export function listenForOtherPages() {
  const shell = window.__KORVANEL_SHELL__;
  if (!shell || typeof shell.listen !== 'function') return Promise.resolve();
  return Promise.all([STORE_SAVED_EVENT, STORE_SAVING_EVENT].map((name) =>
    Promise.resolve(shell.listen(name, name === STORE_SAVED_EVENT ? onHostStoreSaved : onHostSaving)).catch(() => undefined)));
}

export function readLocalText() {
  try {
    return localStorage.getItem(STORE_KEY);
  } catch (_) {
    return null;
  }
}

// An older version's working copy in local storage goes (a reset leaves none behind).
export function removeLocalDocument() {
  try {
    localStorage.removeItem(STORE_KEY);
  } catch (_) {
    // Nothing to remove.
  }
}

// Sends the whole of this page's document to the host, as the first write of a start. `kept` names the copies the
// host kept aside whose notes it now holds. Answers whether the host took it.
async function writeWholeDocument(kept) {
  const parts = documentParts(storeState.doc);
  storeState.hostParts = parts;
  storeState.ackedParts = parts;
  const message = partsMessage(parts, null, 0);
  if (kept.length > 0) message.kept = kept;
  try {
    const written = await invoke('write_app_store', { parts: message });
    noteSaved();
    if (isPlainObject(written) && Number.isSafeInteger(written.revision)) storeState.hostRevision = written.revision;
    return true;
  } catch (error) {
    if (error !== STALE_PARTS) noteSaveFailed(error);
    storeState.hostParts = null;
    return false;
  }
}

// Stored files the host kept aside at earlier starts because they did not open then (their key was not at hand),
// which open now: their notes join the document, note by note (store-merge.js), and the result goes to the host,
// which retires the copies once it is durable. A copy that cannot be taken now is offered again at the next start.
async function takeKeptCopies(reply, hostDoc) {
  if (!isPlainObject(reply) || !Array.isArray(reply.kept)) return hostDoc;
  let doc = hostDoc;
  const names = [];
  for (const entry of reply.kept) {
    if (!Array.isArray(entry) || typeof entry[0] !== 'string') continue;
    const keptDoc = parseDocument(entry[1]);
    if (!keptDoc) continue;
    const taken = normalizedDocument(withoutLegacyFields(keptDoc, null));
    doc = doc ? normalizedDocument(mergeKeptDocument(doc, taken)) : taken;
    names.push(entry[0]);
  }
  if (names.length === 0) return hostDoc;
  // Newer than both, so no copy of either reads as the newer one again.
  doc[SAVE_COUNTER_FIELD] += 1;
  adopt(doc);
  await writeWholeDocument(names);
  return doc;
}

// How many pieces the start-up read asks the host for at once: each piece's notes are taken in while the next
// piece crosses from the host.
export const START_READ_SLICES = 16;

// The stored document as the host holds it in parts, read in pieces: { revision, doc, parts }, or null when the
// pieces do not make one document (the caller then reads it whole).
async function readStoredPieces(replies) {
  let revision = null;
  let before = '';
  let after = '';
  const order = [];
  const texts = new Map();
  const notes = [];
  for (let index = 0; index < replies.length; index += 1) {
    const reply = await replies[index];
    if (!isPlainObject(reply) || !isPlainObject(reply.slice) || reply.slice.index !== index) return null;
    if (revision !== null && reply.revision !== revision) return null;
    revision = reply.revision;
    const piece = typeof reply.text === 'string' ? partsOfText(reply.text, reply.split, index === 0, index === replies.length - 1) : null;
    if (piece === null) return null;
    if (index === 0) before = piece.before;
    if (index === replies.length - 1) after = piece.after;
    for (const name of piece.order) {
      if (texts.has(name)) return null;
      order.push(name);
      texts.set(name, piece.texts.get(name));
      notes.push(noteFromText(piece.texts.get(name)));
    }
  }
  const outside = parseDocument(before + after);
  if (!outside || !Number.isSafeInteger(revision)) return null;
  const doc = withoutLegacyFields(outside, null);
  doc.notes = notes;
  return { revision, doc: normalizedDocument(doc), parts: { before, after, order, texts } };
}

// The start-up read of the host's copy, in pieces when the host holds parts: { taken, first }, whether the page took a
// document, and the reply that carries the copies the host kept aside (the first piece asks for them).
async function readStoredDocument() {
  const replies = Array.from({ length: START_READ_SLICES }, (_, slice) => invoke('read_app_store',
    slice === 0 ? { since: 0, slice, slices: START_READ_SLICES, kept: true } : { since: 0, slice, slices: START_READ_SLICES }));
  for (const reply of replies) reply.catch(() => undefined);
  let first = await replies[0];
  // A host that answers the plain form gives the whole text; one that holds the text whole gives it in the first
  // piece.
  if (typeof first === 'string') first = { revision: 0, text: first };
  if (isPlainObject(first) && isPlainObject(first.slice)) {
    let stored = null;
    try {
      stored = await readStoredPieces(replies);
    } catch (_) {
      stored = null;
    }
    if (stored !== null) {
      storeState.hostRevision = stored.revision;
      storeState.hostParts = stored.parts;
      storeState.ackedParts = stored.parts;
      adopt(stored.doc);
      return { taken: true, first };
    }
    first = await invoke('read_app_store', { since: 0, kept: true });
  }
  let taken = false;
  try {
    taken = isPlainObject(first) && Number.isSafeInteger(first.revision) && applyHostReply(first);
  } catch (_) {
    taken = false;
  }
  return { taken, first };
}

// The start-up import: the host's copy, with the notes of the copies the host kept aside when they open now; an
// older version's local-storage copy when it is newer by its save counter (written to the host, then removed from
// local storage); else the installer's theme for a new store.
export async function importAppStoreOnce() {
  try {
    const listening = listenForOtherPages();
    let hostDoc = null;
    let first = null;
    try {
      const read = await readStoredDocument();
      first = read.first;
      if (isPlainObject(first)) {
        noteUnreadable(first.damaged);
        if (typeof first.unsaved === 'string') noteSaveFailed(first.unsaved);
      }
      if (read.taken) hostDoc = storeState.doc;
    } catch (_) {
      hostDoc = null;
    }
    await listening;
    hostDoc = await takeKeptCopies(first, hostDoc);
    const localDoc = parseDocument(readLocalText());
    if (localDoc) {
      const clearSession = hostDoc ? hostDoc.auth : null;
      if (!hostDoc || normalizeSaveCounter(localDoc[SAVE_COUNTER_FIELD]) > hostDoc[SAVE_COUNTER_FIELD]) {
        adopt(normalizedDocument(withoutLegacyFields(localDoc, clearSession)));
        // Kept for the next start when the host does not take it: it still reads as the newer copy then.
        if (!(await writeWholeDocument([]))) return;
      }
      removeLocalDocument();
      return;
    }
    if (hostDoc) return;
    const theme = await invoke('read_install_theme').catch(() => null);
    if (theme === 'light' || theme === 'dark') {
      const store = createInitialStore();
      store.theme = theme;
      adopt(normalizedDocument(store));
    }
  } catch (_) {
    // The import never fails: the page goes on with what it holds.
  }
}

// The service calls need only the address and the session: a copy of those, without copying the notes.
export function serviceStore() {
  const doc = storeState.doc || normalizeStore(null);
  return { apiBaseUrl: doc.apiBaseUrl, auth: isPlainObject(doc.auth) ? Object.assign({}, doc.auth) : null };
}

export function onStoreChanged(callback) {
  if (typeof callback === 'function') listeners.push(callback);
}
