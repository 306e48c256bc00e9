// Attachment transfer: images and files between the page, the blob cache and a scripted service,
// with the one token refresh of the commands that carry the token themselves.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createWorld, plain } from './harness.mjs';

const BASE = 'https://api.korvanel.app';
const IMAGE_ID = '0b6e1c1e-6a4c-4d57-9d43-9d1c8e0b7a11';
const SESSION = { accessToken: 'tok', refreshToken: 'ref', expiresAt: null, user: {}, expired: false, authError: '' };
const BYTES = [137, 80, 78, 71];
const json = (status, record) => ({ status, body: record === undefined ? '' : JSON.stringify(record) });

// A page with a scripted service: `answers[name]` queues replies of a command (values, or functions of
// the arguments; a thrown text fails the command); without one the default below answers.
async function device({ signedIn = true } = {}) {
  const world = createWorld();
  const page = await world.openPage();
  if (signedIn) {
    const store = page.internal('getStore')();
    store.auth = Object.assign({}, SESSION);
    page.internal('saveStore')(store);
  }
  const answers = {};
  const requests = [];
  const queue = (name, ...replies) => {
    answers[name] = (answers[name] || []).concat(replies);
  };
  const next = (name, args, fallback) => {
    const queued = answers[name];
    if (!queued || queued.length === 0) return fallback(args);
    const reply = queued.shift();
    return typeof reply === 'function' ? reply(args) : reply;
  };
  world.host.handle('http_request', (args) => {
    const path = new URL(args.url).pathname;
    requests.push(`${args.method} ${path}`);
    return next(`${args.method} ${path}`, args, () => {
      if (path === '/v1/auth/refresh') return json(200, { access_token: 'tok-2', refresh_token: 'ref-2', user: {} });
      if (path === '/v1/storage') return json(200, { usedBytes: 4, limitBytes: 100 });
      return json(404, { error: 'not_found' });
    });
  });
  world.host.handle('upload_image', (args) => next('upload_image', args, () => json(201, { id: args.id || 'srv-image', url: 'u' })));
  world.host.handle('upload_file', (args) => next('upload_file', args, () => json(201, { id: 'srv-file', name: 'stored.pdf' })));
  world.host.handle('fetch_binary', (args) => next('fetch_binary', args, () => ({ status: 200, content_type: 'image/png', bytes: [9, 9] })));
  // A refresh starts the realtime loop; its connection stays open and out of the way.
  world.host.handle('stream_events', () => new Promise(() => {}));
  return { world, page, korvanel: page.korvanel, queue, requests };
}

function cache(world, kind, id, contentType = 'image/png', bytes = BYTES) {
  world.host.blobs.set(`${kind}/${id}`, { content_type: contentType, bytes });
}

function cached(world, kind, id) {
  return plain(world.host.blobs.get(`${kind}/${id}`) || null);
}

const failsWith = (text) => (error) => {
  assert.equal(typeof error === 'string' ? error : error.message, text);
  return true;
};

test('fetchImage: cache first, the service only when signed in, each kind apart', async () => {
  for (const signedIn of [true, false]) {
    for (const isCached of [true, false]) {
      for (const thumb of [false, true]) {
        const label = JSON.stringify({ signedIn, isCached, thumb });
        const { world, korvanel } = await device({ signedIn });
        const kind = thumb ? 'image-thumb' : 'image-full';
        const otherKind = thumb ? 'image-full' : 'image-thumb';
        // The other kind is always cached: a thumbnail is never cut from a full image, nor the reverse.
        cache(world, otherKind, IMAGE_ID, 'image/webp', [1]);
        if (isCached) cache(world, kind, IMAGE_ID, 'image/jpeg', [7, 8]);
        const outcome = korvanel.fetchImage(IMAGE_ID, thumb);
        if (isCached) {
          assert.deepEqual(plain(await outcome), { status: 200, content_type: 'image/jpeg', bytes: [7, 8] }, label);
          assert.equal(world.host.callsOf('fetch_binary').length, 0, label);
        } else if (!signedIn) {
          await assert.rejects(outcome, failsWith('Google sign-in required for image loading.'), label);
          assert.equal(world.host.callsOf('fetch_binary').length, 0, label);
        } else {
          assert.deepEqual(plain(await outcome), { status: 200, content_type: 'image/png', bytes: [9, 9] }, label);
          assert.deepEqual(world.host.callsOf('fetch_binary'), [{
            url: `${BASE}/v1/images/${IMAGE_ID}${thumb ? '/thumb' : ''}`,
            headers: [{ name: 'Authorization', value: 'Bearer tok' }],
            bytesEncoding: 'base64',
          }], label);
          assert.deepEqual(cached(world, kind, IMAGE_ID), { content_type: 'image/png', bytes: [9, 9] }, label);
        }
        assert.deepEqual(cached(world, otherKind, IMAGE_ID), { content_type: 'image/webp', bytes: [1] }, label);
      }
    }
  }
});

test('fetchImage: media types, a failed cache read, a failed fetch, an identifier needing encoding', async () => {
  const { world, korvanel, queue } = await device();
  cache(world, 'image-full', 'typed', '', [1]);
  world.host.blobs.set('image-full/camel', { contentType: 'image/gif', bytes: [2] });
  assert.equal(plain(await korvanel.fetchImage('typed')).content_type, 'application/octet-stream');
  assert.equal(plain(await korvanel.fetchImage('camel')).content_type, 'image/gif');

  world.host.handle('read_local_blob', () => {
    throw 'invalid local blob id';
  });
  queue('fetch_binary', { status: 200, bytes: [3] });
  assert.deepEqual(plain(await korvanel.fetchImage('a b/c')), { status: 200, bytes: [3] });
  assert.equal(world.host.callsOf('fetch_binary').at(-1).url, `${BASE}/v1/images/a%20b%2Fc`);
  assert.deepEqual(cached(world, 'image-full', 'a b/c'), { content_type: 'application/octet-stream', bytes: [3] });

  for (const status of [404, 500, 302]) {
    queue('fetch_binary', { status, content_type: 'application/json', bytes: [123, 125] });
    await assert.rejects(korvanel.fetchImage('missing'), failsWith('Image loading failed.'), String(status));
  }
  assert.equal(cached(world, 'image-full', 'missing'), null);
  // An empty body is refused by the cache; the reply is still handed on.
  world.host.handle('save_local_blob', () => {
    throw 'empty blob';
  });
  queue('fetch_binary', { status: 200, content_type: 'image/png', bytes: [] });
  assert.deepEqual(plain(await korvanel.fetchImage('empty')), { status: 200, content_type: 'image/png', bytes: [] });
});

test('a 401 or 403 reply is refreshed once and the command repeated with the new token', async () => {
  const operations = [
    {
      name: 'uploadImage',
      command: 'upload_image',
      run: (k) => k.uploadImage({ id: IMAGE_ID, bytes: BYTES, type: 'image/png' }),
      success: json(201, { id: IMAGE_ID }),
      token: (args) => args.token,
      kept: ['image-full', IMAGE_ID],
    },
    {
      name: 'saveLocalFile',
      command: 'upload_file',
      run: (k) => k.saveLocalFile({ bytes: BYTES, name: 'a.pdf', type: 'application/pdf' }),
      success: json(201, { id: 'srv-file' }),
      token: (args) => args.token,
      kept: ['file', 'srv-file'],
    },
    {
      name: 'fetchImage',
      command: 'fetch_binary',
      run: (k) => k.fetchImage(IMAGE_ID),
      success: { status: 200, content_type: 'image/png', bytes: [5] },
      token: (args) => args.headers[0].value.replace('Bearer ', ''),
      kept: ['image-full', IMAGE_ID],
    },
    {
      name: 'readLocalFile',
      command: 'fetch_binary',
      run: (k) => k.readLocalFile('file-1'),
      success: { status: 200, content_type: 'text/plain', bytes: [5] },
      token: (args) => args.headers[0].value.replace('Bearer ', ''),
      kept: ['file', 'file-1'],
    },
  ];
  for (const operation of operations) {
    for (const refused of [401, 403]) {
      const label = `${operation.name} after ${refused}`;
      const { world, korvanel, queue, requests } = await device();
      queue(operation.command, json(refused, { error: 'token_expired' }), operation.success);
      await operation.run(korvanel);
      const calls = world.host.callsOf(operation.command);
      assert.deepEqual(calls.map(operation.token), ['tok', 'tok-2'], label);
      assert.equal(requests.filter((key) => key === 'POST /v1/auth/refresh').length, 1, label);
      assert.notEqual(cached(world, ...operation.kept), null, label);
      assert.equal(world.pages[0].internal('getStore')().auth.accessToken, 'tok-2', label);
    }
  }
});

test('after the refresh the second reply is final, and a failed refresh ends the operation', async () => {
  const cases = [
    { run: (k) => k.uploadImage({ bytes: BYTES }), command: 'upload_image', text: 'Image upload failed.' },
    { run: (k) => k.saveLocalFile({ bytes: BYTES }), command: 'upload_file', text: 'Не удалось загрузить файл.' },
    { run: (k) => k.fetchImage(IMAGE_ID, true), command: 'fetch_binary', text: 'Image loading failed.' },
    { run: (k) => k.readLocalFile('f'), command: 'fetch_binary', text: 'Файл не найден.' },
  ];
  for (const item of cases) {
    const twice = await device();
    twice.queue(item.command, json(401, {}), json(403, {}));
    await assert.rejects(item.run(twice.korvanel), failsWith(item.text), item.command);
    assert.equal(twice.world.host.callsOf(item.command).length, 2, item.command);
    assert.equal(twice.requests.filter((key) => key === 'POST /v1/auth/refresh').length, 1, item.command);

    const refused = await device();
    refused.queue(item.command, json(401, {}));
    refused.queue('POST /v1/auth/refresh', json(500, { error: 'refresh_down' }));
    await assert.rejects(item.run(refused.korvanel), failsWith('refresh_down'), item.command);
    assert.equal(refused.world.host.callsOf(item.command).length, 1, item.command);
  }
});

test('uploadImage signed out keeps the image in the cache only', async () => {
  const { world, korvanel } = await device({ signedIn: false });
  const given = plain(await korvanel.uploadImage({ id: IMAGE_ID, bytes: new Uint8Array(BYTES), type: 'image/png', name: 'p.png' }));
  assert.deepEqual(given, { id: IMAGE_ID, url: '', thumb_url: '', mime: 'image/png', local: true });
  assert.deepEqual(cached(world, 'image-full', IMAGE_ID), { content_type: 'image/png', bytes: BYTES });
  assert.equal(cached(world, 'image-thumb', IMAGE_ID), null);

  const made = plain(await korvanel.uploadImage({ bytes: BYTES }));
  assert.match(made.id, /^[0-9a-f-]{36}$/);
  assert.equal(made.mime, 'application/octet-stream');
  assert.equal(made.local, true);
  assert.equal(world.host.callsOf('upload_image').length, 0);

  // The image is found again without a sign-in; its thumbnail, never made, is not.
  assert.deepEqual(plain(await korvanel.fetchImage(IMAGE_ID)).bytes, BYTES);
  await assert.rejects(korvanel.fetchImage(IMAGE_ID, true), failsWith('Google sign-in required for image loading.'));

  world.host.handle('save_local_blob', () => {
    throw 'invalid local blob id';
  });
  await assert.rejects(korvanel.uploadImage({ id: 'bad id', bytes: BYTES }), failsWith('invalid local blob id'));
});

test('uploadImage signed in: the command arguments, the cached copy, the storage usage', async () => {
  const { world, korvanel, requests } = await device();
  const reply = plain(await korvanel.uploadImage({ id: IMAGE_ID, bytes: BYTES, type: 'image/png', name: 'shot.png' }));
  assert.deepEqual(reply, { id: IMAGE_ID, url: 'u', local: false });
  assert.deepEqual(world.host.callsOf('upload_image'), [
    { url: `${BASE}/v1/images`, token: 'tok', name: 'shot.png', bytes: BYTES, id: IMAGE_ID },
  ]);
  assert.deepEqual(cached(world, 'image-full', IMAGE_ID), { content_type: 'image/png', bytes: BYTES });
  assert.deepEqual(requests, ['GET /v1/storage']);
  assert.deepEqual(plain(world.pages[0].internal('getStore')().storageUsage), { usedBytes: 4, limitBytes: 100 });

  // Without an identifier the service chooses one, and the name defaults.
  await korvanel.uploadImage({ bytes: new Uint8Array(BYTES).buffer });
  const call = world.host.callsOf('upload_image').at(-1);
  assert.equal(call.id, null);
  assert.equal(call.name, 'image');
  assert.notEqual(cached(world, 'image-full', 'srv-image'), null);
});

test('a failed signed-in upload keeps the image under its identifier and reports it as kept locally', async () => {
  const longBody = 'x'.repeat(200);
  const cases = [
    { label: 'service unreachable', reply: () => {
      throw 'error sending request: connection refused';
    }, text: 'error sending request: connection refused' },
    { label: 'service text', reply: json(413, { error: 'storage_limit_exceeded' }), text: 'storage_limit_exceeded' },
    { label: 'no service text', reply: json(500), text: 'Image upload failed.' },
    { label: 'no id, empty body', reply: json(201), text: 'Сервер не вернул ID изображения: пустой ответ' },
    { label: 'no id', reply: { status: 200, body: JSON.stringify({ note: longBody }) },
      text: 'Сервер не вернул ID изображения: ' + JSON.stringify({ note: longBody }).slice(0, 180) },
    { label: 'id not a text', reply: json(200, { id: 7 }), text: 'Сервер не вернул ID изображения: {"id":7}' },
  ];
  for (const item of cases) {
    const { world, korvanel, queue } = await device();
    queue('upload_image', item.reply);
    let failure;
    await assert.rejects(korvanel.uploadImage({ id: IMAGE_ID, bytes: BYTES, type: 'image/png' }), (error) => {
      failure = error;
      return true;
    });
    assert.equal(failure.message, item.text, item.label);
    assert.equal(failure.local, true, item.label);
    assert.equal(failure.id, IMAGE_ID, item.label);
    assert.deepEqual(cached(world, 'image-full', IMAGE_ID), { content_type: 'image/png', bytes: BYTES }, item.label);
    // The note that shows the image finds it on this device afterwards, with nothing fetched.
    assert.deepEqual(plain(await korvanel.fetchImage(IMAGE_ID)).bytes, BYTES, item.label);
    assert.equal(world.host.callsOf('fetch_binary').length, 0, item.label);
  }

  // Without an identifier there is nothing to keep it under; the failure is reported as it is.
  const { world, korvanel, queue } = await device();
  queue('upload_image', () => {
    throw 'connection refused';
  });
  await assert.rejects(korvanel.uploadImage({ bytes: BYTES }), (error) => error === 'connection refused');
  assert.equal(world.host.blobs.size, 0);

  // A cache that refuses the copy too leaves the failure unmarked.
  const refused = await device();
  refused.queue('upload_image', json(500));
  refused.world.host.handle('save_local_blob', () => {
    throw 'disk full';
  });
  await assert.rejects(refused.korvanel.uploadImage({ id: IMAGE_ID, bytes: BYTES }), (error) => {
    assert.equal(error.message, 'Image upload failed.');
    assert.equal(error.local, undefined);
    return true;
  });
});

test('bytes the operations accept, and what counts as none', async () => {
  const { korvanel, world } = await device({ signedIn: false });
  const view = new Uint8Array([0, 1, 2, 3, 255, 5]).subarray(1, 5);
  const accepted = [
    [BYTES, BYTES],
    [new Uint8Array(BYTES), BYTES],
    [new Uint8Array(BYTES).buffer, BYTES],
    [view, [1, 2, 3, 255]],
    [new DataView(new Uint8Array([4, 5]).buffer), [4, 5]],
  ];
  for (const [bytes, sent] of accepted) {
    const result = plain(await korvanel.saveLocalFile({ bytes }));
    assert.deepEqual(cached(world, 'file', result.id).bytes, sent);
    assert.equal(result.size, sent.length);
  }
  const refused = [undefined, null, [], new Uint8Array(0), 'text', [1, 256], [1.5], [-1], ['1'], { 0: 1 }];
  for (const bytes of refused) {
    await assert.rejects(korvanel.uploadImage({ id: IMAGE_ID, bytes }), failsWith('Не удалось прочитать файл изображения.'));
    await assert.rejects(korvanel.saveLocalFile({ bytes }), failsWith('Не удалось прочитать файл.'));
  }
  await assert.rejects(korvanel.uploadImage(), failsWith('Не удалось прочитать файл изображения.'));
});

test('saveLocalFile signed out and signed in', async () => {
  const out = await device({ signedIn: false });
  const local = plain(await out.korvanel.saveLocalFile({ bytes: BYTES }));
  assert.match(local.id, /^[0-9a-f-]{36}$/);
  assert.deepEqual(local, { id: local.id, name: 'Файл', size: 4, mime: 'application/octet-stream', local: true });
  assert.deepEqual(cached(out.world, 'file', local.id), { content_type: 'application/octet-stream', bytes: BYTES });
  out.world.host.handle('save_local_blob', () => {
    throw 'disk full';
  });
  await assert.rejects(out.korvanel.saveLocalFile({ bytes: BYTES }), failsWith('disk full'));

  const inside = await device();
  const stored = plain(await inside.korvanel.saveLocalFile({ bytes: BYTES, name: 'отчёт.pdf', type: 'application/pdf' }));
  assert.deepEqual(stored, { id: 'srv-file', name: 'stored.pdf', size: 4, mime: 'application/pdf', local: false });
  assert.deepEqual(inside.world.host.callsOf('upload_file'), [
    { url: `${BASE}/v1/files`, token: 'tok', name: 'отчёт.pdf', contentType: 'application/pdf', bytes: BYTES },
  ]);
  assert.deepEqual(cached(inside.world, 'file', 'srv-file'), { content_type: 'application/pdf', bytes: BYTES });
  assert.deepEqual(inside.requests, ['GET /v1/storage']);

  inside.queue('upload_file', json(201, { id: 'f2' }));
  assert.equal(plain(await inside.korvanel.saveLocalFile({ bytes: BYTES, name: 'a.txt' })).name, 'a.txt');
});

test('saveLocalFile signed in: failures keep nothing, and a reply without an id fails', async () => {
  const cases = [
    { reply: json(413, { message: 'too big' }), text: 'too big' },
    { reply: json(500), text: 'Не удалось загрузить файл.' },
    { reply: json(201), text: 'Сервер не вернул ID файла: пустой ответ' },
    { reply: json(201, { name: 'a' }), text: 'Сервер не вернул ID файла: {"name":"a"}' },
    { reply: () => {
      throw 'timed out';
    }, text: 'timed out' },
  ];
  for (const item of cases) {
    const { world, korvanel, queue } = await device();
    queue('upload_file', item.reply);
    await assert.rejects(korvanel.saveLocalFile({ bytes: BYTES }), failsWith(item.text));
    assert.equal(world.host.blobs.size, 0, item.text);
  }
});

test('readLocalFile: the cache, then the service while signed in', async () => {
  const out = await device({ signedIn: false });
  const saved = plain(await out.korvanel.saveLocalFile({ bytes: BYTES, type: 'text/plain' }));
  assert.deepEqual(plain(await out.korvanel.readLocalFile(saved.id)), { contentType: 'text/plain', bytes: BYTES });
  await assert.rejects(out.korvanel.readLocalFile('elsewhere'), failsWith('Файл не найден локально.'));
  // After a sign-in a file kept locally is still read from the cache only.
  const store = out.page.internal('getStore')();
  store.auth = Object.assign({}, SESSION);
  out.page.internal('saveStore')(store);
  assert.deepEqual(plain(await out.korvanel.readLocalFile(saved.id)).bytes, BYTES);
  assert.equal(out.world.host.callsOf('fetch_binary').length, 0);

  const inside = await device();
  inside.queue('fetch_binary', { status: 200, content_type: 'application/pdf', bytes: [1, 2] });
  assert.deepEqual(plain(await inside.korvanel.readLocalFile('f/1')), { contentType: 'application/pdf', bytes: [1, 2] });
  assert.deepEqual(inside.world.host.callsOf('fetch_binary'), [
    { url: `${BASE}/v1/files/f%2F1`, headers: [{ name: 'Authorization', value: 'Bearer tok' }], bytesEncoding: 'base64' },
  ]);
  assert.deepEqual(cached(inside.world, 'file', 'f/1'), { content_type: 'application/pdf', bytes: [1, 2] });
  inside.queue('fetch_binary', { status: 404, content_type: '', bytes: [] });
  await assert.rejects(inside.korvanel.readLocalFile('gone'), failsWith('Файл не найден.'));

  inside.world.host.handle('read_local_blob', () => {
    throw 'invalid local blob id';
  });
  await assert.rejects(inside.korvanel.readLocalFile('../x'), failsWith('invalid local blob id'));
});

test('deleteImage and deleteLocalFile remove cached copies only', async () => {
  const { world, korvanel, requests } = await device();
  cache(world, 'image-full', IMAGE_ID);
  cache(world, 'image-thumb', IMAGE_ID);
  cache(world, 'file', 'f1');
  for (const blank of ['', '   ', undefined]) {
    await korvanel.deleteImage(blank);
  }
  assert.equal(world.host.callsOf('delete_local_blob').length, 0);
  assert.deepEqual(requests, []);

  const store = plain(await korvanel.deleteImage(`  ${IMAGE_ID} `));
  assert.ok(Array.isArray(store.notes));
  assert.deepEqual(world.host.callsOf('delete_local_blob'), [
    { kind: 'image-full', id: IMAGE_ID },
    { kind: 'image-thumb', id: IMAGE_ID },
  ]);
  assert.deepEqual(requests, ['GET /v1/storage']);
  assert.equal(world.host.blobs.size, 1);

  // Each removal failing is ignored for images; for a file it is the operation's failure.
  world.host.handle('delete_local_blob', () => {
    throw 'invalid local blob id';
  });
  await korvanel.deleteImage('bad id');
  await assert.rejects(korvanel.deleteLocalFile('bad id'), failsWith('invalid local blob id'));
  world.host.handle('delete_local_blob', (args) => {
    world.host.blobs.delete(`${args.kind}/${args.id}`);
    return null;
  });
  assert.equal(await korvanel.deleteLocalFile('f1'), true);
  assert.equal(world.host.blobs.size, 0);
  assert.equal(world.host.callsOf('upload_image').length + world.host.callsOf('fetch_binary').length, 0);
});

test('readClipboardFiles: the host\'s files with their bytes, those over the limit without, and a bare reply as none', async () => {
  const world = createWorld();
  const page = await world.openPage();
  const replies = [
    { files: [
      { name: 'shot.png', content_type: 'image/png', size: 4, bytes_base64: 'iVBORw==' },
      { name: 'big.iso', content_type: '', size: 30000000, too_large: true },
      'not an entry',
    ] },
    null,
    { files: 'none' },
  ];
  world.host.handle('read_clipboard_files', () => replies.shift());
  const first = await page.korvanel.readClipboardFiles();
  assert.deepEqual(first.map((file) => Object.assign({}, file, file.bytes ? { bytes: [...file.bytes] } : {})), [
    { name: 'shot.png', type: 'image/png', size: 4, bytes: BYTES },
    { name: 'big.iso', type: 'application/octet-stream', size: 30000000, tooLarge: true },
  ]);
  assert.deepEqual(plain(await page.korvanel.readClipboardFiles()), []);
  assert.deepEqual(plain(await page.korvanel.readClipboardFiles()), []);
});
