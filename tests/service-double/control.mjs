// The test-only control interface: logs, scripted replies, holds, clock, settings of the double and service data.
import { ServiceError, parseJson } from './model.mjs';

export const CONTROL_PREFIX = '/__control';

function since(list, query) {
  const from = Number(query.get('since') ?? 0);
  return list.filter((entry) => entry.seq > from);
}

function userOf(model, email, { create = false } = {}) {
  if (typeof email !== 'string' || email.trim() === '') throw new ServiceError(400, 'invalid_request', 'email is required');
  const user = create ? model.userFor(email) : model.findUser(email);
  if (!user) throw new ServiceError(404, 'not_found', `no user ${email}`);
  return user;
}

function blobList(store) {
  return [...store.values()].map(({ id, name, contentType, bytes, uploadedAt }) => ({
    id, name, contentType, size: bytes.length, uploadedAt,
  }));
}

// Gives { status, json } or { status, contentType, data }; `rest` is the path after the prefix.
export function control({ method, rest, query, body, req, model, faults, logs, info }) {
  const ok = (value = { ok: true }) => ({ status: 200, json: value });
  const route = `${method} ${rest}`;
  switch (route) {
    case 'GET /info':
      return ok(info());
    case 'POST /reset':
      faults.clear();
      logs.clear();
      model.reset(parseJson(body).config);
      return ok();

    case 'GET /requests':
      return ok({ requests: since(logs.requests, query) });
    case 'DELETE /requests':
      logs.requests = [];
      return ok();
    case 'GET /proxy-log':
      return ok({ connects: since(logs.connects, query) });
    case 'DELETE /proxy-log':
      logs.connects = [];
      return ok();
    case 'GET /tls-log':
      return ok({ connections: since(logs.tls, query) });
    case 'DELETE /tls-log':
      logs.tls = [];
      return ok();

    case 'GET /overrides':
      return ok({ overrides: faults.pending() });
    case 'POST /overrides': {
      const request = parseJson(body);
      for (const rule of Array.isArray(request) ? request : [request]) {
        try {
          faults.add(rule);
        } catch (error) {
          throw new ServiceError(400, 'invalid_override', error.message);
        }
      }
      return ok();
    }
    case 'DELETE /overrides':
      faults.rules = [];
      return ok();
    case 'GET /holds':
      return ok({ holds: faults.holds() });
    case 'POST /release':
      return ok({ released: faults.release(parseJson(body).hold) });

    case 'GET /config':
      return ok(model.config);
    case 'POST /config':
      return ok(model.setConfig(parseJson(body)));

    case 'GET /clock':
      return ok(model.clockState());
    case 'POST /clock':
      return ok(model.setClock(parseJson(body)));

    case 'GET /codes': {
      const email = query.get('email')?.trim().toLowerCase();
      return ok({ codes: model.codeLog.filter((entry) => !email || entry.email === email) });
    }
    case 'POST /users': {
      const request = parseJson(body);
      const user = model.userFor(userOf(model, request.email, { create: true }).email, request);
      return ok({ user: model.publicUser(user), versionsEnabled: user.versionsEnabled, historyDays: user.historyDays });
    }
    case 'POST /sessions':
      return ok(model.issueTokens(userOf(model, parseJson(body).email, { create: true })));
    case 'GET /state': {
      const user = userOf(model, query.get('email'));
      return ok({
        user: model.publicUser(user),
        versionsEnabled: user.versionsEnabled,
        historyDays: user.historyDays,
        seq: user.seq,
        notes: model.notesOf(user),
        ...model.settingsOf(user),
        images: blobList(user.images),
        files: blobList(user.files),
        storage: model.storageOf(user),
      });
    }

    case 'GET /google':
      return ok({
        sessions: [...model.googleSessions.values()].map(({ page, status, error, createdAt }) => ({
          page, status, error, createdAt,
        })),
      });
    case 'POST /google/approve': {
      const request = parseJson(body);
      userOf(model, request.email, { create: true });
      const session = model.settleGoogle(request.page, { ...request, error: undefined });
      return ok({ page: session.page, status: session.status });
    }
    case 'POST /google/fail': {
      const request = parseJson(body);
      const session = model.settleGoogle(request.page, { error: request.error ?? 'access_denied' });
      return ok({ page: session.page, status: session.status });
    }

    case 'GET /events': {
      const email = query.get('email');
      const user = email ? userOf(model, email) : null;
      return ok({ streams: model.streamsOf(user).map(({ id, email: who, openedAt }) => ({ id, email: who, openedAt })) });
    }
    case 'POST /events': {
      const request = parseJson(body);
      const user = request.email ? userOf(model, request.email) : null;
      const streams = model.streamsOf(user);
      const data = request.base64 !== undefined ? Buffer.from(request.base64, 'base64') : request.text;
      for (const stream of streams) {
        if (data !== undefined) stream.write(data);
        if (request.end) stream.end();
      }
      return ok({ streams: streams.length });
    }

    case 'GET /releases':
      return ok(model.releases);
    case 'PUT /releases': {
      const release = parseJson(body);
      if (release === null || typeof release !== 'object') throw new ServiceError(400, 'invalid_request', 'a JSON object is required');
      model.releases = release;
      return ok();
    }
    default:
      break;
  }
  if (rest.startsWith('/downloads/') && rest.length > '/downloads/'.length) {
    const name = decodeURIComponent(rest.slice('/downloads/'.length));
    if (method === 'PUT') {
      model.downloads.set(name, { contentType: req.headers['content-type'] ?? 'application/octet-stream', bytes: Buffer.from(body) });
      return ok({ url: `https://${info().serviceHost}/downloads/${name.split('/').map(encodeURIComponent).join('/')}` });
    }
    if (method === 'DELETE') {
      model.downloads.delete(name);
      return ok();
    }
  }
  throw new ServiceError(404, 'not_found', `no control endpoint ${route}`);
}
