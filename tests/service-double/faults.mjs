// Scripted replies for tests: queued per method and path pattern, with delays, holds, drops and trickled bodies.

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// "/v1/notes/:id/versions" matches one segment per ":name"; a last segment "*" matches the rest, even nothing.
export function pathMatches(pattern, path) {
  const want = pattern.split('/');
  const have = path.split('/');
  for (let i = 0; i < want.length; i += 1) {
    if (want[i] === '*' && i === want.length - 1) return true;
    if (i >= have.length) return false;
    if (want[i].startsWith(':')) {
      if (have[i] === '') return false;
    } else if (want[i] !== have[i]) {
      return false;
    }
  }
  return want.length === have.length;
}

function headerList(headers) {
  if (!headers) return [];
  if (Array.isArray(headers)) return headers.map(([name, value]) => [String(name), String(value)]);
  return Object.entries(headers).map(([name, value]) => [name, String(value)]);
}

function chunkBytes(chunk) {
  if (typeof chunk === 'string') return Buffer.from(chunk, 'utf8');
  if (chunk.base64 !== undefined) return Buffer.from(chunk.base64, 'base64');
  return Buffer.from(String(chunk.text ?? ''), 'utf8');
}

// The pieces of the body in sending order, each with the pause before it.
function bodyPieces(reply) {
  const pause = reply.chunkDelayMs ?? 25;
  if (Array.isArray(reply.chunks)) {
    return reply.chunks.map((chunk, index) => ({
      bytes: chunkBytes(chunk),
      delayMs: typeof chunk === 'object' && chunk.delayMs !== undefined ? chunk.delayMs : index === 0 ? 0 : pause,
    }));
  }
  let body = Buffer.alloc(0);
  if (reply.json !== undefined) body = Buffer.from(JSON.stringify(reply.json), 'utf8');
  else if (reply.bodyBase64 !== undefined) body = Buffer.from(reply.bodyBase64, 'base64');
  else if (reply.body !== undefined) body = Buffer.from(String(reply.body), 'utf8');
  if (!Array.isArray(reply.splitAt)) return body.length ? [{ bytes: body, delayMs: 0 }] : [];
  const pieces = [];
  let start = 0;
  for (const offset of [...reply.splitAt, body.length]) {
    const end = Math.min(Math.max(offset, start), body.length);
    pieces.push({ bytes: body.subarray(start, end), delayMs: pieces.length === 0 ? 0 : pause });
    start = end;
  }
  return pieces;
}

export function dropConnection(req, res) {
  if (req.stream?.session) req.stream.session.destroy();
  else (res.socket ?? req.socket)?.destroy();
}

export class Faults {
  constructor() {
    this.rules = [];
    this.waiting = [];
  }

  clear() {
    this.rules = [];
    this.releaseAll();
  }

  add({ method = '*', path, replies }) {
    if (typeof path !== 'string' || !path.startsWith('/')) throw new Error('path must start with "/"');
    if (!Array.isArray(replies) || replies.length === 0) throw new Error('replies must be a non-empty list');
    this.rules.push({ method: String(method).toUpperCase(), path, replies: [...replies] });
  }

  pending() {
    return this.rules.filter((rule) => rule.replies.length).map((rule) => ({ ...rule }));
  }

  // The first rule that matches and still has a reply gives it up.
  take(method, path) {
    for (const rule of this.rules) {
      if (!rule.replies.length) continue;
      if (rule.method !== '*' && rule.method !== method) continue;
      if (!pathMatches(rule.path, path)) continue;
      return rule.replies.shift();
    }
    return null;
  }

  holds() {
    return this.waiting.map(({ name, method, path }) => ({ name, method, path }));
  }

  hold(name, method, path) {
    return new Promise((resolve) => this.waiting.push({ name: String(name), method, path, resolve }));
  }

  release(name) {
    const chosen = this.waiting.filter((entry) => name === undefined || entry.name === String(name));
    this.waiting = this.waiting.filter((entry) => !chosen.includes(entry));
    for (const entry of chosen) entry.resolve();
    return chosen.length;
  }

  releaseAll() {
    return this.release(undefined);
  }

  // Plays one scripted reply. Gives "passthrough" when the real handler is to answer after the delay or hold.
  async play(reply, req, res) {
    if (reply.delayMs) await sleep(reply.delayMs);
    if (reply.hold !== undefined) await this.hold(reply.hold, req.method, req.kvPath);
    if (reply.drop === true || reply.drop === 'now') {
      dropConnection(req, res);
      return 'done';
    }
    if (reply.passthrough) return 'passthrough';
    if (res.destroyed) return 'done';
    const headers = headerList(reply.headers);
    const has = (name) => headers.some(([key]) => key.toLowerCase() === name);
    if (reply.location !== undefined && !has('location')) headers.push(['Location', String(reply.location)]);
    if (reply.json !== undefined && !has('content-type')) headers.push(['Content-Type', 'application/json']);
    const status = reply.status ?? (reply.location !== undefined ? 302 : 200);
    const pieces = bodyPieces(reply);
    const trickled = pieces.length > 1 || pieces.some((piece) => piece.delayMs > 0) || reply.drop === 'after-body';
    if (!trickled && !has('content-length') && !has('transfer-encoding')) {
      headers.push(['Content-Length', String(pieces.reduce((sum, piece) => sum + piece.bytes.length, 0))]);
    }
    writeHead(res, status, headers);
    if (trickled) {
      res.flushHeaders?.();
      res.socket?.setNoDelay?.(true);
    }
    for (const piece of pieces) {
      if (piece.delayMs) await sleep(piece.delayMs);
      if (res.destroyed || res.writableEnded) return 'done';
      res.write(piece.bytes);
    }
    if (reply.drop === 'after-body') {
      await sleep(reply.chunkDelayMs ?? 25);
      dropConnection(req, res);
    } else {
      res.end();
    }
    return 'done';
  }
}

// Keeps the order and spelling of the headers on HTTP/1.1; HTTP/2 lower-cases names anyway.
export function writeHead(res, status, headers) {
  if (res.stream) {
    const object = {};
    for (const [name, value] of headers) {
      const key = name.toLowerCase();
      if (key === 'connection' || key === 'transfer-encoding' || key === 'keep-alive') continue;
      if (object[key] === undefined) object[key] = value;
      else object[key] = [].concat(object[key], value);
    }
    res.writeHead(status, object);
  } else {
    res.writeHead(status, headers.flat());
  }
}
