// Binary downloads between the host and the bridge: the host's base64 form turns back into the very BinaryReply
// of the list form, whichever decoder the engine has, and callers cannot tell the two forms apart.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { createWorld, plain } from './harness.mjs';
import { binaryReply } from '../../src/renderer/bridge/binary-reply.js';

const SESSION = { accessToken: 'tok', refreshToken: 'ref', expiresAt: null, user: {}, expired: false, authError: '' };

// Every padding case (no byte, one, two, three), every byte value, and a body long enough to cross chunk sizes.
const BODIES = [
  [],
  [0],
  [255, 254],
  [0, 128, 255],
  Array.from({ length: 256 }, (_, value) => value),
  [...randomBytes(70_001)],
];

const compact = (status, contentType, bytes) =>
  ({ status, content_type: contentType, bytes_base64: Buffer.from(bytes).toString('base64') });

// The engine's own decoder, as WebKitGTK has it (node 20 has none), made here from Buffer.
function withEngineDecoder(run) {
  const had = Object.prototype.hasOwnProperty.call(Uint8Array, 'fromBase64');
  Uint8Array.fromBase64 = (text) => new Uint8Array(Buffer.from(text, 'base64'));
  try {
    return run();
  } finally {
    if (!had) delete Uint8Array.fromBase64;
  }
}

test('the base64 form becomes the list form: same keys in order, one number per byte, with either decoder', () => {
  for (const decode of [(run) => run(), withEngineDecoder]) {
    for (const bytes of BODIES) {
      const reply = decode(() => binaryReply(compact(200, 'image/png', bytes)));
      assert.deepEqual(Object.keys(reply), ['status', 'content_type', 'bytes']);
      assert.ok(Array.isArray(reply.bytes), `${bytes.length} bytes`);
      assert.deepEqual(reply, { status: 200, content_type: 'image/png', bytes }, `${bytes.length} bytes`);
    }
  }
});

test('a reply in the list form, or no reply, is handed on as it came', () => {
  const listed = { status: 404, content_type: 'application/json', bytes: [123, 125] };
  for (const reply of [listed, { status: 200 }, undefined, null, 'text']) assert.equal(binaryReply(reply), reply);
});

test('text that is not base64 fails the download instead of giving other bytes', () => {
  assert.throws(() => binaryReply({ status: 200, content_type: '', bytes_base64: 'not base64!' }));
});

// The callers (fetchImage, readLocalFile) against a host answering in either form.
async function signedInPage(form, bytes) {
  const world = createWorld();
  const page = await world.openPage();
  const store = page.internal('getStore')();
  store.auth = Object.assign({}, SESSION);
  page.internal('saveStore')(store);
  world.host.handle('fetch_binary', (args) => (form === 'base64' && args.bytesEncoding === 'base64'
    ? compact(200, 'application/pdf', bytes)
    : { status: 200, content_type: 'application/pdf', bytes }));
  world.host.handle('stream_events', () => new Promise(() => {}));
  return { world, korvanel: page.korvanel };
}

test('callers get the same reply, and cache the same bytes, whichever form the host answers in', async () => {
  const bytes = BODIES[4].concat(BODIES[5]);
  const seen = {};
  for (const form of ['list', 'base64']) {
    const { world, korvanel } = await signedInPage(form, bytes);
    seen[form] = {
      image: plain(await korvanel.fetchImage('img', true)),
      file: plain(await korvanel.readLocalFile('file')),
      cached: plain([world.host.blobs.get('image-thumb/img'), world.host.blobs.get('file/file')]),
      asked: world.host.callsOf('fetch_binary').map((args) => args.bytesEncoding),
    };
  }
  assert.deepEqual(seen.base64, seen.list);
  assert.deepEqual(seen.base64.image, { status: 200, content_type: 'application/pdf', bytes });
  assert.deepEqual(seen.base64.file, { contentType: 'application/pdf', bytes });
  assert.deepEqual(seen.base64.asked, ['base64', 'base64']);
});
