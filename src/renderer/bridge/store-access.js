// Store access: reading and saving the document, its listeners, the protected copy that the host keeps and the sealed
// sign-in tokens of the local-storage copy.

import { SAVE_COUNTER_FIELD, STORE_KEY } from './constants.js';
import { base64ToBytes, bytesToBase64, bytesToHex, isPlainObject, textOf, uuid } from './values.js';
import { ignoreFailure, invoke } from './host.js';
import { createInitialStore, normalizeSaveCounter, normalizeStore } from './model.js';
import { concernState, replaceable } from './test-seam.js';

// The sealed form of the sign-in tokens in the local-storage copy, and the field of the protected
// copy that carries the sealing key (never written to local storage).
export const SEALED_TOKENS_FIELD = 'sealedTokens';
export const SEAL_KEY_FIELD = 'tokenSealKey';
export const SEAL_FORMAT_PREFIX = 'kv1.';
export const MEMORY_SEAL_PREFIX = 'mem.';

const listeners = [];

// What other concerns do with the documents this page saves or hears of; main.js connects them.
const hooks = {
  // Every document saved here or read after a change of the other page or of the sealing key.
  documentChanged: () => undefined,
  // A document the other page saved, once this page can read its session.
  otherPageSaved: () => undefined,
};

export function connectStore(handlers) {
  Object.assign(hooks, handlers);
}

export const storeState = concernState({
  highestSaveCounter: 0,
  sealKey: null,
  lastSeal: null,
  unopenedSeal: '',
  keyRecovery: null,
  // One attempt per sealed text from reads, and one more for each change the other window announces.
  recoveryTriedFor: '',
  // What the last read or save of this page gave the service calls (see serviceStore).
  serviceView: null,
});

// Sign-in tokens at rest.
// The local-storage copy holds the two tokens only sealed (XSalsa20-Poly1305 of the tweetnacl that the
// asset build puts in front of this script) under a key that lives in this page's memory and, at rest,
// only in the protected copy, which also holds the tokens in clear. Both pages load the key from the
// protected copy, so each opens the other's sealed tokens synchronously whenever it reads the store,
// and a sign-in, refresh or sign-out reaches the other window with the ordinary storage notification.
// Pages see `auth` with its tokens in clear; the key never appears in the documents they handle.
export const cipher = window.nacl && typeof window.nacl.secretbox === 'function' ? window.nacl : null;

export function hexToKey(text) {
  if (typeof text !== 'string' || !/^[0-9a-f]{64}$/.test(text)) return null;
  const key = new Uint8Array(32);
  for (let index = 0; index < 32; index += 1) key[index] = parseInt(text.slice(index * 2, index * 2 + 2), 16);
  return key;
}

export function currentSealKey() {
  if (!storeState.sealKey) storeState.sealKey = crypto.getRandomValues(new Uint8Array(32));
  return storeState.sealKey;
}

export function sealTokens(accessToken, refreshToken) {
  const last = storeState.lastSeal;
  if (last && last.accessToken === accessToken && last.refreshToken === refreshToken) return last.sealed;
  let sealed;
  if (cipher) {
    const nonce = crypto.getRandomValues(new Uint8Array(cipher.secretbox.nonceLength));
    const message = new TextEncoder().encode(JSON.stringify({ accessToken, refreshToken }));
    const box = cipher.secretbox(message, nonce, currentSealKey());
    const joined = new Uint8Array(nonce.length + box.length);
    joined.set(nonce, 0);
    joined.set(box, nonce.length);
    sealed = SEAL_FORMAT_PREFIX + bytesToBase64(joined);
  } else {
    // Without the cipher the tokens stay in this page's memory; the other page cannot open them and
    // keeps them untouched, and the next load takes them from the protected copy.
    sealed = MEMORY_SEAL_PREFIX + uuid();
  }
  storeState.lastSeal = { accessToken, refreshToken, sealed };
  return sealed;
}

export function openSealWith(key, sealed) {
  if (!cipher || !key || !sealed.startsWith(SEAL_FORMAT_PREFIX)) return null;
  try {
    const joined = base64ToBytes(sealed.slice(SEAL_FORMAT_PREFIX.length));
    const nonceLength = cipher.secretbox.nonceLength;
    if (joined.length <= nonceLength) return null;
    const message = cipher.secretbox.open(joined.subarray(nonceLength), joined.subarray(0, nonceLength), key);
    if (!message) return null;
    const tokens = JSON.parse(new TextDecoder().decode(message));
    if (!isPlainObject(tokens)) return null;
    return { accessToken: textOf(tokens.accessToken), refreshToken: textOf(tokens.refreshToken) };
  } catch (_) {
    return null;
  }
}

export function openSeal(sealed) {
  if (storeState.lastSeal && storeState.lastSeal.sealed === sealed) {
    return { accessToken: storeState.lastSeal.accessToken, refreshToken: storeState.lastSeal.refreshToken };
  }
  const tokens = openSealWith(storeState.sealKey, sealed);
  if (tokens) storeState.lastSeal = { accessToken: tokens.accessToken, refreshToken: tokens.refreshToken, sealed };
  return tokens;
}

export function withoutKeys(object, keys) {
  const result = {};
  for (const key of Object.keys(object)) {
    if (!keys.includes(key) && key !== '__proto__') result[key] = object[key];
  }
  return result;
}

// A session whose sealed tokens this page cannot open: it is carried through saves untouched.
export function holdsUnopenedSession(store) {
  return isPlainObject(store.auth) && typeof store.auth[SEALED_TOKENS_FIELD] === 'string' &&
    textOf(store.auth.accessToken) === '' && textOf(store.auth.refreshToken) === '';
}

// Turns a parsed local-storage document into the page's view of it: the tokens opened in place.
export function openDocumentTokens(doc) {
  if (!isPlainObject(doc) || !isPlainObject(doc.auth) || typeof doc.auth[SEALED_TOKENS_FIELD] !== 'string') {
    return doc;
  }
  const sealed = doc.auth[SEALED_TOKENS_FIELD];
  const tokens = openSeal(sealed);
  const rest = withoutKeys(doc.auth, ['accessToken', 'refreshToken', SEALED_TOKENS_FIELD]);
  const auth = tokens
    ? Object.assign({ accessToken: tokens.accessToken, refreshToken: tokens.refreshToken }, rest)
    : Object.assign({ accessToken: '', refreshToken: '' }, rest, { [SEALED_TOKENS_FIELD]: sealed });
  if (!tokens) storeState.unopenedSeal = sealed;
  return Object.assign({}, doc, { auth });
}

export function localStoreText(store) {
  const auth = store.auth;
  if (!isPlainObject(auth)) return JSON.stringify(store);
  const accessToken = textOf(auth.accessToken);
  const refreshToken = textOf(auth.refreshToken);
  const rest = withoutKeys(auth, ['accessToken', 'refreshToken', SEALED_TOKENS_FIELD]);
  let sealed = '';
  if (accessToken !== '' || refreshToken !== '') sealed = sealTokens(accessToken, refreshToken);
  else if (typeof auth[SEALED_TOKENS_FIELD] === 'string') sealed = auth[SEALED_TOKENS_FIELD];
  const localAuth = sealed ? Object.assign({ [SEALED_TOKENS_FIELD]: sealed }, rest) : rest;
  return JSON.stringify(Object.assign({}, store, { auth: localAuth }));
}

export function protectedStoreText(store) {
  const doc = Object.assign({}, store);
  if (isPlainObject(store.auth)) doc.auth = withoutKeys(store.auth, [SEALED_TOKENS_FIELD]);
  doc[SEAL_KEY_FIELD] = bytesToHex(currentSealKey());
  return JSON.stringify(doc);
}

export function storeFromLocalText(raw) {
  return normalizeStore(openDocumentTokens(JSON.parse(raw)));
}

export function readLocalText() {
  try {
    return localStorage.getItem(STORE_KEY);
  } catch (_) {
    return null;
  }
}

// The working copy goes; the next save writes a new one (the protected copy is replaced by that save).
export function removeLocalDocument() {
  localStorage.removeItem(STORE_KEY);
}

export function getStore() {
  const raw = readLocalText();
  try {
    const store = raw === null ? normalizeStore(null) : storeFromLocalText(raw);
    storeState.highestSaveCounter = Math.max(storeState.highestSaveCounter, store[SAVE_COUNTER_FIELD]);
    if (holdsUnopenedSession(store)) recoverSealKey();
    keepServiceView(raw, store);
    return store;
  } catch (_) {
    return createInitialStore();
  }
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

export const saveStore = replaceable('saveStore', function saveStore(store, options) {
  const saved = normalizeStore(store);
  // Every save counts one higher than any document this page has seen, so a page load can tell a
  // protected copy that lags behind the working copy (a failed or unfinished write) from a newer one.
  saved[SAVE_COUNTER_FIELD] = Math.max(storeState.highestSaveCounter, saved[SAVE_COUNTER_FIELD]) + 1;
  const text = localStoreText(saved);
  localStorage.setItem(STORE_KEY, text);
  storeState.highestSaveCounter = saved[SAVE_COUNTER_FIELD];
  keepServiceView(text, saved);
  // Writing a session this page cannot open would replace the tokens in the protected copy with none.
  if (!holdsUnopenedSession(saved)) {
    ignoreFailure(invoke('write_app_store', { raw: protectedStoreText(saved) }));
  }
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

// The sealing key from a protected copy, taken out of the document it came with.
export function takeSealKey(doc) {
  const key = hexToKey(doc[SEAL_KEY_FIELD]);
  delete doc[SEAL_KEY_FIELD];
  return key;
}

export function writeLocalDocument(doc) {
  localStorage.setItem(STORE_KEY, localStoreText(doc));
  storeState.highestSaveCounter = Math.max(storeState.highestSaveCounter, doc[SAVE_COUNTER_FIELD]);
}

export async function importAppStoreOnce() {
  try {
    let protectedDoc = null;
    try {
      protectedDoc = parseDocument(await invoke('read_app_store'));
    } catch (_) {
      protectedDoc = null;
    }
    if (protectedDoc) {
      const key = takeSealKey(protectedDoc);
      if (key) storeState.sealKey = key;
      const imported = normalizeStore(openDocumentTokens(protectedDoc));
      const localRaw = readLocalText();
      const localDoc = parseDocument(localRaw);
      if (localDoc && normalizeSaveCounter(localDoc[SAVE_COUNTER_FIELD]) > imported[SAVE_COUNTER_FIELD]) {
        keepNewerLocalCopy(localRaw, imported);
        return;
      }
      writeLocalDocument(imported);
      return;
    }
    const localRaw = readLocalText();
    if (localRaw) {
      settleLocalSession(localRaw);
      return;
    }
    const theme = await invoke('read_install_theme').catch(() => null);
    if (theme === 'light' || theme === 'dark') {
      const store = createInitialStore();
      store.theme = theme;
      writeLocalDocument(normalizeStore(store));
    }
  } catch (_) {
    // The import never fails: the page goes on with whatever local storage holds.
  }
}

// The working copy is ahead of the protected file: a write of either page failed or had not yet
// landed when this page loaded. Its edits stand; only a session it can no longer open is taken from
// the protected copy, which always holds the tokens in clear.
export function keepNewerLocalCopy(localRaw, imported) {
  const local = storeFromLocalText(localRaw);
  storeState.highestSaveCounter = Math.max(storeState.highestSaveCounter, local[SAVE_COUNTER_FIELD]);
  if (holdsUnopenedSession(local)) {
    local.auth = imported.auth;
    storeState.unopenedSeal = '';
    writeLocalDocument(local);
  }
}

// Without a protected copy there is no key: tokens that a working copy holds in clear (written before
// they were sealed) are sealed now, and sealed tokens that nothing can open any more are dropped. That
// session is lost, and holding it would keep this page from ever writing the protected copy again.
export function settleLocalSession(localRaw) {
  const doc = parseDocument(localRaw);
  if (!doc || !isPlainObject(doc.auth)) return;
  if (typeof doc.auth[SEALED_TOKENS_FIELD] === 'string') {
    doc.auth = null;
  } else if (textOf(doc.auth.accessToken) === '' && textOf(doc.auth.refreshToken) === '') {
    return;
  }
  writeLocalDocument(normalizeStore(doc));
}

// The other page sealed its tokens under a key this page does not hold (this page loaded before
// that key reached the protected copy): take the key from the protected copy once it opens them.
export function recoverSealKey() {
  const sealed = storeState.unopenedSeal;
  if (storeState.keyRecovery || !cipher || !sealed || sealed === storeState.recoveryTriedFor) return;
  storeState.recoveryTriedFor = sealed;
  storeState.keyRecovery = invoke('read_app_store')
    .then((raw) => {
      const doc = parseDocument(raw);
      const key = doc ? hexToKey(doc[SEAL_KEY_FIELD]) : null;
      if (!key || !openSealWith(key, sealed)) return false;
      storeState.sealKey = key;
      storeState.lastSeal = null;
      storeState.unopenedSeal = '';
      const store = getStore();
      hooks.documentChanged(store);
      notifyListeners(store);
      return true;
    })
    .catch(() => false)
    .then((recovered) => {
      storeState.keyRecovery = null;
      return recovered;
    });
}

export function onStorageChanged(event) {
  if (!event || event.key !== STORE_KEY || !event.newValue) return;
  storeState.recoveryTriedFor = '';
  const store = getStore();
  hooks.documentChanged(store);
  // While the key is being recovered the views would see a signed-out session for a moment: they
  // hear of this change once the recovery has ended instead, and the other page's work waits too.
  if (storeState.keyRecovery) {
    storeState.keyRecovery.then((recovered) => {
      const fresh = getStore();
      hooks.otherPageSaved(fresh);
      if (!recovered) notifyListeners(fresh);
    });
    return;
  }
  hooks.otherPageSaved(store);
  notifyListeners(store);
}

// Service calls need only the address and the session, yet a full read of a large store costs far
// more than the request itself (a full pull makes up to two hundred). The view is taken again from a
// full read whenever the stored text or the sealing key has changed, so it is never older than a read.
// A read or a save knows the text it read or wrote: the next service call needs no full read of it.
// The session is copied, as the document goes on to the caller and the listeners.
export function keepServiceView(raw, saved) {
  storeState.serviceView = holdsUnopenedSession(saved) ? null : {
    raw,
    key: storeState.sealKey,
    apiBaseUrl: saved.apiBaseUrl,
    auth: isPlainObject(saved.auth) ? JSON.parse(JSON.stringify(saved.auth)) : null,
  };
}

export function serviceStore() {
  const raw = readLocalText();
  const kept = storeState.serviceView;
  if (kept === null || kept.raw !== raw || kept.key !== storeState.sealKey) {
    const store = getStore();
    const view = { raw, key: storeState.sealKey, apiBaseUrl: store.apiBaseUrl, auth: store.auth };
    storeState.serviceView = holdsUnopenedSession(store) ? null : view;
    return { apiBaseUrl: view.apiBaseUrl, auth: isPlainObject(view.auth) ? Object.assign({}, view.auth) : null };
  }
  const auth = kept.auth;
  return { apiBaseUrl: kept.apiBaseUrl, auth: isPlainObject(auth) ? Object.assign({}, auth) : null };
}

export function onStoreChanged(callback) {
  if (typeof callback === 'function') listeners.push(callback);
}
