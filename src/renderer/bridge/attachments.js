// Attachments. Images and files move between the editor, the blob cache and the service. Every display asks the
// cache first, and every transfer caches its bytes, so a blob crosses the network once per device.

import { base64ToBytes, failureText, isPlainObject, numberOf, objectOf, textOf, uuid } from './values.js';
import { ignoreFailure, invoke } from './host.js';
import { fetchBinary } from './binary-reply.js';
import { accessTokenOf, hasAccessToken } from './model.js';
import { getStore, serviceStore } from './store-access.js';
import { apiURL, authHeaders, headerPairs, responseError, serviceResponse } from './request.js';
import { refreshAuth } from './session.js';
import { refreshStorageUsage } from './sync.js';

export const IMAGE_BYTES_MISSING = 'Не удалось прочитать файл изображения.';
export const FILE_BYTES_MISSING = 'Не удалось прочитать файл.';
export const IMAGE_UPLOAD_FAILED = 'Image upload failed.';
export const IMAGE_ID_MISSING = 'Сервер не вернул ID изображения: ';
export const FILE_ID_MISSING = 'Сервер не вернул ID файла: ';
export const EMPTY_REPLY_TEXT = 'пустой ответ';
export const REPLY_EXCERPT_LENGTH = 180;
export const FILE_UPLOAD_FAILED = 'Не удалось загрузить файл.';
export const IMAGE_SIGN_IN_REQUIRED = 'Google sign-in required for image loading.';
export const IMAGE_LOADING_FAILED = 'Image loading failed.';
export const FILE_NOT_FOUND = 'Файл не найден.';
export const FILE_NOT_FOUND_LOCALLY = 'Файл не найден локально.';
export const DEFAULT_MEDIA_TYPE = 'application/octet-stream';
export const DEFAULT_IMAGE_NAME = 'image';
export const DEFAULT_FILE_NAME = 'Файл';

export function isByte(value) {
  return Number.isInteger(value) && value >= 0 && value <= 255;
}

// The commands take bytes as a list of numbers. A list holding anything but bytes is refused as
// unreadable rather than sent altered. Gives null when there are no bytes.
export function byteList(value) {
  let list = null;
  if (ArrayBuffer.isView(value)) {
    list = Array.from(new Uint8Array(value.buffer, value.byteOffset, value.byteLength));
  } else if (Object.prototype.toString.call(value) === '[object ArrayBuffer]') {
    list = Array.from(new Uint8Array(value));
  } else if (Array.isArray(value) && value.every(isByte)) {
    list = value.slice();
  }
  return list !== null && list.length > 0 ? list : null;
}

export function mediaTypeOf(value) {
  return typeof value === 'string' && value !== '' ? value : DEFAULT_MEDIA_TYPE;
}

export function replyMediaType(reply) {
  const source = objectOf(reply);
  if (typeof source.content_type === 'string' && source.content_type !== '') return source.content_type;
  return mediaTypeOf(source.contentType);
}

export function replyStatus(reply) {
  const status = numberOf(objectOf(reply).status);
  return Number.isFinite(status) ? status : 0;
}

export function isSuccessStatus(status) {
  return status >= 200 && status <= 299;
}

// The upload and fetch commands carry the token themselves, so their one retry after a refresh is
// made here, with the token of the store that the refresh gives.
export async function withCommandAuthRetry(store, command) {
  const reply = await command(store);
  const status = replyStatus(reply);
  if (status !== 401 && status !== 403) return reply;
  return command(await refreshAuth(store));
}

export function cachedBlob(reply) {
  return isPlainObject(reply) && Array.isArray(reply.bytes) ? reply : null;
}

export async function readCachedBlob(kind, id) {
  try {
    return cachedBlob(await invoke('read_local_blob', { kind, id }));
  } catch (_) {
    return null;
  }
}

export function saveBlob(kind, id, contentType, bytes) {
  return invoke('save_local_blob', { kind, id, contentType, bytes });
}

// A 2xx upload reply without an identifier leaves the blob without an address in the note.
export async function uploadReplyWithId(response, missingText) {
  const reply = await response.json();
  if (isPlainObject(reply) && typeof reply.id === 'string' && reply.id !== '') return reply;
  const body = await response.text();
  throw new Error(missingText + (body === '' ? EMPTY_REPLY_TEXT : body.slice(0, REPLY_EXCERPT_LENGTH)));
}

export function uploadImageSignedIn(store, input) {
  return withCommandAuthRetry(store, (session) => invoke('upload_image', {
    url: apiURL('/v1/images'),
    token: accessTokenOf(session),
    name: input.name,
    bytes: input.bytes,
    id: input.id === '' ? null : input.id,
  }));
}

// `local` tells the editor whether the image reached the service: true when it was kept only on
// this device (signed out, or its upload failed and it was cached under the editor's identifier).
export async function uploadImage(input) {
  const source = objectOf(input);
  const store = serviceStore();
  const bytes = byteList(source.bytes);
  if (bytes === null) throw new Error(IMAGE_BYTES_MISSING);
  const mime = mediaTypeOf(source.type);
  const givenId = textOf(source.id);
  if (!hasAccessToken(store)) {
    const id = givenId || uuid();
    await saveBlob('image-full', id, mime, bytes);
    return { id, url: '', thumb_url: '', mime, local: true };
  }
  let reply;
  try {
    const response = serviceResponse(await uploadImageSignedIn(store, {
      name: textOf(source.name) || DEFAULT_IMAGE_NAME,
      bytes,
      id: givenId,
    }));
    if (!response.ok) throw new Error(await responseError(response, IMAGE_UPLOAD_FAILED));
    await ignoreFailure(refreshStorageUsage());
    reply = await uploadReplyWithId(response, IMAGE_ID_MISSING);
  } catch (error) {
    throw await keepImageAfterFailedUpload(error, givenId, mime, bytes);
  }
  await ignoreFailure(saveBlob('image-full', reply.id, mime, bytes));
  reply.local = false;
  return reply;
}

// The note already shows the image under the editor's identifier; the cached copy keeps it on this
// device. The failure is still reported, marked `local` once the copy is in the cache.
export async function keepImageAfterFailedUpload(error, id, mime, bytes) {
  if (id === '') return error;
  try {
    await saveBlob('image-full', id, mime, bytes);
  } catch (_) {
    return error;
  }
  const failure = error instanceof Error ? error : new Error(failureText(error));
  failure.local = true;
  failure.id = id;
  return failure;
}

export async function saveLocalFile(input) {
  const source = objectOf(input);
  const bytes = byteList(source.bytes);
  if (bytes === null) throw new Error(FILE_BYTES_MISSING);
  const name = textOf(source.name) || DEFAULT_FILE_NAME;
  const mime = mediaTypeOf(source.type);
  const store = serviceStore();
  if (!hasAccessToken(store)) {
    const id = uuid();
    await saveBlob('file', id, mime, bytes);
    return { id, name, size: bytes.length, mime, local: true };
  }
  const response = serviceResponse(await withCommandAuthRetry(store, (session) => invoke('upload_file', {
    url: apiURL('/v1/files'),
    token: accessTokenOf(session),
    name,
    contentType: mime,
    bytes,
  })));
  if (!response.ok) throw new Error(await responseError(response, FILE_UPLOAD_FAILED));
  const reply = await uploadReplyWithId(response, FILE_ID_MISSING);
  await ignoreFailure(saveBlob('file', reply.id, mime, bytes));
  await ignoreFailure(refreshStorageUsage());
  const storedName = typeof reply.name === 'string' && reply.name !== '' ? reply.name : name;
  return { id: reply.id, name: storedName, size: bytes.length, mime, local: false };
}

export function fetchWithSession(store, url) {
  return withCommandAuthRetry(store, (session) => fetchBinary(url, headerPairs(authHeaders(session))));
}

// A thumbnail is never cut from a cached full image: the two kinds are cached and fetched apart.
export async function fetchImage(imageId, thumbnail) {
  const id = textOf(imageId);
  const thumb = Boolean(thumbnail);
  const kind = thumb ? 'image-thumb' : 'image-full';
  const cached = await readCachedBlob(kind, id);
  if (cached) return { status: 200, content_type: replyMediaType(cached), bytes: cached.bytes };
  const store = serviceStore();
  if (!hasAccessToken(store)) throw new Error(IMAGE_SIGN_IN_REQUIRED);
  const path = '/v1/images/' + encodeURIComponent(id) + (thumb ? '/thumb' : '');
  const reply = await fetchWithSession(store, apiURL(path));
  if (!isSuccessStatus(replyStatus(reply))) throw new Error(IMAGE_LOADING_FAILED);
  await ignoreFailure(saveBlob(kind, id, replyMediaType(reply), reply.bytes));
  return reply;
}

export async function readLocalFile(fileId) {
  const id = textOf(fileId);
  const cached = cachedBlob(await invoke('read_local_blob', { kind: 'file', id }));
  if (cached) return { contentType: replyMediaType(cached), bytes: cached.bytes };
  const store = serviceStore();
  if (!hasAccessToken(store)) throw new Error(FILE_NOT_FOUND_LOCALLY);
  const reply = await fetchWithSession(store, apiURL('/v1/files/' + encodeURIComponent(id)));
  if (!isSuccessStatus(replyStatus(reply))) throw new Error(FILE_NOT_FOUND);
  await ignoreFailure(saveBlob('file', id, replyMediaType(reply), reply.bytes));
  return { contentType: replyMediaType(reply), bytes: reply.bytes };
}

// What a paste of the system clipboard holds where the page's own event carried no file: the files a file manager
// copied, or the clipboard's image as "image.png". Each is `{ name, type, size, bytes }`, its bytes a Uint8Array, or
// `{ name, type, size, tooLarge: true }` (no bytes) for one over the attachment limit.
export async function readClipboardFiles() {
  const reply = await invoke('read_clipboard_files');
  const entries = isPlainObject(reply) && Array.isArray(reply.files) ? reply.files.filter(isPlainObject) : [];
  return entries.map((entry) => {
    const file = { name: textOf(entry.name), type: textOf(entry.content_type) || DEFAULT_MEDIA_TYPE, size: numberOf(entry.size) };
    if (entry.too_large === true || typeof entry.bytes_base64 !== 'string') return Object.assign(file, { tooLarge: true });
    const bytes = typeof Uint8Array.fromBase64 === 'function' ? Uint8Array.fromBase64(entry.bytes_base64) : base64ToBytes(entry.bytes_base64);
    return Object.assign(file, { bytes });
  });
}

// The service's copies stay: the client never deletes them.
export async function deleteImage(imageId) {
  const id = textOf(imageId).trim();
  if (id === '') return getStore();
  await ignoreFailure(invoke('delete_local_blob', { kind: 'image-full', id }));
  await ignoreFailure(invoke('delete_local_blob', { kind: 'image-thumb', id }));
  await ignoreFailure(refreshStorageUsage());
  return getStore();
}

export async function deleteLocalFile(fileId) {
  await invoke('delete_local_blob', { kind: 'file', id: textOf(fileId) });
  return true;
}
