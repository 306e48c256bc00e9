// The page's image bytes as object addresses, fetched once per image (local cache first, then the service)
// and kept while the page lives; a newly added image shows from its own file with no fetch.
import { state } from '../state.js';
import { korvanel } from '../page.js';

export const IMAGE_PLACEHOLDER = 'data:image/gif;base64,R0lGODlhAQABAAAAACw=';
export const IMAGE_OBJECT_URLS = new Map();
export const IMAGE_OBJECT_PENDING = new Set();

const fullKey = (id) => `full:${id}`;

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
  remember(fullKey(id), URL.createObjectURL(file));
}

export async function ensureImageObjectURL(id) {
  if (!id) return;
  const key = fullKey(id);
  if (IMAGE_OBJECT_URLS.has(key) || IMAGE_OBJECT_PENDING.has(key)) return;
  IMAGE_OBJECT_PENDING.add(key);
  try {
    const reply = await korvanel().fetchImage(id, false);
    const type = reply?.content_type || reply?.contentType || 'application/octet-stream';
    remember(key, URL.createObjectURL(new Blob([bytesToUint8Array(reply?.bytes)], { type })));
    updateImageElements(id);
  } catch {
    // The placeholder stays; the next drawing of the image asks again.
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
