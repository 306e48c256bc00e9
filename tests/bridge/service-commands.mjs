// Answers a harness world's upload, binary fetch and event stream commands with real HTTPS exchanges
// against the local service double, as the host's network commands would.
//
//   const link = connectService(world, service);        // http_request (service-invoke.mjs)
//   const commands = connectCommands(world, service);   // upload_image, upload_file, fetch_binary, stream_events
//   commands.exchanges   [{ name, url, status | error }] in the order the commands were made
//   commands.openStreams() -> number of event streams held open now
//   commands.close()     ends every open stream (its invocation fails with "stream closed")
//
// The commands refuse what the host would refuse (an address that is not https on the service host:
// "unsupported url"; a path outside the command's prefix: "unsupported url path"), answer every status
// of the uploads and fetches as a reply, and fail the event stream on a status outside 200..299 with
// "event_stream_http_" and the status. Events go to every page of the world, as the shell sends them.
import https from 'node:https';
import { readFileSync } from 'node:fs';
import { randomBytes } from 'node:crypto';
import { StringDecoder } from 'node:string_decoder';
import { SERVICE_HOST } from './service-invoke.mjs';

const PREFIXES = {
  upload_image: ['/v1/images'],
  upload_file: ['/v1/files'],
  fetch_binary: ['/v1/images', '/v1/files'],
  stream_events: ['/v1/events'],
};

function checkedUrl(name, text) {
  let url;
  try {
    url = new URL(String(text));
  } catch {
    throw 'invalid url';
  }
  if (url.protocol !== 'https:' || url.hostname !== SERVICE_HOST) throw 'unsupported url';
  if (!PREFIXES[name].some((prefix) => url.pathname.startsWith(prefix))) throw 'unsupported url path';
  return url;
}

function quoted(text) {
  return String(text).replace(/[\\"\r\n]/g, (character) => `\\${character}`);
}

function multipart(parts) {
  const boundary = Array.from({ length: 4 }, () => randomBytes(8).toString('hex')).join('-');
  const pieces = [];
  for (const part of parts) {
    let head = `--${boundary}\r\nContent-Disposition: form-data; name="${part.name}"`;
    if (part.filename !== undefined) head += `; filename="${quoted(part.filename)}"`;
    if (part.contentType !== undefined) head += `\r\nContent-Type: ${part.contentType}`;
    pieces.push(Buffer.from(`${head}\r\n\r\n`, 'utf8'), part.data, Buffer.from('\r\n'));
  }
  pieces.push(Buffer.from(`--${boundary}--\r\n`));
  return { body: Buffer.concat(pieces), contentType: `multipart/form-data; boundary=${boundary}` };
}

function headerPairs(list) {
  return (Array.isArray(list) ? list : []).map((pair) => (Array.isArray(pair) ? pair : [pair.name, pair.value]));
}

export function connectCommands(world, info) {
  const ca = readFileSync(info.caFile);
  const open = new Set();
  const exchanges = [];

  function request(url, { method = 'GET', headers = [], body = null } = {}) {
    const list = headers.slice();
    if (!list.some(([name]) => name.toLowerCase() === 'accept')) list.push(['Accept', '*/*']);
    if (body) list.push(['Content-Length', String(body.length)]);
    return https.request({
      host: '127.0.0.1',
      port: info.httpsPort,
      servername: SERVICE_HOST,
      method,
      path: `${url.pathname}${url.search}`,
      headers: [['Host', url.host], ...list].flat(),
      agent: false,
      ca,
    });
  }

  function exchange(name, url, options, read) {
    const entry = { name, url: url.href };
    exchanges.push(entry);
    return new Promise((resolve, reject) => {
      const req = request(url, options);
      req.on('response', (res) => {
        const chunks = [];
        res.on('data', (chunk) => chunks.push(chunk));
        res.on('end', () => {
          entry.status = res.statusCode;
          resolve(read(res, Buffer.concat(chunks)));
        });
        res.on('error', (error) => reject(error.message));
      });
      req.on('error', (error) => {
        entry.error = error.message;
        reject(error.message);
      });
      req.end(options.body ?? undefined);
    });
  }

  const textReply = (res, body) => ({ status: res.statusCode, body: body.toString('utf8') });

  function upload(name, args, parts) {
    const url = checkedUrl(name, args.url);
    const form = multipart(parts);
    return exchange(name, url, {
      method: 'POST',
      headers: [['Authorization', `Bearer ${args.token}`], ['Content-Type', form.contentType]],
      body: form.body,
    }, textReply);
  }

  function streamEvents(args) {
    const url = checkedUrl('stream_events', args.url);
    const entry = { name: 'stream_events', url: url.href };
    exchanges.push(entry);
    const emit = (event, payload) => world.host.emit(event, payload);
    return new Promise((resolve, reject) => {
      const req = request(url, { headers: [['Accept', 'text/event-stream'], ['Authorization', `Bearer ${args.token}`]] });
      open.add(req);
      const finish = () => open.delete(req);
      req.on('response', (res) => {
        entry.status = res.statusCode;
        if (res.statusCode < 200 || res.statusCode > 299) {
          res.resume();
          finish();
          reject(`event_stream_http_${res.statusCode}`);
          return;
        }
        emit('korvanel-sync-state', { run_id: args.runId, connected: true });
        const decoder = new StringDecoder('utf8');
        let buffer = '';
        let eventName = '';
        res.on('data', (chunk) => {
          buffer += decoder.write(chunk);
          for (let end = buffer.indexOf('\n'); end >= 0; end = buffer.indexOf('\n')) {
            const line = buffer.slice(0, end).replace(/\r+$/, '');
            buffer = buffer.slice(end + 1);
            if (line === '') {
              if (eventName === 'sync') emit('korvanel-sync-event', { run_id: args.runId, event: 'sync' });
              eventName = '';
            } else if (line.startsWith('event:')) {
              eventName = line.slice('event:'.length).trim();
            }
          }
        });
        res.on('end', () => {
          finish();
          emit('korvanel-sync-state', { run_id: args.runId, connected: false });
          resolve(null);
        });
        res.on('error', (error) => {
          finish();
          reject(error.message);
        });
      });
      req.on('error', (error) => {
        finish();
        entry.error = error.message;
        reject(error.message);
      });
      req.end();
    });
  }

  const handlers = {
    upload_image: (args) => {
      const parts = [{ name: 'image', filename: args.name, data: Buffer.from(args.bytes) }];
      if (typeof args.id === 'string' && args.id.trim() !== '') parts.push({ name: 'id', data: Buffer.from(args.id, 'utf8') });
      return upload('upload_image', args, parts);
    },
    upload_file: (args) => upload('upload_file', args, [
      { name: 'file', filename: args.name, contentType: args.contentType, data: Buffer.from(args.bytes) },
    ]),
    // As the host does: the bytes as base64 text when the caller asks for it, else a list of numbers.
    fetch_binary: (args) => exchange('fetch_binary', checkedUrl('fetch_binary', args.url), { headers: headerPairs(args.headers) },
      (res, body) => Object.assign({ status: res.statusCode, content_type: res.headers['content-type'] ?? '' },
        args.bytesEncoding === 'base64' ? { bytes_base64: body.toString('base64') } : { bytes: [...body] })),
    stream_events: streamEvents,
  };
  for (const [name, handler] of Object.entries(handlers)) world.host.handle(name, handler);

  return {
    exchanges,
    openStreams: () => open.size,
    close() {
      for (const req of open) req.destroy(new Error('stream closed'));
      open.clear();
    },
  };
}
