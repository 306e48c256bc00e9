// Binary downloads. The host hands fetch_binary's bytes to this bridge as base64 text, because a JSON list of
// twenty million numbers takes seconds to write and parse; every caller still gets the command's BinaryReply:
// `status`, `content_type` and `bytes`, a list of numbers 0 to 255, one per byte.

import { base64ToBytes, isPlainObject } from './values.js';
import { invoke } from './host.js';

// The value of fetch_binary's `bytesEncoding` argument that asks for `bytes_base64` instead of `bytes`.
export const BYTES_ENCODING = 'base64';

export function base64ToByteList(text) {
  // The engine's own decoder where it has one (WebKitGTK has), decoding at memory speed.
  const bytes = typeof Uint8Array.fromBase64 === 'function' ? Uint8Array.fromBase64(text) : base64ToBytes(text);
  // Filled in place: faster than Array.from and spreading, which go through the iterator.
  const list = new Array(bytes.length);
  for (let index = 0; index < bytes.length; index += 1) list[index] = bytes[index];
  return list;
}

// A reply with `bytes_base64` becomes the BinaryReply it stands for; any other reply (one of a host that
// answers in the list form) is handed on as it came.
export function binaryReply(reply) {
  if (!isPlainObject(reply) || typeof reply.bytes_base64 !== 'string') return reply;
  return { status: reply.status, content_type: reply.content_type, bytes: base64ToByteList(reply.bytes_base64) };
}

export async function fetchBinary(url, headers) {
  return binaryReply(await invoke('fetch_binary', { url, headers, bytesEncoding: BYTES_ENCODING }));
}
