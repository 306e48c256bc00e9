// Note sync: the push of marked notes, the pulls and the merge that keeps local work.

import { SYNC_DEFAULT_DELAY_MS } from './constants.js';
import { hasOwn, isPlainObject, nowISO, numberOf, objectOf, serialisable, textOf, timeValue } from './values.js';
import { ignoreFailure } from './host.js';
import {
  archiveRetentionDays, clearNotePending, hasAccessToken, idOf, isExpiredDeletedNote, normalizeNote,
  normalizePendingNoteIds,
} from './model.js';
import { getStore, keptNote, notifyListeners, saveStore, serviceStore } from './store-access.js';
import { judged, requestState } from './request.js';
import { renewedSessionKey, sessionKeyOf, signedInCall, signedInJsonCall } from './session.js';
import { settingsStep, withSettingsOutcome } from './settings-sync.js';
import { concernState, replaceable } from './test-seam.js';

export const SYNC_BATCH_SIZE = 400;
export const SYNC_PULL_PAGE_LIMIT = 100;
export const FULL_PULL_AGE_MS = 600000;
export const SYNC_PUSH_FAILED = 'Sync push failed.';
export const SYNC_PULL_FAILED = 'Sync pull failed.';

export const syncState = concernState({
  // The run under way; a request made meanwhile queues one more run after it.
  syncInFlight: null,
  syncQueued: false,
  syncQueuedForceFullPull: false,
  syncTimer: null,
});

export function syncUISnapshot(store) {
  return JSON.stringify({
    notes: store.notes,
    spaces: store.spaces,
    spaceDeletedAt: store.spaceDeletedAt,
    theme: store.theme,
    aiEnabled: store.aiEnabled,
    storageUsage: store.storageUsage,
  });
}

export function revisionOf(note) {
  const revision = numberOf(isPlainObject(note) ? note.serverRevision : 0);
  return Number.isFinite(revision) ? revision : 0;
}

// Pulled records are JSON from the service: "__proto__" must stay an ordinary key, never a prototype.
export function overlay(target, source) {
  for (const key of Object.keys(source)) {
    if (key !== '__proto__') target[key] = source[key];
  }
  return target;
}

export const scheduleSync = replaceable('scheduleSync', function scheduleSync(delay) {
  if (!hasAccessToken(serviceStore())) return;
  if (syncState.syncTimer !== null) clearTimeout(syncState.syncTimer);
  syncState.syncTimer = setTimeout(() => {
    syncState.syncTimer = null;
    ignoreFailure(syncNow());
  }, delay === undefined ? SYNC_DEFAULT_DELAY_MS : delay);
});

export const syncNow = replaceable('syncNow', function syncNow(options) {
  const forceFullPull = isPlainObject(options) && options.forceFullPull === true;
  if (syncState.syncTimer !== null) {
    clearTimeout(syncState.syncTimer);
    syncState.syncTimer = null;
  }
  if (syncState.syncInFlight) {
    syncState.syncQueued = true;
    if (forceFullPull) syncState.syncQueuedForceFullPull = true;
    return syncState.syncInFlight;
  }
  const run = runSync(forceFullPull);
  syncState.syncInFlight = run;
  const finish = () => {
    syncState.syncInFlight = null;
    if (!syncState.syncQueued) return;
    const rerunFullPull = syncState.syncQueuedForceFullPull;
    syncState.syncQueued = false;
    syncState.syncQueuedForceFullPull = false;
    ignoreFailure(syncNow({ forceFullPull: rerunFullPull }));
  };
  run.then(finish, finish);
  return run;
});

export function notesPendingForSync(store) {
  const pending = normalizePendingNoteIds(store.notePendingSync);
  return store.notes.filter((note) => hasOwn(pending, note.id) || !(revisionOf(note) > 0));
}

export function wireNote(note) {
  const serverRevision = revisionOf(note);
  const base = numberOf(note.baseRevision);
  return {
    id: note.id,
    title: note.title,
    body: note.body,
    tags: note.tags,
    spaceId: note.spaceId,
    important: note.important,
    pinned: note.pinned,
    imageIds: note.imageIds,
    archived: note.archived === true,
    createdAt: note.createdAt,
    updatedAt: note.updatedAt,
    deletedAt: note.deletedAt || null,
    serverRevision,
    baseRevision: Number.isFinite(base) && base !== 0 ? base : serverRevision,
    tasks: note.tasks,
    suggestions: note.suggestions,
  };
}

export function syncPayloadForNotes(notes) {
  return notes.map(wireNote);
}

// `goesOn` (optional) is asked before every request after the first: false stops the sending.
export async function pushNotesInBatches(records, goesOn) {
  for (let start = 0; start < records.length; start += SYNC_BATCH_SIZE) {
    if (start > 0 && goesOn && !goesOn()) return;
    const body = JSON.stringify({ notes: records.slice(start, start + SYNC_BATCH_SIZE) });
    await judged(await signedInJsonCall('POST', '/v1/sync/push', body), SYNC_PUSH_FAILED);
  }
}

// `goesOn` (optional) is asked before every request after the first: false ends the pull with what it has.
export async function pullRemoteNotes(cursor, goesOn) {
  const changes = [];
  let current = textOf(cursor);
  let last = current;
  for (let request = 0; request < SYNC_PULL_PAGE_LIMIT; request += 1) {
    if (request > 0 && goesOn && !goesOn()) break;
    const query = current !== '' ? '?' + new URLSearchParams({ cursor: current }).toString() : '';
    const response = await judged(await signedInCall('GET', '/v1/sync/pull' + query), SYNC_PULL_FAILED);
    const reply = objectOf(await response.json());
    if (Array.isArray(reply.changes)) {
      for (const change of reply.changes) changes.push(change);
    }
    const next = textOf(reply.next_cursor);
    if (next !== '') last = next;
    if (reply.has_more !== true || last === '' || last === current) break;
    current = last;
  }
  return { changes, cursor: last };
}

export function noteFreshnessCompare(left, right) {
  const leftRevision = revisionOf(left);
  const rightRevision = revisionOf(right);
  if (leftRevision !== rightRevision) return leftRevision > rightRevision ? 1 : -1;
  const leftTime = timeValue(isPlainObject(left) ? left.updatedAt : null);
  const rightTime = timeValue(isPlainObject(right) ? right.updatedAt : null);
  if (leftTime !== rightTime) return leftTime > rightTime ? 1 : -1;
  return 0;
}

export function noteIsAtLeastAsFresh(left, right) {
  return noteFreshnessCompare(left, right) >= 0;
}

export function remoteDeletionWins(incoming, existing) {
  return isPlainObject(incoming) && Boolean(incoming.deletedAt) &&
    isPlainObject(existing) && !existing.deletedAt && noteIsAtLeastAsFresh(incoming, existing);
}

// A key missing from a pulled record keeps the local value, except `deletedAt`: missing is not deleted.
export function incomingNote(existing, change) {
  const fields = overlay(overlay({}, objectOf(existing)), change);
  fields.deletedAt = hasOwn(change, 'deletedAt') ? change.deletedAt : null;
  const note = normalizeNote(fields);
  note.baseRevision = note.serverRevision;
  return note;
}

// The incoming notes made of pulled changes, by change, with the local note each was laid over: the
// check for the run's own pushes reads the same changes right after the merge made them.
const incomingByChange = new WeakMap();

// The incoming note of a change, or null when it cannot be normalised or serialised. It is normalised
// already, so the store keeps it as it is instead of normalising every pulled note a second time.
function keepableNote(existing, change) {
  const made = incomingByChange.get(change);
  if (made && made.existing === existing) return made.note;
  let note = null;
  try {
    const incoming = incomingNote(existing, change);
    note = serialisable(incoming) ? keptNote(incoming) : null;
  } catch (_) {
    note = null;
  }
  incomingByChange.set(change, { existing, note });
  return note;
}

export function mergeRemoteNotes(localNotes, changes, retentionDays) {
  const index = new Map();
  for (const note of localNotes) index.set(note.id, note);
  for (const change of Array.isArray(changes) ? changes : []) {
    if (!isPlainObject(change) || idOf(change.id) === '') continue;
    const id = idOf(change.id);
    const existing = index.get(id);
    // A bare deletion record (no text of its own) of a note this client never had would only
    // show up as a blank note in the archive, for instance after a permanent deletion here.
    if (!existing && change.deletedAt && !hasOwn(change, 'body') && !hasOwn(change, 'title')) continue;
    const incoming = keepableNote(existing, change);
    // A record that cannot be kept is left out alone: the rest of the reply and the cursor still count.
    if (incoming === null) continue;
    if (isExpiredDeletedNote(incoming, retentionDays)) {
      index.delete(id);
      continue;
    }
    if (!existing || remoteDeletionWins(incoming, existing) ||
      (!remoteDeletionWins(existing, incoming) && noteIsAtLeastAsFresh(incoming, existing))) {
      index.set(id, incoming);
    }
  }
  return [...index.values()];
}

export function shouldPullFromStart(store) {
  if (!store.lastFullPullAt) return true;
  if (textOf(store.syncCursor) === '') return true;
  const lastSync = timeValue(store.lastSyncAt);
  if (lastSync === 0) return true;
  return Date.now() - lastSync > FULL_PULL_AGE_MS;
}

// The parsed usage of a 2xx reply, null for any other reply and for one the document could not hold.
export async function storageUsageReply() {
  const response = await signedInCall('GET', '/v1/storage');
  if (!response.ok) return null;
  const value = await response.json();
  return serialisable(value) ? { value } : null;
}

export async function refreshStorageUsage(store) {
  const source = store === undefined ? getStore() : store;
  if (!hasAccessToken(source)) return source;
  const usage = await storageUsageReply();
  if (!usage) return source;
  const fresh = getStore();
  fresh.storageUsage = usage.value;
  return saveStore(fresh);
}

export function wireText(note) {
  return JSON.stringify(wireNote(note));
}

export function contentText(note) {
  const record = wireNote(note);
  delete record.serverRevision;
  delete record.baseRevision;
  return JSON.stringify(record);
}

// Pushed notes whose mark may go: those still exactly as they were sent. A note edited while its
// push was in flight keeps its mark, so the edit is sent by the next run.
export function pushedNotesUnchanged(store, sent) {
  const current = new Map(store.notes.map((note) => [note.id, note]));
  const ids = [];
  for (const [id, record] of sent) {
    const note = current.get(id);
    if (!note || wireText(note) === record.text) ids.push(id);
  }
  return ids;
}

// The service's revision of this run's own push of a note, when a pulled change is that push
// coming back: same change time and same content as the record sent.
export function ownPushRevisions(localNotes, changes, sent) {
  const local = new Map(localNotes.map((note) => [note.id, note]));
  const revisions = new Map();
  for (const change of changes) {
    if (!isPlainObject(change)) continue;
    const id = idOf(change.id);
    const record = sent.get(id);
    if (!record) continue;
    const incoming = keepableNote(local.get(id), change);
    if (incoming === null) continue;
    const sentNote = record.note;
    if (timeValue(incoming.updatedAt) !== timeValue(sentNote.updatedAt) || incoming.title !== sentNote.title ||
      incoming.body !== sentNote.body || incoming.spaceId !== sentNote.spaceId ||
      incoming.archived !== sentNote.archived || Boolean(incoming.deletedAt) !== Boolean(sentNote.deletedAt)) {
      continue;
    }
    revisions.set(id, Math.max(revisions.get(id) || 0, incoming.serverRevision));
  }
  return revisions;
}

// What one run knows besides the store: the records it pushed, the notes it read or saved, the notes
// removed for good while it waited, and the session it works for.
export function createRun(store) {
  return { sent: new Map(), seen: new Map(), present: new Set(), removed: new Set(), session: sessionKeyOf(store) };
}

// What a run last read or saved of each note. A note whose content differs from it at the final
// merge was edited while the run waited. Change times cannot tell: those of pulled notes come from
// other devices' clocks, and one running ahead would make a pulled note look edited for good.
// The store's notes are frozen and replaced, never changed in place, so the note itself is what the
// run remembers: only one that was replaced meanwhile needs its content compared.
export function rememberRunNotes(run, notes) {
  for (const note of notes) run.seen.set(note.id, note);
  run.present = new Set(notes.map((note) => note.id));
}

// Whether a run may go on with a store read after a wait. The session it started with (or this page's
// renewal of it) must still be the current one: after a sign-out, and after a new sign-in that may be
// another account's, the run's cursor and pulls are not the current session's. A run ended so while
// someone is signed in leaves a rerun for the current session. Notes the run knew and the read lacks
// were deleted for good meanwhile: their pulled copies must not bring them back.
export function runGoesOn(run, store) {
  const session = renewedSessionKey(run.session, store);
  if (session === '') {
    if (hasAccessToken(store)) syncState.syncQueued = true;
    return false;
  }
  run.session = session;
  const ids = new Set(store.notes.map((note) => note.id));
  for (const id of run.present) {
    if (!ids.has(id)) run.removed.add(id);
  }
  return true;
}

// Between the requests of one step only the session is checked, on the cheap view of the store.
function sessionGoesOn(run) {
  return renewedSessionKey(run.session, serviceStore()) !== '';
}

export function editedDuringRun(run, note) {
  const seen = run.seen.get(note.id);
  return seen !== undefined && seen !== note && contentText(seen) !== contentText(note);
}

// Merges pulled changes into a fresh read of the store without losing local work: a note with an
// unpushed change is never replaced (the next run pushes it, based on the service's revision of this
// run's own push of it when the pull brought that back), and in the final merge a note edited during
// the run keeps its local copy unless the pulled copy is a deletion at least as fresh.
export function mergeIntoStore(store, pulledChanges, run, finalMerge) {
  const local = store.notes;
  const changes = pulledChanges.filter((change) => !(isPlainObject(change) && run.removed.has(idOf(change.id))));
  const merged = mergeRemoteNotes(local, changes, archiveRetentionDays());
  const pending = normalizePendingNoteIds(store.notePendingSync);
  const mergedById = new Map(merged.map((note) => [note.id, note]));
  const ownRevisions = ownPushRevisions(local, changes, run.sent);
  const kept = new Map();
  for (const note of local) {
    const unpushed = hasOwn(pending, note.id);
    const edited = finalMerge && editedDuringRun(run, note);
    if (!unpushed && !edited) continue;
    const copy = mergedById.get(note.id);
    if (copy === note || (copy && contentText(copy) === contentText(note))) continue;
    if (unpushed) {
      const revision = ownRevisions.get(note.id) || 0;
      kept.set(note.id, revision > revisionOf(note)
        ? Object.assign({}, note, { serverRevision: revision, baseRevision: revision })
        : note);
    } else if (!(copy && remoteDeletionWins(copy, note))) {
      kept.set(note.id, note);
    }
  }
  if (kept.size === 0) return merged;
  const result = merged.map((note) => kept.get(note.id) || note);
  for (const note of local) {
    if (kept.has(note.id) && !mergedById.has(note.id)) result.push(kept.get(note.id));
  }
  return result;
}

export async function runSync(forceFullPull) {
  let store = getStore();
  if (!hasAccessToken(store)) return store;
  const snapshot = syncUISnapshot(store);
  const previousCursor = textOf(store.syncCursor);
  const fromStart = forceFullPull || shouldPullFromStart(store);
  const run = createRun(store);
  rememberRunNotes(run, store.notes);
  const goesOn = () => sessionGoesOn(run);

  const settings = await settingsStep();
  store = getStore();
  if (!runGoesOn(run, store)) return store;
  store = saveStore(withSettingsOutcome(store, settings.store, settings.basis), { notify: false });
  rememberRunNotes(run, store.notes);

  const pending = notesPendingForSync(store);
  if (pending.length > 0) {
    const records = syncPayloadForNotes(pending);
    await pushNotesInBatches(records, goesOn);
    records.forEach((record, index) => run.sent.set(record.id, { text: JSON.stringify(record), note: pending[index] }));
    store = getStore();
    if (!runGoesOn(run, store)) return store;
    clearNotePending(store, pushedNotesUnchanged(store, run.sent));
    store = saveStore(store, { notify: false });
    rememberRunNotes(run, store.notes);
  }

  if (fromStart) {
    const full = await pullRemoteNotes('', goesOn);
    store = getStore();
    if (!runGoesOn(run, store)) return store;
    store.notes = mergeIntoStore(store, full.changes, run, false);
    store.syncCursor = full.cursor || textOf(store.syncCursor) || '';
    store.lastFullPullAt = nowISO();
    store = saveStore(store, { notify: false });
    rememberRunNotes(run, store.notes);
  }

  const pulled = await pullRemoteNotes(textOf(store.syncCursor) || previousCursor, goesOn);
  // The usage figure is a side show: no failure of it, an unreadable reply included, may cost the
  // run the changes it has pulled.
  const usage = await storageUsageReply().catch(() => null);

  store = getStore();
  if (!runGoesOn(run, store)) return store;
  store.notes = mergeIntoStore(store, pulled.changes, run, true);
  store.syncCursor = pulled.cursor || textOf(store.syncCursor) || '';
  if (fromStart) store.lastFullPullAt = nowISO();
  if (usage) store.storageUsage = usage.value;
  store.lastSyncAt = nowISO();
  requestState.networkFailureCount = 0;
  const saved = saveStore(store, { notify: false });
  if (syncUISnapshot(saved) !== snapshot || saved.syncCursor !== previousCursor) notifyListeners(saved);
  return saved;
}
