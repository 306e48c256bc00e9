// The page's image bytes as object addresses, fetched once per image (local cache first, then the service); a
// newly added image shows from its own file with no fetch. Addresses of images no longer shown are released,
// all but the most recently shown few, so moving between notes shows their images at once while a long session
// does not keep every picture it ever showed in memory; one released and shown again comes from the device's
// cache, not the network.
import { state } from '../state.js';
import { korvanel } from '../page.js';

export const IMAGE_PLACEHOLDER = 'data:image/gif;base64,R0lGODlhAQABAAAAACw=';
export const IMAGE_OBJECT_URLS = new Map();
export const IMAGE_OBJECT_PENDING = new Set();
// Images whose fetch failed (the service lacks them, or could not be reached), by the sync they failed after:
// such an image shows the placeholder and is asked for again only once a sync has run since, which may have
// brought it, never at every drawing of a note that holds many of them.
export const IMAGE_MISSES = new Map();
const syncMark = () => String(state.store?.lastSyncAt ?? '');

const fullKey = (id) => `full:${id}`;

// Images kept as addresses while not shown (least recently shown go first).
export const KEPT_UNSHOWN_IMAGES = 40;

export function bytesToUint8Array(bytes) {
  if (bytes instanceof Uint8Array) return bytes;
  if (bytes instanceof ArrayBuffer) return new Uint8Array(bytes);
  if (ArrayBuffer.isView(bytes)) return new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  if (Array.isArray(bytes)) return Uint8Array.from(bytes);
  if (bytes && typeof bytes === 'object') return Uint8Array.from(Object.values(bytes));
  return new Uint8Array(0);
}

function remember(key, url) {
  const older = IMAGE_OBJECT_URLS.get(key);
  IMAGE_OBJECT_URLS.set(key, url);
  if (older && older !== url) URL.revokeObjectURL(older);
}

export function updateImageElements(id) {
  const url = IMAGE_OBJECT_URLS.get(fullKey(id));
  if (!url) return;
  for (const picture of document.querySelectorAll('img[data-image-id][data-image-kind="full"]')) {
    if (picture.dataset.imageId === id && picture.getAttribute('src') !== url) picture.setAttribute('src', url);
  }
}

export function rememberLocalImagePreview(id, file) {
  IMAGE_MISSES.delete(fullKey(id));
  remember(fullKey(id), URL.createObjectURL(file));
}

export async function ensureImageObjectURL(id) {
  if (!id) return;
  const key = fullKey(id);
  if (IMAGE_OBJECT_URLS.has(key) || IMAGE_OBJECT_PENDING.has(key)) return;
  if (IMAGE_MISSES.has(key) && IMAGE_MISSES.get(key) === syncMark()) return;
  IMAGE_OBJECT_PENDING.add(key);
  const mark = syncMark();
  try {
    const reply = await korvanel().fetchImage(id, false);
    const type = reply?.content_type || reply?.contentType || 'application/octet-stream';
    remember(key, URL.createObjectURL(new Blob([bytesToUint8Array(reply?.bytes)], { type })));
    IMAGE_MISSES.delete(key);
    updateImageElements(id);
  } catch {
    // The placeholder stays until a sync has run.
    IMAGE_MISSES.set(key, mark);
  } finally {
    IMAGE_OBJECT_PENDING.delete(key);
  }
}

const serviceImageURL = (id) => {
  const base = String(state.store?.apiBaseUrl ?? '').replace(/\/+$/, '');
  return `${base}/v1/images/${encodeURIComponent(id)}`;
};

export function imageURL(id) {
  if (!globalThis.window?.korvanelRuntime) return serviceImageURL(id);
  ensureImageObjectURL(id);
  return IMAGE_OBJECT_URLS.get(fullKey(id)) || IMAGE_PLACEHOLDER;
}

export function releaseUnshownImages(doc = document, keep = KEPT_UNSHOWN_IMAGES) {
  const shown = new Set();
  for (const picture of doc.querySelectorAll('img[data-image-id][data-image-kind="full"]')) shown.add(fullKey(picture.dataset.imageId));
  // The map's order is the order of last showing: shown ones move to its end.
  for (const key of shown) {
    const url = IMAGE_OBJECT_URLS.get(key);
    if (url === undefined) continue;
    IMAGE_OBJECT_URLS.delete(key);
    IMAGE_OBJECT_URLS.set(key, url);
  }
  const unshown = [...IMAGE_OBJECT_URLS.keys()].filter((key) => !shown.has(key));
  for (const key of unshown.slice(0, Math.max(0, unshown.length - keep))) {
    URL.revokeObjectURL(IMAGE_OBJECT_URLS.get(key));
    IMAGE_OBJECT_URLS.delete(key);
  }
}
