// The service endpoints as the client sees them: paths, sign-in, request and reply shapes, status codes.
import { generateTitle, search, format } from './ai.mjs';
import { imageMediaType, thumbnail } from './images.mjs';
import { BLOB_ID, ServiceError, parseJson } from './model.mjs';
import { parseMultipart, MultipartError } from './multipart.mjs';
import { pathMatches } from './faults.mjs';
import { randomUUID } from 'node:crypto';

const json = (status, value) => ({ status, json: value });
const bytes = (status, contentType, data) => ({ status, contentType, data });
const html = (title, text) => bytes(200, 'text/html; charset=utf-8', Buffer.from(
  `<!doctype html><html lang="ru"><head><meta charset="utf-8"><title>${title}</title></head>` +
  `<body><h1>${title}</h1><p>${text}</p></body></html>`, 'utf8'));

function parseForm(ctx) {
  try {
    return parseMultipart(ctx.req.headers['content-type'], ctx.body);
  } catch (error) {
    if (error instanceof MultipartError) throw new ServiceError(400, 'invalid_multipart', error.message);
    throw error;
  }
}

function blobReply(store, id) {
  const blob = store.get(id);
  if (!blob) throw new ServiceError(404, 'not_found', 'no such object');
  return blob;
}

const ROUTES = [
  ['GET', '/healthz', () => json(200, { ok: true })],

  ['POST', '/v1/auth/refresh', ({ model, body }) => json(200, model.refresh(parseJson(body).refresh_token))],
  ['GET', '/v1/auth/google/config', ({ model }) => json(200, {
    enabled: model.config.googleEnabled,
    server_flow: model.config.googleServerFlow,
    client_id: model.config.googleClientId,
  })],
  ['POST', '/v1/auth/google/start', ({ model, serviceHost }) => {
    const session = model.startGoogle();
    return json(200, {
      auth_url: `https://${serviceHost}/v1/auth/google/page/${session.page}`,
      session_token: session.sessionToken,
    });
  }],
  ['POST', '/v1/auth/google/session', ({ model, body }) => json(200, model.pollGoogle(parseJson(body).session_token))],
  ['GET', '/v1/auth/google/page/:page', ({ model, params }) => {
    if (!model.googleSessionByPage(params.page)) throw new ServiceError(404, 'not_found', 'no such sign-in page');
    return html('Вход через Google', 'Тестовая служба: вход подтверждается через управляющий интерфейс.');
  }],
  ['POST', '/v1/auth/email/request-code', ({ model, body }) => json(200, model.requestCode(parseJson(body).email))],
  ['POST', '/v1/auth/email/verify', ({ model, body }) => {
    const { email, code } = parseJson(body);
    return json(200, model.verifyCode(email, code));
  }],

  ['GET', '/v1/settings', ({ model, user }) => json(200, model.settingsOf(user()))],
  ['PUT', '/v1/settings', ({ model, user, body }) => {
    const who = user();
    return json(200, model.putSettings(who, parseJson(body).settings));
  }],
  ['POST', '/v1/sync/push', ({ model, user, body }) => {
    const who = user();
    return json(200, model.push(who, parseJson(body).notes));
  }],
  ['GET', '/v1/sync/pull', ({ model, user, query }) => {
    const who = user();
    return json(200, model.pull(who, query.get('cursor') ?? ''));
  }],
  ['GET', '/v1/storage', ({ model, user }) => json(200, model.storageOf(user()))],
  ['DELETE', '/v1/notes/:id', ({ model, user, params }) => {
    model.deleteNote(user(), params.id);
    return { status: 204 };
  }],
  ['GET', '/v1/notes/:id/versions', ({ model, user, params }) => json(200, model.versionsOf(user(), params.id))],

  ['POST', '/v1/ai/title', ({ user, body }) => (user(), json(200, generateTitle(parseJson(body))))],
  ['POST', '/v1/ai/search', ({ user, body }) => (user(), json(200, search(parseJson(body))))],
  ['POST', '/v1/voice/format', ({ user, body }) => (user(), json(200, format(parseJson(body))))],

  ['POST', '/v1/images', (ctx) => {
    const who = ctx.user();
    const parts = parseForm(ctx);
    const image = parts.find((part) => part.name === 'image');
    if (!image) throw new ServiceError(400, 'missing_image', 'the form has no "image" part');
    const idPart = parts.find((part) => part.name === 'id');
    const id = idPart ? idPart.data.toString('utf8') : randomUUID();
    if (!BLOB_ID.test(id)) throw new ServiceError(400, 'invalid_image_id', 'ids are ASCII letters, digits, "-" and "_"');
    const contentType = imageMediaType(image.data, image.filename);
    ctx.model.storeBlob(who, 'image', { id, name: image.filename ?? '', contentType, bytes: Buffer.from(image.data) });
    const base = `https://${ctx.serviceHost}/v1/images/${id}`;
    return json(201, { id, url: base, thumb_url: `${base}/thumb`, mime: contentType, size: image.data.length });
  }],
  ['GET', '/v1/images/:id', ({ model, user, params }) => {
    const blob = blobReply(user().images, params.id);
    return bytes(200, blob.contentType, blob.bytes);
  }],
  ['GET', '/v1/images/:id/thumb', ({ user, params }) => {
    const blob = blobReply(user().images, params.id);
    return bytes(200, blob.contentType, thumbnail(blob.bytes, blob.contentType));
  }],
  ['POST', '/v1/files', (ctx) => {
    const who = ctx.user();
    const file = parseForm(ctx).find((part) => part.name === 'file');
    if (!file) throw new ServiceError(400, 'missing_file', 'the form has no "file" part');
    const id = ctx.model.newFileId();
    const contentType = file.contentType ?? 'application/octet-stream';
    const name = file.filename ?? 'file';
    ctx.model.storeBlob(who, 'file', { id, name, contentType, bytes: Buffer.from(file.data) });
    return json(201, { id, name, size: file.data.length, mime: contentType });
  }],
  ['GET', '/v1/files/:id', ({ user, params }) => {
    const blob = blobReply(user().files, params.id);
    return bytes(200, blob.contentType, blob.bytes);
  }],

  ['GET', '/v1/events', ({ model, user, req, res }) => {
    const who = user();
    res.writeHead(200, { 'Content-Type': 'text/event-stream', 'Cache-Control': 'no-cache' });
    res.flushHeaders?.();
    res.socket?.setNoDelay?.(true);
    const close = model.openStream(who, {
      email: who.email,
      write: (text) => res.write(text),
      end: () => res.end(),
    });
    req.on('close', close);
    res.on('close', close);
    return { streamed: true };
  }],

  ['GET', '/v1/releases/latest', ({ model }) => json(200, model.releases)],
  ['GET', '/downloads/*', ({ model, path }) => {
    const item = model.downloads.get(decodeURIComponent(path.slice('/downloads/'.length)));
    if (!item) throw new ServiceError(404, 'not_found', 'no such download');
    return bytes(200, item.contentType, item.bytes);
  }],
  ['GET', '/delete-account', () => html('Удаление аккаунта', 'Тестовая служба: здесь удаляют аккаунт.')],
];

function paramsOf(pattern, path) {
  const params = {};
  const want = pattern.split('/');
  const have = path.split('/');
  want.forEach((segment, index) => {
    if (!segment.startsWith(':')) return;
    try {
      params[segment.slice(1)] = decodeURIComponent(have[index]);
    } catch {
      throw new ServiceError(400, 'invalid_path', 'malformed percent-encoding in the path');
    }
  });
  return params;
}

// Answers one request of the service API; gives the reply to write, or { streamed } when it wrote its own.
export function answer(ctx) {
  const candidates = ROUTES.filter(([, pattern]) => pathMatches(pattern, ctx.path));
  const route = candidates.find(([method]) => method === ctx.method);
  if (!route) {
    if (candidates.length) return json(405, { error: 'method_not_allowed' });
    return json(404, { error: 'not_found' });
  }
  const [, pattern, handler] = route;
  return handler({
    ...ctx,
    params: paramsOf(pattern, ctx.path),
    user: () => ctx.model.authenticate(ctx.req.headers.authorization),
  });
}

export function errorReply(error) {
  if (!(error instanceof ServiceError)) throw error;
  const value = { error: error.error };
  if (error.detail && error.detail !== error.error) value.message = error.detail;
  return json(error.status, { ...value, ...error.extra });
}
