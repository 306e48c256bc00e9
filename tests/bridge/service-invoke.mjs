// Turns a harness page's `http_request` command into a real HTTPS exchange with the local service double.
//
//   import { startService } from '../service-double/service.mjs';
//   const service = await startService();
//   const link = connectService(world, service);             // world.host now answers http_request
//   link.intercept(async ({ args, page, send }) => { ... }) // optional: see below
//   link.exchanges                                          // [{ page, method, url, body, status | error }]
//   await link.idle()                                       // until no exchange is in flight
//   link.close()                                            // drops pooled connections
//
//   const device = await signedInDevice(service, 'a@example.test', options)
//     a world of its own (own local storage and clock) with one signed-in page and its link:
//     { world, page, link, tokens }; options are those of createWorld plus `proxy` and `keepAlive`.
//
//   const service = await startServiceProcess(['--page-size', '100'])
//     the double in a process of its own (its work then runs beside the bridge's, not between it):
//     the ready line's fields plus stop().
//
// Like the native command, the adapter refuses what the host would refuse, with the host's texts: an
// address that is not https on the service host ("unsupported url"), a path outside the command's
// prefixes ("unsupported url path"), other methods ("unsupported method") and other headers
// ("unsupported header"). It adds "accept: */*" when the page gave no accept header and sends no user agent.
// Every status is an answer; only a failed exchange rejects, with the error's text.
//
// Options of connectService (and createServiceInvoke):
//   proxy      true: tunnel through the double's CONNECT proxy, as the host does with HTTPS_PROXY
//   keepAlive  true: reuse connections (fast, for long randomised runs); default false, since the host
//              builds a fresh client for every command
//
// intercept(fn): fn({ args, page, send }) replaces the plain exchange; `send()` performs it and gives the
// reply { status, body }. A test may wait, change the store, throw a text (the command fails with it:
// a reply lost after the service acted when thrown after `send()`, a request that never left when
// thrown before), or alter the reply. intercept(null) removes it.
import http from 'node:http';
import https from 'node:https';
import tls from 'node:tls';
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { createWorld } from './harness.mjs';
import { controlCall } from '../service-double/client.mjs';

export const SERVICE_HOST = 'api.korvanel.app';
const PATH_PREFIXES = ['/healthz', '/readyz', '/version', '/v1/', '/downloads/'];
const METHODS = ['GET', 'POST', 'PUT', 'DELETE'];
const HEADER_NAMES = ['accept', 'content-type', 'authorization'];

// An agent whose connections are tunnels through the double's proxy.
class TunnelAgent extends https.Agent {
  constructor(proxyPort, options) {
    super(options);
    this.proxyPort = proxyPort;
  }

  createConnection(options, done) {
    const connect = http.request({ host: '127.0.0.1', port: this.proxyPort, method: 'CONNECT', path: `${SERVICE_HOST}:443` });
    connect.once('connect', (res, socket) => {
      if (res.statusCode !== 200) {
        socket.destroy();
        done(new Error(`proxy answered ${res.statusCode}`));
        return;
      }
      const secure = tls.connect({ socket, servername: SERVICE_HOST, ca: options.ca, ALPNProtocols: ['http/1.1'] });
      secure.once('secureConnect', () => done(null, secure));
      secure.once('error', (error) => done(error));
    });
    connect.once('error', (error) => done(error));
    connect.end();
  }
}

function headerList(headers) {
  const list = [];
  for (const pair of Array.isArray(headers) ? headers : []) {
    const [name, value] = Array.isArray(pair) ? pair : [pair?.name, pair?.value];
    const key = String(name).trim().toLowerCase();
    if (!HEADER_NAMES.includes(key)) throw 'unsupported header';
    list.push([key, String(value)]);
  }
  if (!list.some(([name]) => name === 'accept')) list.push(['accept', '*/*']);
  return list;
}

const RESEND = Symbol('resend');

export function createServiceInvoke(info, { proxy = false, keepAlive = false } = {}) {
  const ca = readFileSync(info.caFile);
  const agentOptions = { keepAlive, maxSockets: 16, ca };
  const agent = proxy ? new TunnelAgent(info.proxyPort, agentOptions) : new https.Agent(agentOptions);

  function send(args) {
    let url;
    try {
      url = new URL(String(args.url));
    } catch {
      return Promise.reject('invalid url');
    }
    if (url.protocol !== 'https:' || url.hostname !== SERVICE_HOST) return Promise.reject('unsupported url');
    if (!PATH_PREFIXES.some((prefix) => url.pathname.startsWith(prefix))) return Promise.reject('unsupported url path');
    if (!METHODS.includes(args.method)) return Promise.reject('unsupported method');
    let headers;
    try {
      headers = headerList(args.headers);
    } catch (text) {
      return Promise.reject(text);
    }
    const body = typeof args.body === 'string' ? Buffer.from(args.body, 'utf8') : null;
    if (body && !headers.some(([name]) => name === 'content-length')) headers.push(['content-length', String(body.length)]);
    // A kept-alive connection that the double closed as idle just as this request went out fails with a
    // reset before any of it was read: that request is sent again on a fresh connection, as Node's own
    // documentation advises; any other failure is the exchange's.
    const exchange = () => new Promise((resolve, reject) => {
      const request = https.request({
        host: '127.0.0.1',
        port: info.httpsPort,
        servername: SERVICE_HOST,
        method: args.method,
        path: `${url.pathname}${url.search}`,
        headers: [['host', url.host], ...headers].flat(),
        agent,
        ca,
      }, (res) => {
        const chunks = [];
        res.on('data', (chunk) => chunks.push(chunk));
        res.on('end', () => resolve({ status: res.statusCode, body: Buffer.concat(chunks).toString('utf8') }));
        res.on('error', (error) => reject(error.message));
      });
      request.on('error', (error) => reject(request.reusedSocket && error.code === 'ECONNRESET' ? RESEND : error.message));
      request.end(body ?? undefined);
    });
    return exchange().catch((failure) => (failure === RESEND ? exchange().catch((again) => Promise.reject(again === RESEND ? 'socket hang up' : again)) : Promise.reject(failure)));
  }

  let inFlight = 0;
  let waiters = [];
  const link = {
    exchanges: [],
    interceptor: null,
    send,
    intercept(fn) {
      link.interceptor = fn;
    },
    // Resolves once no exchange is in flight and none followed within a few turns of the event loop
    // (the page issues its next request from the promise chain of the last reply).
    async idle() {
      for (let quiet = 0; quiet < 4;) {
        await new Promise((resolve) => setImmediate(resolve));
        if (inFlight === 0) {
          quiet += 1;
          continue;
        }
        quiet = 0;
        await new Promise((resolve) => waiters.push(resolve));
      }
    },
    async handler(args, page) {
      const entry = { page: page?.label, method: args.method, url: args.url, body: args.body };
      link.exchanges.push(entry);
      inFlight += 1;
      try {
        const reply = link.interceptor
          ? await link.interceptor({ args, page, send: () => send(args) })
          : await send(args);
        entry.status = reply.status;
        return reply;
      } catch (error) {
        entry.error = typeof error === 'string' ? error : String(error?.message ?? error);
        throw entry.error;
      } finally {
        inFlight -= 1;
        if (inFlight === 0) {
          const done = waiters;
          waiters = [];
          // The page sees the reply first; the waiter resumes after its promise chains have run.
          setImmediate(() => done.forEach((resolve) => resolve()));
        }
      }
    },
    close() {
      agent.destroy();
    },
  };
  return link;
}

// Wires a harness world's host to the double.
export function connectService(world, info, options) {
  const link = createServiceInvoke(info, options);
  world.host.handle('http_request', (args, page) => link.handler(args, page));
  return link;
}

// A device: its own world (local storage, host, clock), one page signed in as `email` through the
// double's control port, and the link to the double.
export async function signedInDevice(service, email, options = {}) {
  const { proxy, keepAlive, label = 'main', ...worldOptions } = options;
  const world = createWorld(worldOptions);
  const link = connectService(world, service, { proxy, keepAlive });
  const page = await world.openPage(label);
  const tokens = await controlCall(service, 'POST', '/sessions', { email });
  const store = page.internal('getStore')();
  store.auth = {
    accessToken: tokens.access_token,
    refreshToken: tokens.refresh_token,
    expiresAt: tokens.expires_at ?? null,
    user: tokens.user ?? {},
    expired: false,
    authError: '',
  };
  store.authChoiceCompleted = true;
  page.internal('saveStore')(store);
  return { world, page, link, tokens };
}

const DOUBLE_MAIN = new URL('../service-double/main.mjs', import.meta.url).pathname;

export function startServiceProcess(args = []) {
  const child = spawn(process.execPath, [DOUBLE_MAIN, ...args], { stdio: ['pipe', 'pipe', 'inherit'] });
  return new Promise((resolve, reject) => {
    let text = '';
    const onData = (chunk) => {
      text += chunk.toString();
      const end = text.indexOf('\n');
      if (end < 0) return;
      child.stdout.off('data', onData);
      const info = JSON.parse(text.slice(0, end));
      const exited = new Promise((done) => child.once('exit', done));
      resolve(Object.assign(info, {
        stop() {
          child.stdin.end();
          child.kill('SIGTERM');
          return exited;
        },
      }));
    };
    child.stdout.on('data', onData);
    child.once('error', reject);
    child.once('exit', (code) => reject(new Error(`the service double exited with ${code} before it was ready`)));
  });
}
