// The wire-level behaviour of the double: proxy tunnel and its log, TLS names, request log and scripted replies.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import tls from 'node:tls';
import { readFileSync } from 'node:fs';
import { startService } from './service.mjs';
import { controlCall, serviceRequest } from './client.mjs';

let service;
before(async () => {
  service = await startService();
});
after(() => service.stop());

// One HTTP/1.1 exchange through the CONNECT proxy, as libcurl makes it; gives the raw reply text and its chunks.
function throughProxy(target, requestText, { alpn = ['http/1.1'] } = {}) {
  return new Promise((resolve, reject) => {
    const connect = http.request({ host: '127.0.0.1', port: service.proxyPort, method: 'CONNECT', path: target });
    connect.on('connect', (res, socket) => {
      assert.equal(res.statusCode, 200);
      const secure = tls.connect({
        socket,
        servername: target.split(':')[0],
        ca: readFileSync(service.caFile),
        ALPNProtocols: alpn,
      }, () => secure.write(requestText));
      const chunks = [];
      secure.on('data', (chunk) => chunks.push(chunk));
      secure.on('end', () => resolve({ text: Buffer.concat(chunks).toString('utf8'), chunks, alpn: secure.alpnProtocol }));
      secure.on('close', () => resolve({ text: Buffer.concat(chunks).toString('utf8'), chunks, alpn: secure.alpnProtocol }));
      secure.on('error', reject);
    });
    connect.on('error', reject);
    connect.end();
  });
}

const get = (host, path, extra = '') => `GET ${path} HTTP/1.1\r\nHost: ${host}\r\n${extra}Connection: close\r\n\r\n`;

test('the proxy tunnels every CONNECT to the TLS listener and logs its target as sent', async () => {
  await controlCall(service, 'DELETE', '/proxy-log');
  for (const target of ['api.korvanel.app:443', 'cdn.korvanel.app:8443']) {
    const host = target.split(':')[0];
    const reply = await throughProxy(target, get(host, '/healthz'));
    assert.match(reply.text, /^HTTP\/1\.1 200 OK\r\n/);
    assert.equal(reply.alpn, 'http/1.1');
  }
  const { connects } = await controlCall(service, 'GET', '/proxy-log');
  assert.deepEqual(connects.map((entry) => entry.target), ['api.korvanel.app:443', 'cdn.korvanel.app:8443']);
  const { connections } = await controlCall(service, 'GET', '/tls-log');
  assert.deepEqual(connections.slice(-2).map((c) => [c.servername, c.alpnOffered, c.alpn]), [
    ['api.korvanel.app', ['http/1.1'], 'http/1.1'],
    ['cdn.korvanel.app', ['http/1.1'], 'http/1.1'],
  ]);
});

test('the listener prefers h2 when offered and still answers HTTP/1.1 without ALPN', async () => {
  const h2 = await new Promise((resolve, reject) => {
    const socket = tls.connect({
      host: '127.0.0.1', port: service.httpsPort, servername: 'api.korvanel.app',
      ca: readFileSync(service.caFile), ALPNProtocols: ['h2', 'http/1.1'],
    }, () => {
      resolve(socket.alpnProtocol);
      socket.destroy();
    });
    socket.on('error', reject);
  });
  assert.equal(h2, 'h2');
  const plain = await throughProxy('api.korvanel.app:443', get('api.korvanel.app', '/healthz'), { alpn: [] });
  assert.match(plain.text, /^HTTP\/1\.1 200 OK/);
});

test('the request log keeps header order, spelling and the raw body', async () => {
  await controlCall(service, 'DELETE', '/requests');
  const body = Buffer.from([0x7b, 0xff, 0x00, 0x7d]);
  await serviceRequest(service, {
    method: 'POST',
    url: 'https://api.korvanel.app/v1/sync/push?x=1&y=%20',
    headers: [['content-type', 'application/json'], ['Authorization', 'Bearer t'], ['ACCEPT', '*/*']],
    body,
  });
  const { requests } = await controlCall(service, 'GET', '/requests');
  assert.equal(requests.length, 1);
  const [entry] = requests;
  assert.equal(entry.method, 'POST');
  assert.equal(entry.path, '/v1/sync/push');
  assert.equal(entry.query, 'x=1&y=%20');
  assert.deepEqual(entry.headers.map(([name]) => name).slice(0, 4), ['Host', 'content-type', 'Authorization', 'ACCEPT']);
  assert.deepEqual(Buffer.from(entry.body, 'base64'), body);
});

test('scripted replies are played in queue order, then the real handler answers again', async () => {
  await controlCall(service, 'POST', '/overrides', {
    method: 'GET',
    path: '/v1/notes/:id/versions',
    replies: [
      { status: 503, json: { error: 'busy' }, headers: [['Retry-After', '1']] },
      { status: 307, location: 'https://cdn.korvanel.app/healthz' },
    ],
  });
  const url = 'https://api.korvanel.app/v1/notes/a/versions';
  const first = await serviceRequest(service, { url });
  assert.equal(first.status, 503);
  assert.deepEqual(JSON.parse(first.body), { error: 'busy' });
  assert.deepEqual(first.headers.slice(0, 2), ['Retry-After', '1']);
  const second = await serviceRequest(service, { url });
  assert.equal(second.status, 307);
  assert.equal(second.headers[second.headers.indexOf('Location') + 1], 'https://cdn.korvanel.app/healthz');
  const third = await serviceRequest(service, { url });
  assert.equal(third.status, 401);
});

test('a trickled event stream arrives in its chunks, split inside a UTF-8 character', async () => {
  const text = 'event: sync\r\n\r\n: привет\n';
  const split = Buffer.from(text).indexOf(Buffer.from('п')) + 1;
  await controlCall(service, 'POST', '/overrides', {
    method: 'GET',
    path: '/v1/events',
    replies: [{ headers: [['Content-Type', 'text/event-stream']], body: text, splitAt: [5, split], chunkDelayMs: 60 }],
  });
  const reply = await throughProxy('api.korvanel.app:443', get('api.korvanel.app', '/v1/events'));
  const raw = Buffer.concat(reply.chunks);
  let pos = raw.indexOf('\r\n\r\n') + 4;
  assert.match(raw.subarray(0, pos).toString(), /Transfer-Encoding: chunked/);
  const pieces = [];
  for (;;) {
    const lineEnd = raw.indexOf('\r\n', pos);
    const size = parseInt(raw.subarray(pos, lineEnd).toString(), 16);
    if (size === 0) break;
    pieces.push(raw.subarray(lineEnd + 2, lineEnd + 2 + size));
    pos = lineEnd + 2 + size + 2;
  }
  const bytes = Buffer.from(text);
  assert.deepEqual(pieces, [bytes.subarray(0, 5), bytes.subarray(5, split), bytes.subarray(split)]);
});

test('a held request waits for its release; a dropped one gets no reply', async () => {
  await controlCall(service, 'POST', '/overrides', [
    { method: 'GET', path: '/healthz', replies: [{ hold: 'h', passthrough: true }] },
    { method: 'GET', path: '/v1/storage', replies: [{ drop: true }] },
  ]);
  const held = serviceRequest(service, { url: 'https://api.korvanel.app/healthz' });
  let holds = [];
  for (let i = 0; i < 50 && holds.length === 0; i += 1) {
    ({ holds } = await controlCall(service, 'GET', '/holds'));
    if (!holds.length) await new Promise((resolve) => setTimeout(resolve, 20));
  }
  assert.deepEqual(holds, [{ name: 'h', method: 'GET', path: '/healthz' }]);
  assert.deepEqual(await controlCall(service, 'POST', '/release', { hold: 'h' }), { released: 1 });
  assert.equal((await held).status, 200);
  await assert.rejects(serviceRequest(service, { url: 'https://api.korvanel.app/v1/storage' }), /socket hang up|ECONNRESET/);
});

test('a client that refuses the certificate shows up in the TLS log with an error', async () => {
  await controlCall(service, 'DELETE', '/tls-log');
  await assert.rejects(new Promise((resolve, reject) => {
    const socket = tls.connect({ host: '127.0.0.1', port: service.httpsPort, servername: 'api.korvanel.app' }, resolve);
    socket.on('error', reject);
  }));
  let connections = [];
  for (let i = 0; i < 50 && connections.length === 0; i += 1) {
    ({ connections } = await controlCall(service, 'GET', '/tls-log'));
    if (!connections.length) await new Promise((resolve) => setTimeout(resolve, 20));
  }
  assert.equal(connections[0].servername, 'api.korvanel.app');
  assert.equal(typeof connections[0].error, 'string');
  assert.equal(connections[0].alpn, undefined);
});
