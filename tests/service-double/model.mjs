// The double's data and rules: users, tokens, notes with their change feed and versions, settings, blobs, releases.
import { randomBytes, randomInt, randomUUID } from 'node:crypto';

export const CONFLICT_POLICIES = ['accept', 'keep-service', 'refuse'];

export const DEFAULT_CONFIG = Object.freeze({
  pageSize: 200,
  conflictPolicy: 'accept',
  accessTtlMs: 60 * 60 * 1000,
  refreshTtlMs: 30 * 24 * 60 * 60 * 1000,
  storageLimitBytes: 1024 * 1024 * 1024,
  maxPushNotes: 400,
  googleEnabled: true,
  googleServerFlow: true,
  googleClientId: 'korvanel-test-client',
});

// Keys of a note record as the client sends and reads them, in the client's order.
export const NOTE_KEYS = [
  'id', 'title', 'body', 'tags', 'spaceId', 'important', 'pinned', 'imageIds', 'archived',
  'createdAt', 'updatedAt', 'deletedAt', 'serverRevision', 'baseRevision', 'tasks', 'suggestions',
];
const REVISION_KEYS = new Set(['serverRevision', 'baseRevision']);
const SETTINGS_KEYS = ['spaces', 'spaceDeletedAt', 'aiEnabled', 'desktopTheme'];
export const BLOB_ID = /^[A-Za-z0-9_-]{1,200}$/;

// A refusal that the API layer turns into a JSON error reply.
export class ServiceError extends Error {
  constructor(status, error, message, extra = {}) {
    super(message ?? error);
    this.status = status;
    this.error = error;
    this.detail = message;
    this.extra = extra;
  }
}

// A request body as JSON; an empty body reads as an empty object, as the client reads replies.
export function parseJson(body) {
  if (body.length === 0) return {};
  try {
    return JSON.parse(body.toString('utf8'));
  } catch {
    throw new ServiceError(400, 'invalid_json', 'the body is not JSON');
  }
}

const isObject = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);
const isTime = (value) => typeof value === 'string' && value !== '' && !Number.isNaN(Date.parse(value));
const isTextList = (value) => Array.isArray(value) && value.every((item) => typeof item === 'string');
const token = (prefix) => `${prefix}_${randomBytes(24).toString('base64url')}`;

const NOTE_CHECKS = {
  id: [(v) => typeof v === 'string' && v !== '', 'a non-empty text'],
  title: [(v) => typeof v === 'string', 'a text'],
  body: [(v) => typeof v === 'string', 'a text'],
  tags: [isTextList, 'a list of texts'],
  spaceId: [(v) => typeof v === 'string', 'a text'],
  important: [(v) => typeof v === 'boolean', 'a boolean'],
  pinned: [(v) => typeof v === 'boolean', 'a boolean'],
  imageIds: [isTextList, 'a list of texts'],
  archived: [(v) => typeof v === 'boolean', 'a boolean'],
  createdAt: [isTime, 'a time text'],
  updatedAt: [isTime, 'a time text'],
  deletedAt: [(v) => v === null || isTime(v), 'a time text or null'],
  serverRevision: [(v) => Number.isInteger(v) && v >= 0, 'a whole number of 0 or more'],
  baseRevision: [(v) => Number.isInteger(v) && v >= 0, 'a whole number of 0 or more'],
  tasks: [(v) => Array.isArray(v) && v.every(isObject), 'a list of task objects'],
  suggestions: [isObject, 'an object'],
};

export function checkWireNote(note, where) {
  if (!isObject(note)) throw new ServiceError(400, 'invalid_note', `${where}: expected an object`);
  for (const key of NOTE_KEYS) {
    const [check, expected] = NOTE_CHECKS[key];
    if (!(key in note)) throw new ServiceError(400, 'invalid_note', `${where}.${key}: missing`);
    if (!check(note[key])) throw new ServiceError(400, 'invalid_note', `${where}.${key}: expected ${expected}`);
  }
}

// What a write stores: every key but the revisions, NOTE_KEYS first, then any extra keys as sent.
function noteContent(note) {
  const content = {};
  for (const key of NOTE_KEYS) if (!REVISION_KEYS.has(key) && key in note) content[key] = note[key];
  for (const key of Object.keys(note)) if (!REVISION_KEYS.has(key) && !(key in content)) content[key] = note[key];
  return content;
}

function stableText(value) {
  if (Array.isArray(value)) return `[${value.map(stableText).join(',')}]`;
  if (isObject(value)) {
    return `{${Object.keys(value).sort().map((key) => `${JSON.stringify(key)}:${stableText(value[key])}`).join(',')}}`;
  }
  return JSON.stringify(value);
}

// A stored record in the form the client reads, with the service's revision in both revision keys.
function wireRecord(record) {
  const out = {};
  for (const key of NOTE_KEYS) {
    if (REVISION_KEYS.has(key)) out[key] = record.serverRevision;
    else if (key in record.content) out[key] = record.content[key];
  }
  for (const key of Object.keys(record.content)) if (!(key in out)) out[key] = record.content[key];
  return out;
}

function laterTime(a, b) {
  if (a === undefined) return b;
  return Date.parse(b) > Date.parse(a) ? b : a;
}

export class ServiceModel {
  // `config` holds the settings given at start; a reset returns to them.
  constructor(config = {}) {
    this.listeners = { code: [], google: [] };
    this.config = { ...DEFAULT_CONFIG };
    this.startConfig = this.setConfig(config);
    this.reset();
  }

  reset(config = {}) {
    for (const stream of this.streams ?? []) stream.end();
    this.config = { ...this.startConfig };
    this.setConfig(config);
    this.clock = { offsetMs: 0, frozenAt: null };
    this.users = new Map();
    this.usersByEmail = new Map();
    this.accessTokens = new Map();
    this.refreshTokens = new Map();
    this.emailCodes = new Map();
    this.codeLog = [];
    this.googleSessions = new Map();
    this.releases = {};
    this.downloads = new Map();
    this.streams = new Set();
  }

  setConfig(changes) {
    const next = { ...this.config };
    for (const [key, value] of Object.entries(changes ?? {})) {
      if (!(key in DEFAULT_CONFIG)) throw new ServiceError(400, 'invalid_config', `unknown setting "${key}"`);
      if (typeof value !== typeof DEFAULT_CONFIG[key]) {
        throw new ServiceError(400, 'invalid_config', `"${key}" must be a ${typeof DEFAULT_CONFIG[key]}`);
      }
      next[key] = value;
    }
    if (!CONFLICT_POLICIES.includes(next.conflictPolicy)) {
      throw new ServiceError(400, 'invalid_config', `conflictPolicy must be one of ${CONFLICT_POLICIES.join(', ')}`);
    }
    if (!Number.isInteger(next.pageSize) || next.pageSize < 1) {
      throw new ServiceError(400, 'invalid_config', 'pageSize must be a whole number of 1 or more');
    }
    this.config = next;
    return this.config;
  }

  on(kind, listener) {
    this.listeners[kind].push(listener);
  }

  emit(kind, payload) {
    for (const listener of this.listeners[kind]) listener(payload);
  }

  // The service's clock, which tests move (or stop) to age tokens and deletions.
  now() {
    return this.clock.frozenAt ?? Date.now() + this.clock.offsetMs;
  }

  setClock({ advanceMs, offsetMs, now, frozen }) {
    const current = this.now();
    let target = current;
    if (Number.isFinite(advanceMs)) target = current + advanceMs;
    else if (Number.isFinite(offsetMs)) target = Date.now() + offsetMs;
    else if (typeof now === 'string' && !Number.isNaN(Date.parse(now))) target = Date.parse(now);
    else if (typeof frozen !== 'boolean') throw new ServiceError(400, 'invalid_request', 'give advanceMs, offsetMs, now or frozen');
    const freeze = typeof frozen === 'boolean' ? frozen : this.clock.frozenAt !== null;
    this.clock = { offsetMs: target - Date.now(), frozenAt: freeze ? target : null };
    return this.clockState();
  }

  clockState() {
    return { now: this.nowText(), offsetMs: this.now() - Date.now(), frozen: this.clock.frozenAt !== null };
  }

  nowText() {
    return new Date(this.now()).toISOString();
  }

  // ---- users and tokens ----

  userFor(email, profile = {}) {
    const key = String(email).trim().toLowerCase();
    let user = this.usersByEmail.get(key);
    if (!user) {
      user = {
        id: `u_${randomBytes(8).toString('hex')}`,
        email: key,
        name: key.split('@')[0],
        avatarUrl: '',
        versionsEnabled: true,
        historyDays: 30,
        seq: 0,
        notes: new Map(),
        feed: [],
        versions: new Map(),
        settings: { values: {}, updatedAt: null },
        images: new Map(),
        files: new Map(),
      };
      this.users.set(user.id, user);
      this.usersByEmail.set(key, user);
    }
    if (typeof profile.name === 'string') user.name = profile.name;
    if (typeof profile.avatar_url === 'string') user.avatarUrl = profile.avatar_url;
    if (typeof profile.versionsEnabled === 'boolean') user.versionsEnabled = profile.versionsEnabled;
    if (Number.isInteger(profile.historyDays)) user.historyDays = profile.historyDays;
    return user;
  }

  findUser(email) {
    return this.usersByEmail.get(String(email ?? '').trim().toLowerCase()) ?? null;
  }

  publicUser(user) {
    const out = { id: user.id, email: user.email, name: user.name };
    if (user.avatarUrl) out.avatar_url = user.avatarUrl;
    return out;
  }

  issueTokens(user) {
    const now = this.now();
    const access = token('at');
    const refresh = token('rt');
    this.accessTokens.set(access, { userId: user.id, expiresAt: now + this.config.accessTtlMs });
    this.refreshTokens.set(refresh, { userId: user.id, expiresAt: now + this.config.refreshTtlMs, used: false });
    return {
      access_token: access,
      refresh_token: refresh,
      expires_at: new Date(now + this.config.accessTtlMs).toISOString(),
      user: this.publicUser(user),
    };
  }

  // The user of an "Authorization: Bearer ..." value.
  authenticate(header) {
    const match = /^Bearer (.+)$/.exec(header ?? '');
    const entry = match ? this.accessTokens.get(match[1]) : undefined;
    if (!entry) throw new ServiceError(401, 'unauthorized', 'a valid access token is required');
    if (entry.expiresAt <= this.now()) throw new ServiceError(401, 'token_expired', 'the access token has expired');
    return this.users.get(entry.userId);
  }

  // Rotation: a refresh token works once; the old one, a spent one or an expired one is refused alike.
  refresh(refreshToken) {
    if (typeof refreshToken !== 'string' || refreshToken === '') {
      throw new ServiceError(400, 'invalid_request', 'refresh_token is required');
    }
    const entry = this.refreshTokens.get(refreshToken);
    if (!entry || entry.used || entry.expiresAt <= this.now()) {
      throw new ServiceError(401, 'invalid_refresh_token');
    }
    entry.used = true;
    return this.issueTokens(this.users.get(entry.userId));
  }

  requestCode(email) {
    const text = typeof email === 'string' ? email.trim().toLowerCase() : '';
    if (!/^[^\s@]+@[^\s@]+$/.test(text)) throw new ServiceError(400, 'invalid_email', 'a valid e-mail address is required');
    const code = String(randomInt(0, 1000000)).padStart(6, '0');
    const entry = { email: text, code, issuedAt: this.nowText() };
    this.emailCodes.set(text, entry);
    this.codeLog.push(entry);
    this.emit('code', entry);
    return { ok: true };
  }

  verifyCode(email, code) {
    const text = typeof email === 'string' ? email.trim().toLowerCase() : '';
    const entry = this.emailCodes.get(text);
    if (!entry || typeof code !== 'string' || entry.code !== code) {
      throw new ServiceError(400, 'invalid_code', 'the code is wrong or has been used');
    }
    this.emailCodes.delete(text);
    return this.issueTokens(this.userFor(text));
  }

  // ---- Google server flow ----

  startGoogle() {
    const session = {
      sessionToken: token('gs'),
      page: randomBytes(12).toString('hex'),
      status: 'pending',
      error: '',
      userId: null,
      createdAt: this.nowText(),
    };
    this.googleSessions.set(session.sessionToken, session);
    this.emit('google', session);
    return session;
  }

  googleSessionByPage(page) {
    const sessions = [...this.googleSessions.values()];
    if (page === undefined) return sessions.reverse().find((s) => s.status === 'pending') ?? null;
    return sessions.find((s) => s.page === page) ?? null;
  }

  settleGoogle(page, outcome) {
    const session = this.googleSessionByPage(page);
    if (!session || session.status !== 'pending') {
      throw new ServiceError(404, 'not_found', 'no pending Google sign-in with that page');
    }
    if (outcome.error !== undefined) {
      session.status = 'error';
      session.error = String(outcome.error);
    } else {
      session.status = 'approved';
      session.userId = this.userFor(outcome.email, outcome).id;
    }
    return session;
  }

  // Pending until settled; an approved session gives its tokens once and is then gone.
  pollGoogle(sessionToken) {
    const session = this.googleSessions.get(sessionToken);
    if (!session) throw new ServiceError(400, 'invalid_session', 'unknown or finished sign-in session');
    if (session.status === 'pending') return { status: 'pending' };
    if (session.status === 'error') return { status: 'error', error: session.error };
    this.googleSessions.delete(sessionToken);
    return { status: 'ok', ...this.issueTokens(this.users.get(session.userId)) };
  }

  // ---- notes ----

  writeNote(user, content) {
    user.seq += 1;
    const record = { content, serverRevision: user.seq, removed: false };
    user.notes.set(content.id, record);
    user.feed.push({ rev: user.seq, id: content.id });
    if (user.feed.length > 2 * user.notes.size + 1000) {
      user.feed = [...user.notes.values()].map((r) => ({ rev: r.serverRevision, id: r.content.id })).sort((a, b) => a.rev - b.rev);
    }
    return record;
  }

  push(user, notes) {
    if (!Array.isArray(notes)) throw new ServiceError(400, 'invalid_request', 'notes must be a list');
    if (notes.length > this.config.maxPushNotes) {
      throw new ServiceError(400, 'batch_too_large', `at most ${this.config.maxPushNotes} notes per push`);
    }
    notes.forEach((note, index) => checkWireNote(note, `notes[${index}]`));
    const identical = (record, note) => stableText(record.content) === stableText(noteContent(note));
    const stale = (record, note) => record && !identical(record, note) && note.baseRevision < record.serverRevision;
    if (this.config.conflictPolicy === 'refuse') {
      const conflicts = notes.filter((note) => stale(user.notes.get(note.id), note)).map((note) => note.id);
      if (conflicts.length) {
        throw new ServiceError(409, 'conflict', 'notes changed on the service since their base revision', { conflicts });
      }
    }
    const results = [];
    for (const note of notes) {
      const current = user.notes.get(note.id);
      if (current && identical(current, note)) {
        results.push({ id: note.id, serverRevision: current.serverRevision, status: 'unchanged' });
      } else if (stale(current, note) && this.config.conflictPolicy === 'keep-service') {
        results.push({ id: note.id, serverRevision: current.serverRevision, status: 'kept' });
      } else {
        const record = this.writeNote(user, noteContent(note));
        this.recordVersion(user, record);
        results.push({ id: note.id, serverRevision: record.serverRevision, status: 'accepted' });
      }
    }
    if (results.some((result) => result.status === 'accepted')) this.notify(user);
    return { results };
  }

  deleteNote(user, id) {
    const current = user.notes.get(id);
    if (!current || current.removed) throw new ServiceError(404, 'not_found', 'no such note');
    const record = this.writeNote(user, { id, deletedAt: this.nowText() });
    record.removed = true;
    user.versions.delete(id);
    this.notify(user);
  }

  encodeCursor(user, rev) {
    return Buffer.from(JSON.stringify({ v: 1, u: user.id, r: rev })).toString('base64url');
  }

  decodeCursor(user, cursor) {
    try {
      const { v, u, r } = JSON.parse(Buffer.from(cursor, 'base64url').toString('utf8'));
      if (v === 1 && u === user.id && Number.isInteger(r) && r >= 0 && r <= user.seq) return r;
    } catch {
      // Any other text is no cursor of ours.
    }
    throw new ServiceError(400, 'invalid_cursor', 'the cursor is not one this service gave');
  }

  // Every current record after the cursor, oldest revision first: without one, the whole feed (deletions too).
  pull(user, cursor) {
    const after = cursor ? this.decodeCursor(user, cursor) : 0;
    const feed = user.feed;
    let lo = 0;
    let hi = feed.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (feed[mid].rev <= after) lo = mid + 1;
      else hi = mid;
    }
    const changes = [];
    let last = after;
    let hasMore = false;
    for (let i = lo; i < feed.length; i += 1) {
      const record = user.notes.get(feed[i].id);
      if (!record || record.serverRevision !== feed[i].rev) continue;
      if (changes.length === this.config.pageSize) {
        hasMore = true;
        break;
      }
      changes.push(wireRecord(record));
      last = feed[i].rev;
    }
    return { changes, next_cursor: this.encodeCursor(user, last), has_more: hasMore };
  }

  notesOf(user) {
    return [...user.notes.values()].sort((a, b) => a.serverRevision - b.serverRevision).map(wireRecord);
  }

  // ---- versions ----

  recordVersion(user, record) {
    if (!user.versionsEnabled) return;
    const { id, title, body, tags, tasks, updatedAt } = record.content;
    const list = user.versions.get(id) ?? [];
    list.push({
      id: `v${record.serverRevision}`,
      snapshot: { title, body, tags, tasks },
      client_updated_at: updatedAt,
      keptAt: this.now(),
    });
    user.versions.set(id, list);
  }

  versionsOf(user, id) {
    const horizon = user.historyDays > 0 ? this.now() - user.historyDays * 24 * 60 * 60 * 1000 : -Infinity;
    const versions = user.versionsEnabled
      ? (user.versions.get(id) ?? []).filter((v) => v.keptAt >= horizon).reverse()
        .map(({ id: versionId, snapshot, client_updated_at }) => ({ id: versionId, snapshot, client_updated_at }))
      : [];
    return { enabled: user.versionsEnabled, history_days: user.historyDays, versions };
  }

  // ---- settings ----

  settingsOf(user) {
    const { values, updatedAt } = user.settings;
    const settings = {};
    for (const key of SETTINGS_KEYS) if (key in values) settings[key] = values[key];
    return updatedAt ? { settings, updated_at: updatedAt } : { settings };
  }

  putSettings(user, incoming) {
    if (!isObject(incoming)) throw new ServiceError(400, 'invalid_settings', 'settings must be an object');
    const { spaces, spaceDeletedAt, aiEnabled, desktopTheme } = incoming;
    if ('spaces' in incoming && !(Array.isArray(spaces) && spaces.every((s) => isObject(s) && typeof s.id === 'string'))) {
      throw new ServiceError(400, 'invalid_settings', 'spaces must be a list of objects with an id');
    }
    if ('spaceDeletedAt' in incoming && !(isObject(spaceDeletedAt) && Object.values(spaceDeletedAt).every(isTime))) {
      throw new ServiceError(400, 'invalid_settings', 'spaceDeletedAt must map identifiers to time texts');
    }
    if ('aiEnabled' in incoming && typeof aiEnabled !== 'boolean') {
      throw new ServiceError(400, 'invalid_settings', 'aiEnabled must be a boolean');
    }
    if ('desktopTheme' in incoming && desktopTheme !== 'light' && desktopTheme !== 'dark') {
      throw new ServiceError(400, 'invalid_settings', 'desktopTheme must be "light" or "dark"');
    }
    const values = user.settings.values;
    if ('spaces' in incoming) values.spaces = spaces;
    if ('spaceDeletedAt' in incoming) {
      const merged = { ...(values.spaceDeletedAt ?? {}) };
      for (const [id, time] of Object.entries(spaceDeletedAt)) merged[id] = laterTime(merged[id], time);
      values.spaceDeletedAt = merged;
    }
    if ('aiEnabled' in incoming) values.aiEnabled = aiEnabled;
    if ('desktopTheme' in incoming) values.desktopTheme = desktopTheme;
    user.settings.updatedAt = this.nowText();
    this.notify(user);
    return this.settingsOf(user);
  }

  // ---- images and files ----

  storageOf(user) {
    let used = 0;
    for (const blob of user.images.values()) used += blob.bytes.length;
    for (const blob of user.files.values()) used += blob.bytes.length;
    return { usedBytes: used, limitBytes: this.config.storageLimitBytes };
  }

  storeBlob(user, kind, blob) {
    if (blob.bytes.length === 0) throw new ServiceError(400, 'empty_file', 'the uploaded part is empty');
    const store = kind === 'image' ? user.images : user.files;
    const { usedBytes, limitBytes } = this.storageOf(user);
    const replaced = store.get(blob.id)?.bytes.length ?? 0;
    if (limitBytes > 0 && usedBytes - replaced + blob.bytes.length > limitBytes) {
      throw new ServiceError(413, 'storage_limit_exceeded', 'the storage limit would be exceeded');
    }
    store.set(blob.id, { ...blob, uploadedAt: this.nowText() });
    return blob;
  }

  newFileId() {
    return randomUUID();
  }

  // ---- event streams ----

  openStream(user, stream) {
    const entry = { id: randomBytes(6).toString('hex'), userId: user.id, openedAt: this.nowText(), ...stream };
    this.streams.add(entry);
    return () => this.streams.delete(entry);
  }

  streamsOf(user) {
    return [...this.streams].filter((stream) => !user || stream.userId === user.id);
  }

  notify(user) {
    for (const stream of this.streamsOf(user)) stream.write('event: sync\n\n');
  }
}
