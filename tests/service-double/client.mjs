// Helpers for node tests: one HTTPS exchange with the double as the client would make it, and control calls.
import http from 'node:http';
import https from 'node:https';
import { readFileSync } from 'node:fs';

// `url` names the service host (or the second host); the request goes straight to the TLS port with that SNI name.
// `headers` is a list of [name, value] pairs sent in order. Gives { status, headers, contentType, body: Buffer }.
export function serviceRequest(info, { method = 'GET', url, headers = [], body } = {}) {
  const target = new URL(url);
  const ca = readFileSync(info.caFile);
  return new Promise((resolve, reject) => {
    const req = https.request({
      host: '127.0.0.1',
      port: info.httpsPort,
      servername: target.hostname,
      ca,
      method,
      path: `${target.pathname}${target.search}`,
      headers: [['Host', target.host], ...headers].flat(),
      agent: false,
    }, (res) => {
      const chunks = [];
      res.on('data', (chunk) => chunks.push(chunk));
      res.on('end', () => resolve({
        status: res.statusCode,
        headers: res.rawHeaders,
        contentType: res.headers['content-type'],
        body: Buffer.concat(chunks),
      }));
      res.on('error', reject);
    });
    req.on('error', reject);
    req.end(body === undefined || body === null ? undefined : body);
  });
}

// A JSON call of the service API: serviceCall(info, 'POST', '/v1/sync/push', { token, json: { notes } }).
// Gives { status, json (undefined when the body is not JSON; {} when empty), text, contentType }.
export async function serviceCall(info, method, path, { token, json } = {}) {
  const headers = [];
  if (json !== undefined) headers.push(['Content-Type', 'application/json']);
  if (token !== undefined) headers.push(['Authorization', `Bearer ${token}`]);
  const reply = await serviceRequest(info, {
    method,
    url: `${info.serviceUrl}${path}`,
    headers,
    body: json === undefined ? undefined : JSON.stringify(json),
  });
  const text = reply.body.toString('utf8');
  let value;
  try {
    value = text ? JSON.parse(text) : {};
  } catch {
    value = undefined;
  }
  return { status: reply.status, json: value, text, contentType: reply.contentType };
}

// JSON exchange with the control interface: controlCall(info, 'POST', '/overrides', { ... }).
export function controlCall(info, method, path, value) {
  const url = new URL(`${info.controlUrl}${path}`);
  const data = value === undefined ? undefined : Buffer.from(JSON.stringify(value));
  return new Promise((resolve, reject) => {
    const req = http.request(url, {
      method,
      headers: data ? { 'Content-Type': 'application/json', 'Content-Length': data.length } : {},
    }, (res) => {
      const chunks = [];
      res.on('data', (chunk) => chunks.push(chunk));
      res.on('end', () => {
        const text = Buffer.concat(chunks).toString('utf8');
        const parsed = text ? JSON.parse(text) : {};
        if (res.statusCode >= 300) reject(new Error(`control ${method} ${path}: ${res.statusCode} ${text}`));
        else resolve(parsed);
      });
    });
    req.on('error', reject);
    req.end(data);
  });
}

const quoted = (text) => text.replace(/[\\"\r\n]/g, (ch) => `\\${ch}`);

// A multipart form laid out as the upload commands lay it out: parts [{ name, filename?, type?, data }].
// Gives { contentType, body }.
export function multipartBody(parts, boundary = '0123456789abcdef-0123456789abcdef-0123456789abcdef-0123456789abcdef') {
  const pieces = [];
  for (const { name, filename, type, data } of parts) {
    let head = `--${boundary}\r\nContent-Disposition: form-data; name="${name}"`;
    if (filename !== undefined) head += `; filename="${quoted(filename)}"`;
    if (type) head += `\r\nContent-Type: ${type}`;
    pieces.push(Buffer.from(`${head}\r\n\r\n`), Buffer.from(data), Buffer.from('\r\n'));
  }
  pieces.push(Buffer.from(`--${boundary}--\r\n`));
  return { contentType: `multipart/form-data; boundary=${boundary}`, body: Buffer.concat(pieces) };
}

// Clears the double (with settings of the double from `config`) and signs `email` in: gives its access token.
export async function resetAndSignIn(info, email, config) {
  await controlCall(info, 'POST', '/reset', config ? { config } : {});
  return (await controlCall(info, 'POST', '/sessions', { email })).access_token;
}

// A complete note record in the client's wire form; tests override the fields they care about.
export function wireNote(fields = {}) {
  const now = new Date().toISOString();
  return {
    id: 'note-1',
    title: '',
    body: '',
    tags: [],
    spaceId: 'uncategorized',
    important: false,
    pinned: false,
    imageIds: [],
    archived: false,
    createdAt: now,
    updatedAt: now,
    deletedAt: null,
    serverRevision: 0,
    baseRevision: 0,
    tasks: [],
    suggestions: { spaceId: '', important: null, tasks: [], reason: '', hidden: true },
    ...fields,
  };
}
