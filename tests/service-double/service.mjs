// Starts the local double of the notes service: the TLS listener, the CONNECT proxy and the control port.
import http from 'node:http';
import http2 from 'node:http2';
import net from 'node:net';
import tls from 'node:tls';
import { mkdtempSync, readFileSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { answer, errorReply } from './api.mjs';
import { ensureAuthority, makeServerCertificate } from './certs.mjs';
import { control, CONTROL_PREFIX } from './control.mjs';
import { Faults, writeHead } from './faults.mjs';
import { ServiceError, ServiceModel } from './model.mjs';

export const SERVICE_HOST = 'api.korvanel.app';
export const OTHER_HOST = 'cdn.korvanel.app';

class Logs {
  constructor() {
    this.seq = 0;
    this.clear();
  }

  clear() {
    this.requests = [];
    this.connects = [];
    this.tls = [];
  }

  add(list, entry) {
    this.seq += 1;
    const stamped = { seq: this.seq, time: new Date().toISOString(), ...entry };
    this[list].push(stamped);
    return stamped;
  }
}

const pairs = (raw) => {
  const out = [];
  for (let i = 0; i + 1 < raw.length; i += 2) out.push([raw[i], raw[i + 1]]);
  return out;
};

function readBody(req) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    req.on('data', (chunk) => chunks.push(chunk));
    req.on('end', () => resolve(Buffer.concat(chunks)));
    req.on('error', reject);
  });
}

function listen(server, port) {
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => {
      server.off('error', reject);
      resolve(server.address().port);
    });
  });
}

function writeReply(res, reply) {
  if (reply.streamed || res.headersSent) return;
  if (reply.json !== undefined) {
    const data = Buffer.from(JSON.stringify(reply.json), 'utf8');
    writeHead(res, reply.status, [['Content-Type', 'application/json'], ['Content-Length', String(data.length)]]);
    res.end(data);
  } else if (reply.data !== undefined) {
    writeHead(res, reply.status, [['Content-Type', reply.contentType], ['Content-Length', String(reply.data.length)]]);
    res.end(reply.data);
  } else {
    writeHead(res, reply.status, []);
    res.end();
  }
}

// Options: stateDir, caDir, pageSize, httpsPort, proxyPort, controlPort, config (settings of the model).
export async function startService(options = {}) {
  const ownStateDir = !options.stateDir;
  const stateDir = options.stateDir ?? mkdtempSync(join(tmpdir(), 'kv-service-'));
  const serviceHost = SERVICE_HOST;
  const authority = await ensureAuthority(options.caDir ?? join(stateDir, 'ca'));
  const serverCert = await makeServerCertificate(join(stateDir, 'tls'), authority, [serviceHost, OTHER_HOST]);

  const logs = new Logs();
  const faults = new Faults();
  const model = new ServiceModel({ ...options.config, ...(options.pageSize ? { pageSize: options.pageSize } : {}) });
  const sockets = new Set();
  const track = (socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
  };
  let info = null;

  async function handle(req, res, via) {
    const url = new URL(req.url, 'http://placeholder');
    const path = via === 'plain-proxy' ? new URL(req.url).pathname : url.pathname;
    const query = via === 'plain-proxy' ? new URL(req.url).searchParams : url.searchParams;
    const rawQuery = (via === 'plain-proxy' ? new URL(req.url).search : url.search).replace(/^\?/, '');
    req.kvPath = path;
    try {
      const body = await readBody(req);
      if (path === CONTROL_PREFIX || path.startsWith(`${CONTROL_PREFIX}/`)) {
        const rest = path.slice(CONTROL_PREFIX.length) || '/';
        writeReply(res, control({ method: req.method, rest, query, body, req, model, faults, logs, info: () => info }));
        return;
      }
      if (via === 'control') {
        writeReply(res, { status: 404, json: { error: 'not_found', message: `the control port serves ${CONTROL_PREFIX}/ only` } });
        return;
      }
      const socket = req.stream?.session?.socket ?? req.socket;
      logs.add('requests', {
        scheme: via === 'plain-proxy' ? 'http' : 'https',
        method: req.method,
        path,
        query: rawQuery,
        host: req.headers[':authority'] ?? req.headers.host ?? '',
        httpVersion: req.httpVersion,
        servername: socket?.servername ?? null,
        headers: pairs(req.rawHeaders),
        body: body.toString('base64'),
      });
      const scripted = faults.take(req.method, path);
      if (scripted && (await faults.play(scripted, req, res)) === 'done') return;
      writeReply(res, answer({ req, res, method: req.method, path, query, body, model, serviceHost }));
    } catch (error) {
      if (res.headersSent || res.destroyed) return;
      if (error instanceof ServiceError) {
        writeReply(res, errorReply(error));
      } else {
        process.stderr.write(`service double: ${error.stack}\n`);
        writeReply(res, { status: 500, json: { error: 'internal_error', message: String(error.message) } });
      }
    }
  }

  // Service over TLS: ALPN prefers h2 when offered, HTTP/1.1 otherwise (also when the client offers nothing).
  const h1 = http.createServer((req, res) => handle(req, res, 'tls'));
  const h2 = http2.createServer({}, (req, res) => handle(req, res, 'tls'));
  h2.on('sessionError', () => {});
  const tlsServer = tls.createServer({
    key: readFileSync(serverCert.keyFile),
    cert: readFileSync(serverCert.certFile),
    minVersion: 'TLSv1.2',
    ALPNCallback({ protocols }) {
      this.kvOffered = protocols;
      if (protocols.includes('h2')) return 'h2';
      if (protocols.includes('http/1.1')) return 'http/1.1';
      return undefined;
    },
  });
  tlsServer.on('connection', track);
  tlsServer.on('secureConnection', (socket) => {
    logs.add('tls', {
      servername: socket.servername || null,
      alpnOffered: socket.kvOffered ?? [],
      alpn: socket.alpnProtocol || null,
      protocol: socket.getProtocol(),
    });
    (socket.alpnProtocol === 'h2' ? h2 : h1).emit('connection', socket);
  });
  tlsServer.on('tlsClientError', (error, socket) => {
    logs.add('tls', { servername: socket?.servername || null, error: error.code ?? error.message });
  });
  const httpsPort = await listen(tlsServer, options.httpsPort ?? 0);

  // The proxy tunnels every CONNECT, whatever its target, to the TLS listener; plain requests are served as http.
  const proxy = http.createServer((req, res) => {
    let absolute = false;
    try {
      absolute = /^http:$/.test(new URL(req.url).protocol);
    } catch {
      absolute = false;
    }
    if (!absolute) {
      res.writeHead(400, { 'Content-Type': 'text/plain' });
      res.end('this port is a proxy\n');
      return;
    }
    logs.add('connects', { method: req.method, target: req.url, headers: pairs(req.rawHeaders) });
    handle(req, res, 'plain-proxy');
  });
  proxy.on('connection', track);
  proxy.on('connect', (req, client, head) => {
    logs.add('connects', { method: 'CONNECT', target: req.url, headers: pairs(req.rawHeaders) });
    const upstream = net.connect(httpsPort, '127.0.0.1');
    track(upstream);
    const close = () => {
      client.destroy();
      upstream.destroy();
    };
    upstream.on('error', close);
    client.on('error', close);
    upstream.on('close', close);
    client.on('close', close);
    upstream.on('connect', () => {
      client.write('HTTP/1.1 200 Connection Established\r\n\r\n');
      if (head.length) upstream.write(head);
      upstream.pipe(client);
      client.pipe(upstream);
    });
  });
  const proxyPort = await listen(proxy, options.proxyPort ?? 0);

  const controlServer = http.createServer((req, res) => handle(req, res, 'control'));
  controlServer.on('connection', track);
  const controlPort = await listen(controlServer, options.controlPort ?? 0);

  info = {
    serviceHost,
    otherHost: OTHER_HOST,
    serviceUrl: `https://${serviceHost}`,
    proxyUrl: `http://127.0.0.1:${proxyPort}`,
    controlUrl: `http://127.0.0.1:${controlPort}${CONTROL_PREFIX}`,
    caFile: authority.certFile,
    httpsPort,
    proxyPort,
    controlPort,
    stateDir,
    pid: process.pid,
  };
  const readyFile = join(stateDir, 'ready.json');
  writeFileSync(`${readyFile}.tmp`, `${JSON.stringify(info)}\n`);
  renameSync(`${readyFile}.tmp`, readyFile);

  let stopped = null;
  const stop = () => {
    stopped ??= (async () => {
      faults.releaseAll();
      model.reset();
      const closing = [tlsServer, proxy, controlServer, h1, h2].map((server) => new Promise((resolve) => server.close(() => resolve())));
      for (const socket of sockets) socket.destroy();
      await Promise.all(closing);
      if (ownStateDir) rmSync(stateDir, { recursive: true, force: true });
    })();
    return stopped;
  };
  return { ...info, model, stop };
}
