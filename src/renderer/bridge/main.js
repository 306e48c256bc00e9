// The page's bridge to the native host: the app store model, its durable mirror and the page interface `window.korvanel`.
(function () {
  'use strict';

  // ===========================================================================
  // Constants
  // ===========================================================================

  const CONFIG = (typeof window.KORVANEL_CONFIG === 'object' && window.KORVANEL_CONFIG) || {};
  const DESKTOP_VERSION =
    typeof CONFIG.appVersion === 'string' && CONFIG.appVersion ? CONFIG.appVersion : '0.1.110';
  const API_BASE_URL = 'https://api.korvanel.app';
  const KORVANEL_RUNTIME = 'korvanel-desktop';

  const STORE_KEY = 'korvanel-tauri-store';
  const STORE_FORMAT_VERSION = 2;
  const DEFAULT_QUICK_SHORTCUT = 'Ctrl+Alt+N';
  const DEFAULT_THEME = 'dark';

  const UNCATEGORIZED_SPACE_ID = 'uncategorized';
  const LEGACY_DEFAULT_SPACE_IDS = ['personal', 'later'];
  const RESERVED_SPACE_IDS = ['quick', 'inbox'];
  const DEFAULT_SPACE_ACCENT = '#9b9b92';
  const DEFAULT_SPACE_ICON = 'folder';
  const DEFAULT_SPACES = [
    { id: 'uncategorized', name: 'Без категории', accent: '#9b9b92', icon: 'folder' },
    { id: 'ideas', name: 'Идеи', accent: '#d6b164', icon: 'bulb' },
    { id: 'work', name: 'Работа', accent: '#4d78e8', icon: 'briefcase' },
  ];

  const WELCOME_NOTE_ID = 'welcome';
  const WELCOME_NOTE_TITLE = 'Добро пожаловать в KORVANEL';
  const WELCOME_NOTE_BODY = 'Легкий блокнот для заметок, идей и быстрой синхронизации.';
  const WELCOME_NOTE_TAGS = ['старт'];

  const ARCHIVE_RETENTION_DAYS = 7;
  const DAY_MS = 86400000;
  const TASK_TEXT_MAX_LENGTH = 180;
  const DROPPED_TAG = 'voice';

  const AI_TITLE_PENDING = 'Заголовок на подходе...';
  const UNTITLED_NOTE_TITLE = 'Без названия';
  const IMAGE_NOTE_TITLE = 'Изображение';
  const TITLE_MAX_LENGTH = 64;
  const EDITOR_PLACEHOLDERS = ['пиши тут...', 'продолжи заметку...', 'начни заметку...'];

  const REMINDER_ARMING_WINDOW_MS = 604800000;

  const SYNC_DEFAULT_DELAY_MS = 900;
  const SYNC_DELAY_NEW_NOTE_MS = 350;
  const SYNC_DELAY_EMPTY_NOTE_MS = 1400;
  const SYNC_DELAY_EDIT_MS = 900;
  const SYNC_DELAY_REMINDER_MS = 500;

  const NOTE_TEXT_REQUIRED_ERROR = 'Note text is required.';
  const PIN_FORMAT_ERROR = 'PIN must be 4 digits.';

  // The sealed form of the sign-in tokens in the local-storage copy, and the field of the protected
  // copy that carries the sealing key (never written to local storage).
  const SEALED_TOKENS_FIELD = 'sealedTokens';
  const SEAL_KEY_FIELD = 'tokenSealKey';
  const SEAL_FORMAT_PREFIX = 'kv1.';
  const MEMORY_SEAL_PREFIX = 'mem.';
  const SAVE_COUNTER_FIELD = 'saveCounter';

  // ===========================================================================
  // Host commands
  // ===========================================================================

  // Outside the desktop shell nothing is sent and every command answers nothing.
  function invoke(name, args) {
    const shell = window.__KORVANEL_SHELL__;
    if (!shell || typeof shell.invoke !== 'function') return Promise.resolve(undefined);
    try {
      return Promise.resolve(shell.invoke(name, args || {}));
    } catch (error) {
      return Promise.reject(error);
    }
  }

  function ignoreFailure(promise) {
    return Promise.resolve(promise).catch(() => undefined);
  }

  // ===========================================================================
  // Store model
  // ===========================================================================

  function isPlainObject(value) {
    return value !== null && typeof value === 'object' && !Array.isArray(value);
  }

  function hasOwn(object, key) {
    return isPlainObject(object) && Object.prototype.hasOwnProperty.call(object, key);
  }

  // Data from the other window or the service may hold any JSON value where a text belongs; converting
  // must never throw, since every later text operation and every render relies on getting a string.
  function textOf(value) {
    if (typeof value === 'string') return value;
    if (value === null || value === undefined) return '';
    try {
      return String(value);
    } catch (_) {
      return '';
    }
  }

  function numberOf(value) {
    if (typeof value === 'number') return value;
    try {
      return Number(value);
    } catch (_) {
      return NaN;
    }
  }

  // Keys of these maps come from note and category identifiers; "__proto__" must stay an ordinary entry.
  function setEntry(object, key, value) {
    Object.defineProperty(object, key, { value, enumerable: true, writable: true, configurable: true });
  }

  function nowISO() {
    return new Date().toISOString();
  }

  function dateOf(value) {
    try {
      const date = new Date(value);
      return Number.isFinite(date.getTime()) ? date : null;
    } catch (_) {
      return null;
    }
  }

  function timeValue(value) {
    if (!value) return 0;
    const date = dateOf(value);
    return date ? date.getTime() : 0;
  }

  function validDate(value) {
    if (!value) return nowISO();
    const date = dateOf(value);
    return date ? date.toISOString() : nowISO();
  }

  function isMissing(value) {
    return value === undefined || value === null || value === '';
  }

  function uuid() {
    return crypto.randomUUID();
  }

  function archiveRetentionDays() {
    return ARCHIVE_RETENTION_DAYS;
  }

  function isExpiredDeletedNote(note, retentionDays) {
    const deletedAt = isPlainObject(note) ? note.deletedAt : null;
    if (!deletedAt) return false;
    const deletedTime = timeValue(deletedAt);
    if (deletedTime === 0) return false;
    const days = Number.isFinite(numberOf(retentionDays)) ? numberOf(retentionDays) : ARCHIVE_RETENTION_DAYS;
    return deletedTime + Math.max(1, days) * DAY_MS < Date.now();
  }

  function defaultSuggestions() {
    return { spaceId: '', important: null, tasks: [], reason: '', hidden: true };
  }

  // The service's suggestion record is kept as received; only fields of the wrong type take their
  // defaults so that the workspace can show it without guarding each field.
  function normalizeSuggestions(value) {
    if (!value) return defaultSuggestions();
    if (!isPlainObject(value)) return defaultSuggestions();
    const result = Object.assign({}, value);
    if (typeof result.spaceId !== 'string') result.spaceId = '';
    if (typeof result.important !== 'boolean') result.important = null;
    if (!Array.isArray(result.tasks)) result.tasks = [];
    if (typeof result.reason !== 'string') result.reason = '';
    if (typeof result.hidden !== 'boolean') result.hidden = true;
    return result;
  }

  function normalizeTask(value) {
    const task = isPlainObject(value) ? value : {};
    const createdAt = validDate(task.createdAt);
    return {
      id: textOf(task.id) || uuid(),
      text: textOf(task.text).trim().slice(0, TASK_TEXT_MAX_LENGTH),
      dueAt: task.dueAt ? validDate(task.dueAt) : '',
      done: task.done === true,
      source: task.source === 'detected' ? 'detected' : 'manual',
      createdAt,
      updatedAt: isMissing(task.updatedAt) ? createdAt : validDate(task.updatedAt),
    };
  }

  function normalizeTags(value) {
    if (!Array.isArray(value)) return [];
    const tags = [];
    for (const tag of value) {
      if (tag === null || typeof tag === 'object') continue;
      const text = textOf(tag);
      if (text.toLowerCase() === DROPPED_TAG) continue;
      tags.push(text);
    }
    return tags;
  }

  function normalizeNote(value) {
    const note = isPlainObject(value) ? value : {};
    const body = stripEditorPlaceholders(textOf(note.body));
    const serverRevision = Number.isFinite(numberOf(note.serverRevision)) ? numberOf(note.serverRevision) : 0;
    const baseRevision = Number.isFinite(numberOf(note.baseRevision)) ? numberOf(note.baseRevision) : serverRevision;
    const createdAt = validDate(isMissing(note.createdAt) ? note.updatedAt : note.createdAt);
    const updatedAt = isMissing(note.updatedAt) ? createdAt : validDate(note.updatedAt);
    let deletedAt = null;
    if (note.deletedAt) deletedAt = typeof note.deletedAt === 'string' ? note.deletedAt : validDate(note.deletedAt);
    return {
      id: textOf(note.id) || uuid(),
      title: textOf(note.title).trim(),
      body,
      tags: normalizeTags(note.tags),
      spaceId: textOf(note.spaceId) || UNCATEGORIZED_SPACE_ID,
      suggestedSpaceId: note.suggestedSpaceId ? textOf(note.suggestedSpaceId) || null : null,
      suggestionReason: note.suggestionReason ? textOf(note.suggestionReason) : '',
      suggestions: normalizeSuggestions(note.suggestions),
      tasks: Array.isArray(note.tasks) ? note.tasks.map(normalizeTask).filter((task) => task.text !== '') : [],
      archived: note.archived === true,
      important: note.important === true,
      pinned: note.pinned === true,
      imageIds: Array.isArray(note.imageIds)
        ? note.imageIds.filter((id) => typeof id === 'string')
        : imageIdsFromBody(body),
      deletedAt,
      serverRevision,
      baseRevision,
      createdAt,
      updatedAt,
    };
  }

  function isLiveNote(note) {
    return !note.archived && !note.deletedAt;
  }

  function normalizeSecurity(value) {
    const security = isPlainObject(value) ? value : {};
    const pinHash = typeof security.pinHash === 'string' ? security.pinHash : '';
    const pinSalt = typeof security.pinSalt === 'string' ? security.pinSalt : '';
    return {
      pinHash,
      pinSalt,
      pinEnabled: pinHash !== '' && pinSalt !== '',
      pinSetupCompleted: security.pinSetupCompleted === true,
    };
  }

  function normalizeQuickShortcut(value) {
    return textOf(value).trim() || DEFAULT_QUICK_SHORTCUT;
  }

  function normalizeSettingsPending(value) {
    if (!isPlainObject(value)) return {};
    return {
      spaces: value.spaces === true,
      spaceDeletedAt: value.spaceDeletedAt === true,
      aiEnabled: value.aiEnabled === true,
      desktopTheme: value.desktopTheme === true,
    };
  }

  function hasPendingSettings(store) {
    const pending = normalizeSettingsPending(isPlainObject(store) ? store.settingsPending : null);
    return pending.spaces === true || pending.spaceDeletedAt === true || pending.aiEnabled === true ||
      pending.desktopTheme === true;
  }

  function normalizePendingNoteIds(value) {
    const result = {};
    if (!isPlainObject(value)) return result;
    for (const key of Object.keys(value)) {
      const id = key.trim();
      if (id !== '' && value[key] === true) setEntry(result, id, true);
    }
    return result;
  }

  function normalizeSpaceDeletedAt(value) {
    const result = {};
    if (!isPlainObject(value)) return result;
    for (const key of Object.keys(value)) {
      const id = key.trim();
      if (id === '' || id === UNCATEGORIZED_SPACE_ID) continue;
      setEntry(result, id, validDate(value[key]));
    }
    return result;
  }

  function sanitizeSpaces(value) {
    if (!Array.isArray(value)) return [];
    const seen = new Set();
    const spaces = [];
    for (const element of value) {
      const raw = isPlainObject(element) ? element : {};
      const space = {
        id: textOf(raw.id).trim(),
        name: textOf(raw.name).trim(),
        accent: textOf(raw.accent).trim() || DEFAULT_SPACE_ACCENT,
        icon: textOf(raw.icon).trim() || DEFAULT_SPACE_ICON,
        parentId: textOf(raw.parentId).trim(),
      };
      if (space.id === '' || space.name === '') continue;
      if (RESERVED_SPACE_IDS.includes(space.id) || LEGACY_DEFAULT_SPACE_IDS.includes(space.id)) continue;
      if (seen.has(space.id)) continue;
      seen.add(space.id);
      spaces.push(space);
    }
    // Parents are judged on the list as it stood before any parent was cleared, so nesting stays one level.
    const parentOf = new Map(spaces.map((space) => [space.id, space.parentId]));
    return spaces.map((space) => {
      const parentId = space.parentId;
      const keep = space.id !== UNCATEGORIZED_SPACE_ID && parentId !== '' && parentId !== space.id &&
        parentId !== UNCATEGORIZED_SPACE_ID && parentOf.has(parentId) && parentOf.get(parentId) === '';
      return Object.assign({}, space, { parentId: keep ? parentId : '' });
    });
  }

  function createWelcomeNote(time) {
    return {
      id: WELCOME_NOTE_ID,
      title: WELCOME_NOTE_TITLE,
      body: WELCOME_NOTE_BODY,
      tags: WELCOME_NOTE_TAGS.slice(),
      spaceId: UNCATEGORIZED_SPACE_ID,
      suggestedSpaceId: null,
      suggestionReason: '',
      suggestions: defaultSuggestions(),
      tasks: [],
      archived: false,
      important: false,
      pinned: false,
      imageIds: [],
      deletedAt: null,
      createdAt: time,
      updatedAt: time,
    };
  }

  function createInitialStore() {
    const time = nowISO();
    return {
      version: STORE_FORMAT_VERSION,
      theme: DEFAULT_THEME,
      apiBaseUrl: API_BASE_URL,
      googleClientId: '',
      authChoiceCompleted: false,
      auth: null,
      clientVersion: DESKTOP_VERSION,
      storageUsage: null,
      syncCursor: '',
      lastSyncAt: '',
      settingsUpdatedAt: '',
      remoteSettingsUpdatedAt: '',
      settingsDirty: false,
      settingsPending: {},
      notePendingSync: {},
      spaceDeletedAt: {},
      aiEnabled: false,
      security: { pinHash: '', pinSalt: '', pinEnabled: false, pinSetupCompleted: false },
      reminderNotifications: {},
      quickShortcut: DEFAULT_QUICK_SHORTCUT,
      spaces: DEFAULT_SPACES.map((space) => Object.assign({}, space)),
      notes: [createWelcomeNote(time)],
      selectedNoteId: WELCOME_NOTE_ID,
    };
  }

  // Keys of a saved document in their order; `lastFullPullAt` is written only when present.
  const STORE_KEYS = [
    'version', 'theme', 'apiBaseUrl', 'googleClientId', 'authChoiceCompleted', 'auth', 'clientVersion',
    'storageUsage', 'syncCursor', 'lastSyncAt', 'settingsUpdatedAt', 'remoteSettingsUpdatedAt',
    'settingsDirty', 'settingsPending', 'notePendingSync', 'spaceDeletedAt', 'aiEnabled', 'security',
    'reminderNotifications', 'quickShortcut', 'spaces', 'notes', 'selectedNoteId', 'lastFullPullAt',
  ];

  function normalizeApiBaseUrl(value) {
    const text = textOf(value) || API_BASE_URL;
    return text.replace(/\/+$/, '') || API_BASE_URL;
  }

  function normalizeSaveCounter(value) {
    const counter = numberOf(value);
    return Number.isSafeInteger(counter) && counter > 0 ? counter : 0;
  }

  function legacyDefaultSpaceIds(rawSpaces) {
    const found = [];
    for (const element of rawSpaces) {
      const id = textOf(isPlainObject(element) ? element.id : '').trim();
      if (LEGACY_DEFAULT_SPACE_IDS.includes(id) && !found.includes(id)) found.push(id);
    }
    return found;
  }

  function normalizeStore(input) {
    const source = isPlainObject(input) ? input : {};
    const store = createInitialStore();
    for (const key of Object.keys(source)) {
      if (key === '__proto__') continue;
      store[key] = source[key];
    }

    if (store.clientVersion !== DESKTOP_VERSION) {
      store.clientVersion = DESKTOP_VERSION;
      store.syncCursor = '';
      store.lastFullPullAt = '';
    }

    store.apiBaseUrl = normalizeApiBaseUrl(store.apiBaseUrl);
    store.theme = store.theme === 'light' ? 'light' : 'dark';

    const rawSpaces = Array.isArray(store.spaces) ? store.spaces : DEFAULT_SPACES;
    const legacyIds = legacyDefaultSpaceIds(rawSpaces);
    store.spaceDeletedAt = normalizeSpaceDeletedAt(store.spaceDeletedAt);
    const tombstoneTime = nowISO();
    let addedTombstone = false;
    for (const id of legacyIds) {
      if (hasOwn(store.spaceDeletedAt, id)) continue;
      setEntry(store.spaceDeletedAt, id, tombstoneTime);
      addedTombstone = true;
    }
    if (addedTombstone) {
      store.settingsDirty = true;
      store.settingsPending = Object.assign(normalizeSettingsPending(store.settingsPending), {
        spaces: true,
        spaceDeletedAt: true,
      });
    }
    store.settingsPending = normalizeSettingsPending(store.settingsPending);
    store.notePendingSync = normalizePendingNoteIds(store.notePendingSync);

    store.spaces = sanitizeSpaces(rawSpaces).filter(
      (space) => space.id === UNCATEGORIZED_SPACE_ID || !hasOwn(store.spaceDeletedAt, space.id));
    const spaceIds = new Set(store.spaces.map((space) => space.id));

    // An element that is no record would come back as a blank note under a new identifier at every read.
    store.notes = Array.isArray(store.notes)
      ? store.notes.filter(isPlainObject).map((raw) => {
        const note = normalizeNote(raw);
        if (!spaceIds.has(note.spaceId)) note.spaceId = UNCATEGORIZED_SPACE_ID;
        return note;
      })
      : [];

    store.auth = store.auth && isPlainObject(store.auth) ? store.auth : null;
    store.authChoiceCompleted = store.authChoiceCompleted === true;
    store.aiEnabled = store.aiEnabled === true;
    store.quickShortcut = normalizeQuickShortcut(store.quickShortcut);
    store.settingsDirty = store.settingsDirty === true;
    store.storageUsage = store.storageUsage || null;
    store.security = normalizeSecurity(store.security);

    const selected = store.selectedNoteId;
    if (typeof selected !== 'string' || selected === '' || !store.notes.some((note) => note.id === selected)) {
      const firstLive = store.notes.find(isLiveNote);
      store.selectedNoteId = firstLive ? firstLive.id : null;
    }

    const result = {};
    for (const key of STORE_KEYS) {
      if (key === 'lastFullPullAt' && !hasOwn(store, key)) continue;
      result[key] = store[key];
    }
    result[SAVE_COUNTER_FIELD] = normalizeSaveCounter(store[SAVE_COUNTER_FIELD]);
    for (const key of Object.keys(store)) {
      if (!hasOwn(result, key)) result[key] = store[key];
    }
    return result;
  }

  // ===========================================================================
  // Note text
  // ===========================================================================

  const IMAGE_MARKER_PATTERN = /!\[\]\(korvanel-image:([^)]+)\)/g;
  const FILE_MARKER_PATTERN = /\[([^\]]+)\]\(korvanel-file:([^)]+)\)/g;
  const UUID_PATTERN = /^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$/;
  const FORMAT_MARKER_PATTERNS = [
    /\[\[kv:(?:b|i|u|c=(?:blue|red|green|yellow))\]\]([\s\S]*?)\[\[\/kv:(?:b|i|u|c)\]\]/g,
    /\*\*([\s\S]*?)\*\*/g,
    /\/\/([\s\S]*?)\/\//g,
    /__([\s\S]*?)__/g,
    /\{(?:blue|red|green|yellow):([\s\S]*?)\}/g,
  ];
  const CHECKLIST_PREFIX_PATTERN = /^\s*-\s*\[[ xX]?\]\s*/gm;
  const LIST_DASH_PATTERN = /^\s*-\s+/gm;

  function splitLines(text) {
    return text.split(/\r?\n/);
  }

  function isEditorPlaceholderText(line) {
    const text = textOf(line).replace(/…/g, '...').replace(/\s+/g, ' ').trim().toLowerCase();
    return EDITOR_PLACEHOLDERS.includes(text);
  }

  function stripEditorPlaceholders(body) {
    return splitLines(textOf(body))
      .filter((line) => !isEditorPlaceholderText(line))
      .join('\n')
      .replace(/\n{3,}/g, '\n\n')
      .trim();
  }

  function stripTextFormatMarkers(text) {
    let result = textOf(text);
    for (const pattern of FORMAT_MARKER_PATTERNS) result = result.replace(pattern, '$1');
    return result;
  }

  function isValidImageId(id) {
    return UUID_PATTERN.test(textOf(id).trim());
  }

  function titleFromBody(body) {
    const cleaned = stripEditorPlaceholders(body);
    const plain = stripTextFormatMarkers(cleaned).replace(IMAGE_MARKER_PATTERN, '').trim();
    if (plain === '' && new RegExp(IMAGE_MARKER_PATTERN.source).test(cleaned)) return IMAGE_NOTE_TITLE;
    const line = splitLines(plain).find((candidate) => candidate.trim() !== '');
    if (line === undefined) return UNTITLED_NOTE_TITLE;
    const title = line.trim();
    return title.length > TITLE_MAX_LENGTH ? title.slice(0, TITLE_MAX_LENGTH - 3) + '...' : title;
  }

  function bodyPreviewText(body) {
    return stripTextFormatMarkers(stripEditorPlaceholders(body))
      .replace(IMAGE_MARKER_PATTERN, '')
      .replace(FILE_MARKER_PATTERN, '$1')
      .replace(CHECKLIST_PREFIX_PATTERN, '')
      .replace(LIST_DASH_PATTERN, '')
      .trim();
  }

  function hasAccessToken(store) {
    return isPlainObject(store) && isPlainObject(store.auth) && textOf(store.auth.accessToken) !== '';
  }

  function canGenerateAiTitle(store, title, body) {
    return textOf(title).trim() === '' && bodyPreviewText(body) !== '' && hasAccessToken(store);
  }

  function imageIdsFromBody(body) {
    const ids = [];
    for (const match of textOf(body).matchAll(IMAGE_MARKER_PATTERN)) {
      if (isValidImageId(match[1])) ids.push(match[1]);
    }
    return ids;
  }

  function fileIdsFromBody(body) {
    const ids = [];
    for (const match of textOf(body).matchAll(FILE_MARKER_PATTERN)) {
      const id = match[2].trim();
      if (id !== '') ids.push(id);
    }
    return ids;
  }

  // ===========================================================================
  // Store access
  // ===========================================================================

  const listeners = [];
  let highestSaveCounter = 0;

  // --- Sign-in tokens at rest ---
  // The local-storage copy holds the two tokens only sealed (XSalsa20-Poly1305 of the tweetnacl that the
  // asset build puts in front of this script) under a key that lives in this page's memory and, at rest,
  // only in the protected copy, which also holds the tokens in clear. Both pages load the key from the
  // protected copy, so each opens the other's sealed tokens synchronously whenever it reads the store,
  // and a sign-in, refresh or sign-out reaches the other window with the ordinary storage notification.
  // Pages see `auth` with its tokens in clear; the key never appears in the documents they handle.
  const cipher = window.nacl && typeof window.nacl.secretbox === 'function' ? window.nacl : null;
  let sealKey = null;
  let lastSeal = null;
  let unopenedSeal = '';
  let keyRecovery = null;
  // One attempt per sealed text from reads, and one more for each change the other window announces.
  let recoveryTriedFor = '';

  function bytesToHex(bytes) {
    let hex = '';
    for (const byte of bytes) hex += byte.toString(16).padStart(2, '0');
    return hex;
  }

  function hexToKey(text) {
    if (typeof text !== 'string' || !/^[0-9a-f]{64}$/.test(text)) return null;
    const key = new Uint8Array(32);
    for (let index = 0; index < 32; index += 1) key[index] = parseInt(text.slice(index * 2, index * 2 + 2), 16);
    return key;
  }

  function bytesToBase64(bytes) {
    let binary = '';
    for (const byte of bytes) binary += String.fromCharCode(byte);
    return btoa(binary);
  }

  function base64ToBytes(text) {
    const binary = atob(text);
    const bytes = new Uint8Array(binary.length);
    for (let index = 0; index < binary.length; index += 1) bytes[index] = binary.charCodeAt(index);
    return bytes;
  }

  function currentSealKey() {
    if (!sealKey) sealKey = crypto.getRandomValues(new Uint8Array(32));
    return sealKey;
  }

  function sealTokens(accessToken, refreshToken) {
    if (lastSeal && lastSeal.accessToken === accessToken && lastSeal.refreshToken === refreshToken) {
      return lastSeal.sealed;
    }
    let sealed;
    if (cipher) {
      const nonce = crypto.getRandomValues(new Uint8Array(cipher.secretbox.nonceLength));
      const message = new TextEncoder().encode(JSON.stringify({ accessToken, refreshToken }));
      const box = cipher.secretbox(message, nonce, currentSealKey());
      const joined = new Uint8Array(nonce.length + box.length);
      joined.set(nonce, 0);
      joined.set(box, nonce.length);
      sealed = SEAL_FORMAT_PREFIX + bytesToBase64(joined);
    } else {
      // Without the cipher the tokens stay in this page's memory; the other page cannot open them and
      // keeps them untouched, and the next load takes them from the protected copy.
      sealed = MEMORY_SEAL_PREFIX + uuid();
    }
    lastSeal = { accessToken, refreshToken, sealed };
    return sealed;
  }

  function openSealWith(key, sealed) {
    if (!cipher || !key || !sealed.startsWith(SEAL_FORMAT_PREFIX)) return null;
    try {
      const joined = base64ToBytes(sealed.slice(SEAL_FORMAT_PREFIX.length));
      const nonceLength = cipher.secretbox.nonceLength;
      if (joined.length <= nonceLength) return null;
      const message = cipher.secretbox.open(joined.subarray(nonceLength), joined.subarray(0, nonceLength), key);
      if (!message) return null;
      const tokens = JSON.parse(new TextDecoder().decode(message));
      if (!isPlainObject(tokens)) return null;
      return { accessToken: textOf(tokens.accessToken), refreshToken: textOf(tokens.refreshToken) };
    } catch (_) {
      return null;
    }
  }

  function openSeal(sealed) {
    if (lastSeal && lastSeal.sealed === sealed) {
      return { accessToken: lastSeal.accessToken, refreshToken: lastSeal.refreshToken };
    }
    const tokens = openSealWith(sealKey, sealed);
    if (tokens) lastSeal = { accessToken: tokens.accessToken, refreshToken: tokens.refreshToken, sealed };
    return tokens;
  }

  function withoutKeys(object, keys) {
    const result = {};
    for (const key of Object.keys(object)) {
      if (!keys.includes(key) && key !== '__proto__') result[key] = object[key];
    }
    return result;
  }

  // A session whose sealed tokens this page cannot open: it is carried through saves untouched.
  function holdsUnopenedSession(store) {
    return isPlainObject(store.auth) && typeof store.auth[SEALED_TOKENS_FIELD] === 'string' &&
      textOf(store.auth.accessToken) === '' && textOf(store.auth.refreshToken) === '';
  }

  // Turns a parsed local-storage document into the page's view of it: the tokens opened in place.
  function openDocumentTokens(doc) {
    if (!isPlainObject(doc) || !isPlainObject(doc.auth) || typeof doc.auth[SEALED_TOKENS_FIELD] !== 'string') {
      return doc;
    }
    const sealed = doc.auth[SEALED_TOKENS_FIELD];
    const tokens = openSeal(sealed);
    const rest = withoutKeys(doc.auth, ['accessToken', 'refreshToken', SEALED_TOKENS_FIELD]);
    const auth = tokens
      ? Object.assign({ accessToken: tokens.accessToken, refreshToken: tokens.refreshToken }, rest)
      : Object.assign({ accessToken: '', refreshToken: '' }, rest, { [SEALED_TOKENS_FIELD]: sealed });
    if (!tokens) unopenedSeal = sealed;
    return Object.assign({}, doc, { auth });
  }

  function localStoreText(store) {
    const auth = store.auth;
    if (!isPlainObject(auth)) return JSON.stringify(store);
    const accessToken = textOf(auth.accessToken);
    const refreshToken = textOf(auth.refreshToken);
    const rest = withoutKeys(auth, ['accessToken', 'refreshToken', SEALED_TOKENS_FIELD]);
    let sealed = '';
    if (accessToken !== '' || refreshToken !== '') sealed = sealTokens(accessToken, refreshToken);
    else if (typeof auth[SEALED_TOKENS_FIELD] === 'string') sealed = auth[SEALED_TOKENS_FIELD];
    const localAuth = sealed ? Object.assign({ [SEALED_TOKENS_FIELD]: sealed }, rest) : rest;
    return JSON.stringify(Object.assign({}, store, { auth: localAuth }));
  }

  function protectedStoreText(store) {
    const doc = Object.assign({}, store);
    if (isPlainObject(store.auth)) doc.auth = withoutKeys(store.auth, [SEALED_TOKENS_FIELD]);
    doc[SEAL_KEY_FIELD] = bytesToHex(currentSealKey());
    return JSON.stringify(doc);
  }

  function storeFromLocalText(raw) {
    return normalizeStore(openDocumentTokens(JSON.parse(raw)));
  }

  function readLocalText() {
    try {
      return localStorage.getItem(STORE_KEY);
    } catch (_) {
      return null;
    }
  }

  function getStore() {
    const raw = readLocalText();
    try {
      const store = raw === null ? normalizeStore(null) : storeFromLocalText(raw);
      highestSaveCounter = Math.max(highestSaveCounter, store[SAVE_COUNTER_FIELD]);
      if (holdsUnopenedSession(store)) recoverSealKey();
      keepServiceView(raw, store);
      return store;
    } catch (_) {
      return createInitialStore();
    }
  }

  function notifyListeners(store) {
    for (const listener of listeners.slice()) {
      try {
        listener(store);
      } catch (error) {
        // One failing view must not turn a completed save into a failed operation.
        queueMicrotask(() => {
          throw error;
        });
      }
    }
  }

  function saveStore(store, options) {
    const saved = normalizeStore(store);
    // Every save counts one higher than any document this page has seen, so a page load can tell a
    // protected copy that lags behind the working copy (a failed or unfinished write) from a newer one.
    saved[SAVE_COUNTER_FIELD] = Math.max(highestSaveCounter, saved[SAVE_COUNTER_FIELD]) + 1;
    const text = localStoreText(saved);
    localStorage.setItem(STORE_KEY, text);
    highestSaveCounter = saved[SAVE_COUNTER_FIELD];
    keepServiceView(text, saved);
    // Writing a session this page cannot open would replace the tokens in the protected copy with none.
    if (!holdsUnopenedSession(saved)) {
      ignoreFailure(invoke('write_app_store', { raw: protectedStoreText(saved) }));
    }
    scheduleReminderNotifications(saved);
    if (!options || options.notify !== false) notifyListeners(saved);
    return saved;
  }

  function markNotePending(store, noteId) {
    const id = textOf(noteId).trim();
    if (id === '') return;
    const pending = normalizePendingNoteIds(store.notePendingSync);
    setEntry(pending, id, true);
    store.notePendingSync = pending;
  }

  function clearNotePending(store, noteIds) {
    const pending = normalizePendingNoteIds(store.notePendingSync);
    if (Array.isArray(noteIds)) {
      for (const noteId of noteIds) delete pending[textOf(noteId).trim()];
    }
    store.notePendingSync = pending;
  }

  function parseDocument(raw) {
    if (typeof raw !== 'string' || raw === '') return null;
    try {
      const doc = JSON.parse(raw);
      return isPlainObject(doc) ? doc : null;
    } catch (_) {
      return null;
    }
  }

  // The sealing key from a protected copy, taken out of the document it came with.
  function takeSealKey(doc) {
    const key = hexToKey(doc[SEAL_KEY_FIELD]);
    delete doc[SEAL_KEY_FIELD];
    return key;
  }

  function writeLocalDocument(doc) {
    localStorage.setItem(STORE_KEY, localStoreText(doc));
    highestSaveCounter = Math.max(highestSaveCounter, doc[SAVE_COUNTER_FIELD]);
  }

  async function importAppStoreOnce() {
    try {
      let protectedDoc = null;
      try {
        protectedDoc = parseDocument(await invoke('read_app_store'));
      } catch (_) {
        protectedDoc = null;
      }
      if (protectedDoc) {
        const key = takeSealKey(protectedDoc);
        if (key) sealKey = key;
        const imported = normalizeStore(openDocumentTokens(protectedDoc));
        const localRaw = readLocalText();
        const localDoc = parseDocument(localRaw);
        if (localDoc && normalizeSaveCounter(localDoc[SAVE_COUNTER_FIELD]) > imported[SAVE_COUNTER_FIELD]) {
          keepNewerLocalCopy(localRaw, imported);
          return;
        }
        writeLocalDocument(imported);
        return;
      }
      const localRaw = readLocalText();
      if (localRaw) {
        settleLocalSession(localRaw);
        return;
      }
      const theme = await invoke('read_install_theme').catch(() => null);
      if (theme === 'light' || theme === 'dark') {
        const store = createInitialStore();
        store.theme = theme;
        writeLocalDocument(normalizeStore(store));
      }
    } catch (_) {
      // The import never fails: the page goes on with whatever local storage holds.
    }
  }

  // The working copy is ahead of the protected file: a write of either page failed or had not yet
  // landed when this page loaded. Its edits stand; only a session it can no longer open is taken from
  // the protected copy, which always holds the tokens in clear.
  function keepNewerLocalCopy(localRaw, imported) {
    const local = storeFromLocalText(localRaw);
    highestSaveCounter = Math.max(highestSaveCounter, local[SAVE_COUNTER_FIELD]);
    if (holdsUnopenedSession(local)) {
      local.auth = imported.auth;
      unopenedSeal = '';
      writeLocalDocument(local);
    }
  }

  // Without a protected copy there is no key: tokens that a working copy holds in clear (written before
  // they were sealed) are sealed now, and sealed tokens that nothing can open any more are dropped. That
  // session is lost, and holding it would keep this page from ever writing the protected copy again.
  function settleLocalSession(localRaw) {
    const doc = parseDocument(localRaw);
    if (!doc || !isPlainObject(doc.auth)) return;
    if (typeof doc.auth[SEALED_TOKENS_FIELD] === 'string') {
      doc.auth = null;
    } else if (textOf(doc.auth.accessToken) === '' && textOf(doc.auth.refreshToken) === '') {
      return;
    }
    writeLocalDocument(normalizeStore(doc));
  }

  // The other page sealed its tokens under a key this page does not hold (this page loaded before
  // that key reached the protected copy): take the key from the protected copy once it opens them.
  function recoverSealKey() {
    if (keyRecovery || !cipher || !unopenedSeal || unopenedSeal === recoveryTriedFor) return;
    const sealed = unopenedSeal;
    recoveryTriedFor = sealed;
    keyRecovery = invoke('read_app_store')
      .then((raw) => {
        const doc = parseDocument(raw);
        const key = doc ? hexToKey(doc[SEAL_KEY_FIELD]) : null;
        if (!key || !openSealWith(key, sealed)) return false;
        sealKey = key;
        lastSeal = null;
        unopenedSeal = '';
        const store = getStore();
        scheduleReminderNotifications(store);
        notifyListeners(store);
        return true;
      })
      .catch(() => false)
      .then((recovered) => {
        keyRecovery = null;
        return recovered;
      });
  }

  // The pending notes of the last document the other page wrote, to tell new work from a save that
  // only carried the same marks along (each page's failing runs would otherwise wake the other's).
  let otherPagePendingKey = '';

  // The quick-capture page closes right after its save, and its title request and sync timer end
  // with it: this page finishes that work. Both pages may try; the later title finds the placeholder
  // gone, and a second push of the same note changes nothing at the service.
  function finishOtherPageWork(store) {
    for (const note of store.notes) {
      if (note.title === AI_TITLE_PENDING) ignoreFailure(generateMissingTitle(note.id));
    }
    const key = notesPendingForSync(store).map((note) => note.id + ' ' + note.updatedAt).join('\n');
    if (key === otherPagePendingKey) return;
    otherPagePendingKey = key;
    if (key !== '') scheduleSync();
  }

  function onStorageChanged(event) {
    if (!event || event.key !== STORE_KEY || !event.newValue) return;
    recoveryTriedFor = '';
    const store = getStore();
    scheduleReminderNotifications(store);
    // While the key is being recovered the views would see a signed-out session for a moment: they
    // hear of this change once the recovery has ended instead, and the other page's work waits too.
    if (keyRecovery) {
      keyRecovery.then((recovered) => {
        const fresh = getStore();
        finishOtherPageWork(fresh);
        if (!recovered) notifyListeners(fresh);
      });
      return;
    }
    finishOtherPageWork(store);
    notifyListeners(store);
  }

  // ===========================================================================
  // Service layer
  // ===========================================================================
  // Every service call is one `http_request` command; replies are judged here, never natively.

  const SYNC_BATCH_SIZE = 400;
  const SYNC_PULL_PAGE_LIMIT = 100;
  const FULL_PULL_AGE_MS = 600000;
  const GOOGLE_POLL_INTERVAL_MS = 1500;
  const GOOGLE_POLL_DEADLINE_MS = 120000;
  const JSON_CONTENT_TYPE = 'application/json';
  const AVATAR_KEYS = ['avatar_url', 'photo_url', 'picture'];

  const SESSION_EXPIRED_MESSAGE = 'Сессия Google истекла. Переподключи аккаунт, локальные заметки сохранены.';
  const INVALID_TOKEN_ERROR = 'invalid_token';
  const INVALID_REFRESH_TOKEN_ERROR = 'invalid_refresh_token';
  const GOOGLE_CONFIG_FAILED = 'Google config failed.';
  const GOOGLE_NOT_CONFIGURED = 'Google sign-in is not configured on server.';
  const GOOGLE_START_FAILED = 'Google sign-in start failed.';
  const GOOGLE_CHECK_FAILED = 'Google sign-in check failed.';
  const GOOGLE_SIGN_IN_FAILED = 'Google sign-in failed.';
  const GOOGLE_TIMEOUT = 'Google sign-in timeout.';
  const EMAIL_CODE_FAILED = 'Не удалось отправить код.';
  const EMAIL_SIGN_IN_FAILED = 'Не удалось войти по почте.';
  const SETTINGS_SYNC_FAILED = 'Settings sync failed.';
  const SYNC_PUSH_FAILED = 'Sync push failed.';
  const SYNC_PULL_FAILED = 'Sync pull failed.';

  // --- Page request layer ---

  let networkFailureCount = 0;
  let serviceView = null;

  function objectOf(value) {
    return isPlainObject(value) ? value : {};
  }

  function wait(ms) {
    return new Promise((resolve) => setTimeout(resolve, ms));
  }

  function headerPairs(headers) {
    const source = objectOf(headers);
    return Object.keys(source).map((name) => ({ name, value: textOf(source[name]) }));
  }

  // The body stays text, so `text()` and `json()` may both be read, any number of times.
  function serviceResponse(reply) {
    const source = objectOf(reply);
    const status = Number.isFinite(numberOf(source.status)) ? numberOf(source.status) : 0;
    const body = textOf(source.body);
    return {
      status,
      ok: status >= 200 && status <= 299,
      text: async () => body,
      json: async () => (body === '' ? {} : JSON.parse(body)),
    };
  }

  async function nativeRequest(url, options) {
    const request = objectOf(options);
    const reply = await invoke('http_request', {
      method: request.method || 'GET',
      url: textOf(url),
      headers: headerPairs(request.headers),
      body: typeof request.body === 'string' ? request.body : null,
    });
    return serviceResponse(reply);
  }

  function jsonRequest(method, record, headers) {
    return {
      method,
      headers: Object.assign({ 'Content-Type': JSON_CONTENT_TYPE }, headers),
      body: typeof record === 'string' ? record : JSON.stringify(record),
    };
  }

  // Service calls need only the address and the session, yet a full read of a large store costs far
  // more than the request itself (a full pull makes up to two hundred). The view is taken again from a
  // full read whenever the stored text or the sealing key has changed, so it is never older than a read.
  // A read or a save knows the text it read or wrote: the next service call needs no full read of it.
  // The session is copied, as the document goes on to the caller and the listeners.
  function keepServiceView(raw, saved) {
    serviceView = holdsUnopenedSession(saved) ? null : {
      raw, key: sealKey, apiBaseUrl: saved.apiBaseUrl, auth: isPlainObject(saved.auth) ? JSON.parse(JSON.stringify(saved.auth)) : null,
    };
  }

  function serviceStore() {
    const raw = readLocalText();
    if (serviceView === null || serviceView.raw !== raw || serviceView.key !== sealKey) {
      const store = getStore();
      const view = { raw, key: sealKey, apiBaseUrl: store.apiBaseUrl, auth: store.auth };
      serviceView = holdsUnopenedSession(store) ? null : view;
      return { apiBaseUrl: view.apiBaseUrl, auth: isPlainObject(view.auth) ? Object.assign({}, view.auth) : null };
    }
    const auth = serviceView.auth;
    return { apiBaseUrl: serviceView.apiBaseUrl, auth: isPlainObject(auth) ? Object.assign({}, auth) : null };
  }

  function apiURL(path) {
    return textOf(serviceStore().apiBaseUrl).replace(/\/+$/, '') + textOf(path);
  }

  function authHeaders(store) {
    const source = objectOf(store === undefined ? serviceStore() : store);
    const token = isPlainObject(source.auth) ? textOf(source.auth.accessToken) : '';
    return token !== '' ? { Authorization: 'Bearer ' + token } : {};
  }

  async function responseError(response, fallback) {
    let reply;
    try {
      reply = await response.json();
    } catch (_) {
      return fallback;
    }
    if (!isPlainObject(reply)) return fallback;
    if (typeof reply.error === 'string' && reply.error !== '') return reply.error;
    if (typeof reply.message === 'string' && reply.message !== '') return reply.message;
    return fallback;
  }

  async function judged(response, fallback) {
    if (!response.ok) throw new Error(await responseError(response, fallback));
    return response;
  }

  // The first failure after a success still answers reachable: one lost probe is not an outage.
  async function checkConnectivity() {
    try {
      const response = await nativeRequest(apiURL('/healthz'));
      if (response.ok) {
        networkFailureCount = 0;
        return true;
      }
    } catch (_) {
      // Counted below like any other failure.
    }
    networkFailureCount += 1;
    return networkFailureCount < 2;
  }

  function syncUISnapshot(store) {
    return JSON.stringify({
      notes: store.notes,
      spaces: store.spaces,
      spaceDeletedAt: store.spaceDeletedAt,
      theme: store.theme,
      aiEnabled: store.aiEnabled,
      storageUsage: store.storageUsage,
    });
  }

  // --- Sign-in and token refresh ---

  let refreshInFlight = null;

  function refreshTokenOf(store) {
    return isPlainObject(store) && isPlainObject(store.auth) ? textOf(store.auth.refreshToken) : '';
  }

  function avatarOf(user) {
    if (!isPlainObject(user)) return '';
    for (const key of AVATAR_KEYS) {
      if (typeof user[key] === 'string' && user[key] !== '') return user[key];
    }
    return '';
  }

  function sessionFrom(tokens, user, refreshFallback) {
    return {
      accessToken: textOf(tokens.access_token),
      refreshToken: textOf(tokens.refresh_token) || refreshFallback,
      expiresAt: tokens.expires_at === undefined ? null : tokens.expires_at,
      user,
      expired: false,
      authError: '',
    };
  }

  async function withAuthRetry(request) {
    const store = serviceStore();
    const response = await request(store);
    if (response.status !== 401 && response.status !== 403) return response;
    return request(await refreshAuth(store));
  }

  function signedInJsonCall(method, path, record) {
    return withAuthRetry((session) => nativeRequest(apiURL(path), jsonRequest(method, record, authHeaders(session))));
  }

  function signedInCall(method, path) {
    return withAuthRetry((session) => nativeRequest(apiURL(path), { method, headers: authHeaders(session) }));
  }

  function refreshAuth(store) {
    if (refreshInFlight) return refreshInFlight;
    const flight = refreshSession(store === undefined ? serviceStore() : store);
    refreshInFlight = flight;
    const forget = () => {
      if (refreshInFlight === flight) refreshInFlight = null;
    };
    flight.then(forget, forget);
    return flight;
  }

  async function refreshSession(store) {
    const sent = refreshTokenOf(store);
    if (sent === '') throw new Error(INVALID_TOKEN_ERROR);
    const response = await nativeRequest(apiURL('/v1/auth/refresh'), jsonRequest('POST', { refresh_token: sent }));
    if (!response.ok) {
      const text = await responseError(response, INVALID_TOKEN_ERROR);
      if (text !== INVALID_REFRESH_TOKEN_ERROR) throw new Error(text);
      const fresh = getStore();
      // Either window may have replaced the session meanwhile; the refused token was then already spent.
      if (refreshTokenOf(fresh) !== sent) return fresh;
      // The event stream retries every half minute: a session already marked so is not written again,
      // which would rewrite the whole store and redraw every view each time.
      if (fresh.auth.expired !== true || fresh.auth.authError !== SESSION_EXPIRED_MESSAGE) {
        fresh.auth = Object.assign({}, fresh.auth, { expired: true, authError: SESSION_EXPIRED_MESSAGE });
        saveStore(fresh);
      }
      throw new Error(SESSION_EXPIRED_MESSAGE);
    }
    const tokens = objectOf(await response.json());
    // A reply without an access token would store a session that is signed out in all but name.
    if (textOf(tokens.access_token) === '') throw new Error(INVALID_TOKEN_ERROR);
    const fresh = getStore();
    // The session this refresh renewed is gone: a sign-out must stay signed out, and a newer sign-in
    // or refresh must not be overwritten with tokens of the session it replaced.
    if (refreshTokenOf(fresh) !== sent) {
      if (hasAccessToken(fresh)) return fresh;
      throw new Error(INVALID_TOKEN_ERROR);
    }
    const user = Object.assign({}, objectOf(tokens.user));
    const storedAvatar = avatarOf(fresh.auth.user);
    if (avatarOf(user) === '' && storedAvatar !== '') {
      for (const key of AVATAR_KEYS) user[key] = storedAvatar;
    }
    fresh.auth = sessionFrom(tokens, user, sent);
    const saved = saveStore(fresh);
    startEventStream(saved);
    return saved;
  }

  function isWebAddress(url) {
    try {
      const protocol = new URL(url).protocol;
      return protocol === 'http:' || protocol === 'https:';
    } catch (_) {
      return false;
    }
  }

  async function openSignInPage(url) {
    try {
      await invoke('open_url', { url });
    } catch (_) {
      // An address the host refused is handed to the web view only when it is a web page: a
      // service reply must not make the page open a local file or run a script address.
      if (!isWebAddress(url)) return;
      try {
        window.open(url, '_blank', 'noopener,noreferrer');
      } catch (_) {
        // The user can still finish on another device; the poll below decides.
      }
    }
  }

  async function completeSignIn(store) {
    const saved = saveStore(store);
    startEventStream(saved);
    await ignoreFailure(syncNow());
    return getStore();
  }

  async function signInWithGoogle() {
    const configResponse = await judged(await nativeRequest(apiURL('/v1/auth/google/config')), GOOGLE_CONFIG_FAILED);
    const config = objectOf(await configResponse.json());
    if (!config.enabled || !config.server_flow) throw new Error(GOOGLE_NOT_CONFIGURED);
    const startResponse = await judged(
      await nativeRequest(apiURL('/v1/auth/google/start'), jsonRequest('POST', '{}')), GOOGLE_START_FAILED);
    const start = objectOf(await startResponse.json());
    await openSignInPage(textOf(start.auth_url));
    const deadline = Date.now() + GOOGLE_POLL_DEADLINE_MS;
    while (Date.now() < deadline) {
      await wait(GOOGLE_POLL_INTERVAL_MS);
      const checkResponse = await judged(
        await nativeRequest(apiURL('/v1/auth/google/session'), jsonRequest('POST', { session_token: textOf(start.session_token) })),
        GOOGLE_CHECK_FAILED);
      const check = objectOf(await checkResponse.json());
      if (check.status === 'pending') continue;
      if (check.status === 'error') throw new Error(textOf(check.error) || GOOGLE_SIGN_IN_FAILED);
      if (textOf(check.access_token) === '') throw new Error(GOOGLE_SIGN_IN_FAILED);
      const store = getStore();
      store.googleClientId = textOf(config.client_id);
      store.auth = sessionFrom(check, objectOf(check.user), '');
      store.authChoiceCompleted = true;
      return completeSignIn(store);
    }
    throw new Error(GOOGLE_TIMEOUT);
  }

  async function requestEmailCode(email) {
    const response = await judged(
      await nativeRequest(apiURL('/v1/auth/email/request-code'), jsonRequest('POST', { email: textOf(email).trim() })),
      EMAIL_CODE_FAILED);
    return response.json();
  }

  async function verifyEmailCode(email, code) {
    const record = { email: textOf(email).trim(), code: textOf(code).trim() };
    const response = await judged(
      await nativeRequest(apiURL('/v1/auth/email/verify'), jsonRequest('POST', record)), EMAIL_SIGN_IN_FAILED);
    const tokens = objectOf(await response.json());
    if (textOf(tokens.access_token) === '') throw new Error(EMAIL_SIGN_IN_FAILED);
    const store = getStore();
    store.auth = sessionFrom(tokens, objectOf(tokens.user), '');
    store.authChoiceCompleted = true;
    return completeSignIn(store);
  }

  async function logout(options) {
    stopEventStream();
    const store = getStore();
    if (isPlainObject(options) && options.clearLocalData === true) {
      const next = createInitialStore();
      next.theme = store.theme;
      next.quickShortcut = store.quickShortcut;
      next.security = store.security;
      next.notes = [];
      next.selectedNoteId = null;
      const saved = saveStore(next);
      for (const note of store.notes) {
        for (const id of note.imageIds) {
          await ignoreFailure(invoke('delete_local_blob', { kind: 'image-full', id }));
          await ignoreFailure(invoke('delete_local_blob', { kind: 'image-thumb', id }));
        }
      }
      return saved;
    }
    store.auth = null;
    store.syncCursor = '';
    return saveStore(store);
  }

  // --- Note sync ---

  let syncInFlight = null;
  let syncQueued = false;
  let syncQueuedForceFullPull = false;
  let syncTimer = null;

  function revisionOf(note) {
    const revision = numberOf(isPlainObject(note) ? note.serverRevision : 0);
    return Number.isFinite(revision) ? revision : 0;
  }

  // Pulled records are JSON from the service: "__proto__" must stay an ordinary key, never a prototype.
  function overlay(target, source) {
    for (const key of Object.keys(source)) {
      if (key !== '__proto__') target[key] = source[key];
    }
    return target;
  }

  function scheduleSync(delay) {
    if (!hasAccessToken(serviceStore())) return;
    if (syncTimer !== null) clearTimeout(syncTimer);
    syncTimer = setTimeout(() => {
      syncTimer = null;
      ignoreFailure(syncNow());
    }, delay === undefined ? SYNC_DEFAULT_DELAY_MS : delay);
  }

  function syncNow(options) {
    const forceFullPull = isPlainObject(options) && options.forceFullPull === true;
    if (syncTimer !== null) {
      clearTimeout(syncTimer);
      syncTimer = null;
    }
    if (syncInFlight) {
      syncQueued = true;
      if (forceFullPull) syncQueuedForceFullPull = true;
      return syncInFlight;
    }
    const run = runSync(forceFullPull);
    syncInFlight = run;
    const finish = () => {
      syncInFlight = null;
      if (!syncQueued) return;
      const rerunFullPull = syncQueuedForceFullPull;
      syncQueued = false;
      syncQueuedForceFullPull = false;
      ignoreFailure(syncNow({ forceFullPull: rerunFullPull }));
    };
    run.then(finish, finish);
    return run;
  }

  function notesPendingForSync(store) {
    const pending = normalizePendingNoteIds(store.notePendingSync);
    return store.notes.filter((note) => hasOwn(pending, note.id) || !(revisionOf(note) > 0));
  }

  function wireNote(note) {
    const serverRevision = revisionOf(note);
    const base = numberOf(note.baseRevision);
    return {
      id: note.id,
      title: note.title,
      body: note.body,
      tags: note.tags,
      spaceId: note.spaceId,
      important: note.important,
      pinned: note.pinned,
      imageIds: note.imageIds,
      archived: note.archived === true,
      createdAt: note.createdAt,
      updatedAt: note.updatedAt,
      deletedAt: note.deletedAt || null,
      serverRevision,
      baseRevision: Number.isFinite(base) && base !== 0 ? base : serverRevision,
      tasks: note.tasks,
      suggestions: note.suggestions,
    };
  }

  function syncPayloadForNotes(notes) {
    return notes.map(wireNote);
  }

  async function pushNotesInBatches(records) {
    for (let start = 0; start < records.length; start += SYNC_BATCH_SIZE) {
      const body = JSON.stringify({ notes: records.slice(start, start + SYNC_BATCH_SIZE) });
      await judged(await signedInJsonCall('POST', '/v1/sync/push', body), SYNC_PUSH_FAILED);
    }
  }

  async function pullRemoteNotes(cursor) {
    const changes = [];
    let current = textOf(cursor);
    let last = current;
    for (let request = 0; request < SYNC_PULL_PAGE_LIMIT; request += 1) {
      const query = current !== '' ? '?' + new URLSearchParams({ cursor: current }).toString() : '';
      const response = await judged(await signedInCall('GET', '/v1/sync/pull' + query), SYNC_PULL_FAILED);
      const reply = objectOf(await response.json());
      if (Array.isArray(reply.changes)) {
        for (const change of reply.changes) changes.push(change);
      }
      const next = textOf(reply.next_cursor);
      if (next !== '') last = next;
      if (reply.has_more !== true || last === '' || last === current) break;
      current = last;
    }
    return { changes, cursor: last };
  }

  function noteFreshnessCompare(left, right) {
    const leftRevision = revisionOf(left);
    const rightRevision = revisionOf(right);
    if (leftRevision !== rightRevision) return leftRevision > rightRevision ? 1 : -1;
    const leftTime = timeValue(isPlainObject(left) ? left.updatedAt : null);
    const rightTime = timeValue(isPlainObject(right) ? right.updatedAt : null);
    if (leftTime !== rightTime) return leftTime > rightTime ? 1 : -1;
    return 0;
  }

  function noteIsAtLeastAsFresh(left, right) {
    return noteFreshnessCompare(left, right) >= 0;
  }

  function remoteDeletionWins(incoming, existing) {
    return isPlainObject(incoming) && Boolean(incoming.deletedAt) &&
      isPlainObject(existing) && !existing.deletedAt && noteIsAtLeastAsFresh(incoming, existing);
  }

  // A key missing from a pulled record keeps the local value, except `deletedAt`: missing is not deleted.
  function incomingNote(existing, change) {
    const fields = overlay(overlay({}, objectOf(existing)), change);
    fields.deletedAt = hasOwn(change, 'deletedAt') ? change.deletedAt : null;
    const note = normalizeNote(fields);
    note.baseRevision = note.serverRevision;
    return note;
  }

  function mergeRemoteNotes(localNotes, changes, retentionDays) {
    const index = new Map();
    for (const note of localNotes) index.set(note.id, note);
    for (const change of Array.isArray(changes) ? changes : []) {
      if (!isPlainObject(change) || textOf(change.id) === '') continue;
      const id = textOf(change.id);
      const existing = index.get(id);
      // A bare deletion record (no text of its own) of a note this client never had would only
      // show up as a blank note in the archive, for instance after a permanent deletion here.
      if (!existing && change.deletedAt && !hasOwn(change, 'body') && !hasOwn(change, 'title')) continue;
      const incoming = incomingNote(existing, change);
      if (isExpiredDeletedNote(incoming, retentionDays)) {
        index.delete(id);
        continue;
      }
      if (!existing || remoteDeletionWins(incoming, existing) ||
        (!remoteDeletionWins(existing, incoming) && noteIsAtLeastAsFresh(incoming, existing))) {
        index.set(id, incoming);
      }
    }
    return [...index.values()];
  }

  function shouldPullFromStart(store) {
    if (!store.lastFullPullAt) return true;
    if (textOf(store.syncCursor) === '') return true;
    const lastSync = timeValue(store.lastSyncAt);
    if (lastSync === 0) return true;
    return Date.now() - lastSync > FULL_PULL_AGE_MS;
  }

  // The parsed usage of a 2xx reply, null for any other reply.
  async function storageUsageReply() {
    const response = await signedInCall('GET', '/v1/storage');
    return response.ok ? { value: await response.json() } : null;
  }

  async function refreshStorageUsage(store) {
    const source = store === undefined ? getStore() : store;
    if (!hasAccessToken(source)) return source;
    const usage = await storageUsageReply();
    if (!usage) return source;
    const fresh = getStore();
    fresh.storageUsage = usage.value;
    return saveStore(fresh);
  }

  function wireText(note) {
    return JSON.stringify(wireNote(note));
  }

  function contentText(note) {
    const record = wireNote(note);
    delete record.serverRevision;
    delete record.baseRevision;
    return JSON.stringify(record);
  }

  // Pushed notes whose mark may go: those still exactly as they were sent. A note edited while its
  // push was in flight keeps its mark, so the edit is sent by the next run.
  function pushedNotesUnchanged(store, sent) {
    const current = new Map(store.notes.map((note) => [note.id, note]));
    const ids = [];
    for (const [id, record] of sent) {
      const note = current.get(id);
      if (!note || wireText(note) === record.text) ids.push(id);
    }
    return ids;
  }

  // The service's revision of this run's own push of a note, when a pulled change is that push
  // coming back: same change time and same content as the record sent.
  function ownPushRevisions(localNotes, changes, sent) {
    const local = new Map(localNotes.map((note) => [note.id, note]));
    const revisions = new Map();
    for (const change of changes) {
      if (!isPlainObject(change)) continue;
      const id = textOf(change.id);
      const record = sent.get(id);
      if (!record) continue;
      const incoming = incomingNote(local.get(id), change);
      const sentNote = record.note;
      if (timeValue(incoming.updatedAt) !== timeValue(sentNote.updatedAt) || incoming.title !== sentNote.title ||
        incoming.body !== sentNote.body || incoming.spaceId !== sentNote.spaceId ||
        incoming.archived !== sentNote.archived || Boolean(incoming.deletedAt) !== Boolean(sentNote.deletedAt)) {
        continue;
      }
      revisions.set(id, Math.max(revisions.get(id) || 0, incoming.serverRevision));
    }
    return revisions;
  }

  // What a run last read or saved of each note. A note whose content differs from it at the final
  // merge was edited while the run waited. Change times cannot tell: those of pulled notes come from
  // other devices' clocks, and one running ahead would make a pulled note look edited for good.
  function rememberRunNotes(run, notes) {
    for (const note of notes) run.seen.set(note.id, contentText(note));
  }

  function editedDuringRun(run, note) {
    const seen = run.seen.get(note.id);
    return seen !== undefined && seen !== contentText(note);
  }

  // Merges pulled changes into a fresh read of the store without losing local work: a note with an
  // unpushed change is never replaced (the next run pushes it, based on the service's revision of this
  // run's own push of it when the pull brought that back), and in the final merge a note edited during
  // the run keeps its local copy unless the pulled copy is a deletion at least as fresh.
  function mergeIntoStore(store, changes, run, finalMerge) {
    const local = store.notes;
    const merged = mergeRemoteNotes(local, changes, archiveRetentionDays());
    const pending = normalizePendingNoteIds(store.notePendingSync);
    const mergedById = new Map(merged.map((note) => [note.id, note]));
    const ownRevisions = ownPushRevisions(local, changes, run.sent);
    const kept = new Map();
    for (const note of local) {
      const unpushed = hasOwn(pending, note.id);
      const edited = finalMerge && editedDuringRun(run, note);
      if (!unpushed && !edited) continue;
      const copy = mergedById.get(note.id);
      if (copy === note || (copy && contentText(copy) === contentText(note))) continue;
      if (unpushed) {
        const revision = ownRevisions.get(note.id) || 0;
        kept.set(note.id, revision > revisionOf(note)
          ? Object.assign({}, note, { serverRevision: revision, baseRevision: revision })
          : note);
      } else if (!(copy && remoteDeletionWins(copy, note))) {
        kept.set(note.id, note);
      }
    }
    if (kept.size === 0) return merged;
    const result = merged.map((note) => kept.get(note.id) || note);
    for (const note of local) {
      if (kept.has(note.id) && !mergedById.has(note.id)) result.push(kept.get(note.id));
    }
    return result;
  }

  async function runSync(forceFullPull) {
    let store = getStore();
    if (!hasAccessToken(store)) return store;
    const snapshot = syncUISnapshot(store);
    const previousCursor = textOf(store.syncCursor);
    const fromStart = forceFullPull || shouldPullFromStart(store);
    const run = { sent: new Map(), seen: new Map() };
    rememberRunNotes(run, store.notes);

    const settings = await settingsStep();
    store = getStore();
    if (!hasAccessToken(store)) return store;
    store = saveStore(withSettingsOutcome(store, settings.store, settings.basis), { notify: false });
    rememberRunNotes(run, store.notes);

    const pending = notesPendingForSync(store);
    if (pending.length > 0) {
      const records = syncPayloadForNotes(pending);
      await pushNotesInBatches(records);
      records.forEach((record, index) => run.sent.set(record.id, { text: JSON.stringify(record), note: pending[index] }));
      store = getStore();
      if (!hasAccessToken(store)) return store;
      clearNotePending(store, pushedNotesUnchanged(store, run.sent));
      store = saveStore(store, { notify: false });
      rememberRunNotes(run, store.notes);
    }

    if (fromStart) {
      const full = await pullRemoteNotes('');
      store = getStore();
      if (!hasAccessToken(store)) return store;
      store.notes = mergeIntoStore(store, full.changes, run, false);
      store.syncCursor = full.cursor || textOf(store.syncCursor) || '';
      store.lastFullPullAt = nowISO();
      store = saveStore(store, { notify: false });
      rememberRunNotes(run, store.notes);
    }

    const pulled = await pullRemoteNotes(textOf(store.syncCursor) || previousCursor);
    // The usage figure is a side show: no failure of it, an unreadable reply included, may cost the
    // run the changes it has pulled.
    const usage = await storageUsageReply().catch(() => null);

    store = getStore();
    if (!hasAccessToken(store)) return store;
    store.notes = mergeIntoStore(store, pulled.changes, run, true);
    store.syncCursor = pulled.cursor || textOf(store.syncCursor) || '';
    if (fromStart) store.lastFullPullAt = nowISO();
    if (usage) store.storageUsage = usage.value;
    store.lastSyncAt = nowISO();
    networkFailureCount = 0;
    const saved = saveStore(store, { notify: false });
    if (syncUISnapshot(saved) !== snapshot || saved.syncCursor !== previousCursor) notifyListeners(saved);
    return saved;
  }

  // --- Settings sync ---

  const SETTINGS_STEP_FIELDS = [
    'spaces', 'spaceDeletedAt', 'aiEnabled', 'theme', 'settingsDirty', 'settingsPending', 'settingsUpdatedAt',
    'remoteSettingsUpdatedAt',
  ];

  function mergeSpaceDeletedAt(first, second) {
    const result = normalizeSpaceDeletedAt(first);
    const other = normalizeSpaceDeletedAt(second);
    for (const id of Object.keys(other)) {
      if (!hasOwn(result, id) || timeValue(other[id]) > timeValue(result[id])) setEntry(result, id, other[id]);
    }
    return result;
  }

  function filterDeletedSpaces(spaces, tombstones) {
    const deleted = objectOf(tombstones);
    return sanitizeSpaces(spaces).filter((space) => space.id === UNCATEGORIZED_SPACE_ID || !hasOwn(deleted, space.id));
  }

  function mergeSpacesForPush(localSpaces, remoteSpaces, tombstones) {
    const kept = filterDeletedSpaces(localSpaces, tombstones);
    const localIds = new Set(sanitizeSpaces(localSpaces).map((space) => space.id));
    const added = filterDeletedSpaces(remoteSpaces, tombstones).filter((space) => !localIds.has(space.id));
    return sanitizeSpaces(kept.concat(added));
  }

  function remoteSpacesFromSettings(reply) {
    const settings = objectOf(objectOf(reply).settings);
    if (!Array.isArray(settings.spaces)) return null;
    return filterDeletedSpaces(settings.spaces, normalizeSpaceDeletedAt(settings.spaceDeletedAt));
  }

  function spacesEqual(first, second) {
    const reduce = (spaces) => JSON.stringify(sanitizeSpaces(spaces).map((space) => ({
      id: space.id, name: space.name, accent: space.accent, icon: space.icon, parentId: space.parentId || '',
    })));
    return reduce(first) === reduce(second);
  }

  function mergePendingSpacesWithRemote(store, reply) {
    const pending = normalizeSettingsPending(store.settingsPending);
    if (!pending.spaces && !pending.spaceDeletedAt) return store;
    const settings = objectOf(objectOf(reply).settings);
    store.spaceDeletedAt = mergeSpaceDeletedAt(store.spaceDeletedAt, settings.spaceDeletedAt);
    store.spaces = Array.isArray(settings.spaces)
      ? mergeSpacesForPush(store.spaces, settings.spaces, store.spaceDeletedAt)
      : filterDeletedSpaces(store.spaces, store.spaceDeletedAt);
    store.settingsPending = Object.assign(pending, { spaces: true, spaceDeletedAt: true });
    return store;
  }

  function settingsPayload(store) {
    const pending = normalizeSettingsPending(store.settingsPending);
    const tombstones = normalizeSpaceDeletedAt(store.spaceDeletedAt);
    const payload = {};
    if (pending.spaces) {
      payload.spaces = filterDeletedSpaces(Array.isArray(store.spaces) ? store.spaces : DEFAULT_SPACES, tombstones);
      payload.spaceDeletedAt = tombstones;
    }
    if (pending.spaceDeletedAt) payload.spaceDeletedAt = tombstones;
    if (pending.aiEnabled) payload.aiEnabled = store.aiEnabled === true;
    if (pending.desktopTheme) payload.desktopTheme = store.theme === 'light' ? 'light' : 'dark';
    return payload;
  }

  function applyRemoteSettings(store, reply) {
    const source = objectOf(reply);
    const settings = objectOf(source.settings);
    store.spaceDeletedAt = mergeSpaceDeletedAt(store.spaceDeletedAt, settings.spaceDeletedAt);
    if (Array.isArray(settings.spaces)) {
      store.spaces = filterDeletedSpaces(settings.spaces, store.spaceDeletedAt);
    } else if (Object.keys(store.spaceDeletedAt).length > 0) {
      store.spaces = filterDeletedSpaces(store.spaces, store.spaceDeletedAt);
    }
    if (typeof settings.aiEnabled === 'boolean') store.aiEnabled = settings.aiEnabled;
    if (settings.desktopTheme === 'light' || settings.desktopTheme === 'dark') store.theme = settings.desktopTheme;
    const updatedAt = textOf(source.updated_at);
    if (updatedAt !== '') {
      store.remoteSettingsUpdatedAt = updatedAt;
      store.settingsUpdatedAt = updatedAt;
    }
    store.settingsDirty = false;
    store.settingsPending = {};
    return store;
  }

  async function pushPendingSettings(store) {
    const body = JSON.stringify({ settings: settingsPayload(store) });
    const response = await judged(await signedInJsonCall('PUT', '/v1/settings', body), SETTINGS_SYNC_FAILED);
    const reply = objectOf(await response.json());
    const time = textOf(reply.updated_at) || nowISO();
    applyRemoteSettings(store, reply);
    store.remoteSettingsUpdatedAt = time;
    store.settingsUpdatedAt = time;
    store.settingsDirty = false;
    store.settingsPending = {};
    return store;
  }

  // The parts of the settings a user changes, with their marks, to tell a change saved meanwhile.
  function settingsParts(store) {
    const pending = normalizeSettingsPending(store.settingsPending);
    return {
      categories: {
        value: JSON.stringify([sanitizeSpaces(store.spaces), normalizeSpaceDeletedAt(store.spaceDeletedAt)]),
        marked: pending.spaces || pending.spaceDeletedAt,
      },
      aiEnabled: { value: store.aiEnabled === true, marked: pending.aiEnabled },
      theme: { value: store.theme, marked: pending.desktopTheme },
    };
  }

  // The settings step with the parts as it read them once the service had answered. It works on a
  // read taken after the reply, never on the run's earlier copy.
  async function settingsStep() {
    const response = await judged(await signedInCall('GET', '/v1/settings'), SETTINGS_SYNC_FAILED);
    const reply = objectOf(await response.json());
    const remoteTime = timeValue(reply.updated_at);
    let store = getStore();
    const basis = settingsParts(store);
    if (store.settingsDirty && hasPendingSettings(store)) {
      mergePendingSpacesWithRemote(store, reply);
      store = await pushPendingSettings(store);
      return { store, basis };
    }
    if (store.settingsDirty) {
      store.settingsDirty = false;
      store.settingsPending = {};
    }
    if (remoteTime > 0) {
      const remoteSpaces = remoteSpacesFromSettings(reply);
      // With nothing pending, the local list is the one the service last gave or accepted. A category
      // of it that the service's list now lacks with no tombstone on either side was not deleted: a
      // concurrent push from another device replaced the list without it. It is kept and pushed back.
      const lastKnown = textOf(store.remoteSettingsUpdatedAt) !== '' ? store.spaces : null;
      applyRemoteSettings(store, reply);
      if (lastKnown && remoteSpaces) store.spaces = mergeSpacesForPush(store.spaces, lastKnown, store.spaceDeletedAt);
      if (remoteSpaces && !spacesEqual(store.spaces, remoteSpaces)) {
        store.settingsDirty = true;
        store.settingsPending = { spaces: true, spaceDeletedAt: true };
        store = await pushPendingSettings(store);
      }
    }
    return { store, basis };
  }

  // Writes the step's settings into a fresh read. A part that the user changed while the step waited
  // for the service keeps the local value and its mark, so the next run pushes it; tombstones of both
  // sides are kept whatever happened.
  function withSettingsOutcome(fresh, outcome, basis) {
    const now = settingsParts(fresh);
    const changed = (part) => now[part].value !== basis[part].value || (now[part].marked && !basis[part].marked);
    const local = { categories: changed('categories'), aiEnabled: changed('aiEnabled'), theme: changed('theme') };
    const mine = { spaces: fresh.spaces, spaceDeletedAt: fresh.spaceDeletedAt, aiEnabled: fresh.aiEnabled, theme: fresh.theme,
      settingsUpdatedAt: fresh.settingsUpdatedAt };
    for (const key of SETTINGS_STEP_FIELDS) fresh[key] = outcome[key];
    if (!local.categories && !local.aiEnabled && !local.theme) return fresh;
    const pending = normalizeSettingsPending(outcome.settingsPending);
    fresh.spaceDeletedAt = mergeSpaceDeletedAt(outcome.spaceDeletedAt, mine.spaceDeletedAt);
    fresh.spaces = filterDeletedSpaces(local.categories ? mine.spaces : outcome.spaces, fresh.spaceDeletedAt);
    if (local.categories) Object.assign(pending, { spaces: true, spaceDeletedAt: true });
    if (local.aiEnabled) {
      fresh.aiEnabled = mine.aiEnabled;
      pending.aiEnabled = true;
    }
    if (local.theme) {
      fresh.theme = mine.theme;
      pending.desktopTheme = true;
    }
    fresh.settingsPending = pending;
    fresh.settingsDirty = true;
    fresh.settingsUpdatedAt = mine.settingsUpdatedAt;
    return fresh;
  }

  // --- Realtime connection ---
  // One loop per page holds the service's event stream open through `stream_events` and turns its
  // "sync" notices into syncs. Both pages receive every stream's events; the run identifier tells a
  // page which of them belong to its own current connection.

  const SYNC_STATE_EVENT = 'korvanel-sync-state';
  const SYNC_NOTICE_EVENT = 'korvanel-sync-event';
  const EVENT_STREAM_MIN_BACKOFF_MS = 1000;
  const EVENT_STREAM_MAX_BACKOFF_MS = 30000;
  const EVENT_NOTICE_WAIT_MS = 300;
  const SYNC_DELAY_REALTIME_MS = 300;
  const STREAM_AUTH_FAILURES = ['event_stream_http_401', 'event_stream_http_403'];

  let eventStreamRun = 0;
  let eventStreamConnecting = false;
  let eventStreamConnected = false;
  let eventStreamBackoff = EVENT_STREAM_MIN_BACKOFF_MS;
  let eventSyncTimer = null;
  let eventListenersReady = false;
  // Names whose handler is registered or being registered, so that a retry after a failed
  // registration adds only the missing one.
  const eventListenerNames = new Set();
  // The counter alone repeats across pages and across every new load of the quick page.
  let eventStreamPageId = '';

  function currentEventRunId() {
    if (eventStreamPageId === '') eventStreamPageId = uuid();
    return eventStreamPageId + ':' + eventStreamRun;
  }

  function accessTokenOf(store) {
    return hasAccessToken(store) ? textOf(store.auth.accessToken) : '';
  }

  function failureText(error) {
    if (error && typeof error.message === 'string') return error.message;
    return textOf(error);
  }

  function eventPayload(event) {
    return isPlainObject(event) && isPlainObject(event.payload) ? event.payload : {};
  }

  function eventRunId(payload) {
    if (hasOwn(payload, 'run_id')) return textOf(payload.run_id);
    if (hasOwn(payload, 'runId')) return textOf(payload.runId);
    return '';
  }

  function onSyncStateEvent(event) {
    const payload = eventPayload(event);
    if (eventRunId(payload) !== currentEventRunId()) return;
    eventStreamConnected = payload.connected === true;
    if (eventStreamConnected) eventStreamBackoff = EVENT_STREAM_MIN_BACKOFF_MS;
  }

  function onSyncNoticeEvent(event) {
    const payload = eventPayload(event);
    if (eventRunId(payload) !== currentEventRunId() || payload.event !== 'sync') return;
    if (eventSyncTimer !== null) clearTimeout(eventSyncTimer);
    eventSyncTimer = setTimeout(() => {
      eventSyncTimer = null;
      scheduleSync(SYNC_DELAY_REALTIME_MS);
    }, EVENT_NOTICE_WAIT_MS);
  }

  function listenForEvent(shell, name, handler) {
    try {
      return Promise.resolve(shell.listen(name, handler));
    } catch (error) {
      return Promise.reject(error);
    }
  }

  function ensureEventListeners() {
    const shell = window.__KORVANEL_SHELL__;
    if (eventListenersReady || !shell || typeof shell.listen !== 'function') return;
    eventListenersReady = true;
    const handlers = [[SYNC_STATE_EVENT, onSyncStateEvent], [SYNC_NOTICE_EVENT, onSyncNoticeEvent]];
    for (const [name, handler] of handlers) {
      if (eventListenerNames.has(name)) continue;
      eventListenerNames.add(name);
      listenForEvent(shell, name, handler).catch(() => {
        eventListenerNames.delete(name);
        eventListenersReady = false;
      });
    }
  }

  function startEventStream(store) {
    ensureEventListeners();
    const source = store === undefined ? serviceStore() : store;
    if (!hasAccessToken(source) || eventStreamConnecting) return;
    eventStreamRun += 1;
    const runId = currentEventRunId();
    eventStreamConnecting = true;
    eventStreamConnected = false;
    eventStreamBackoff = EVENT_STREAM_MIN_BACKOFF_MS;
    connectEventStream(runId);
  }

  function stopEventStream() {
    eventStreamRun += 1;
    eventStreamConnected = false;
    eventStreamConnecting = false;
    if (eventSyncTimer !== null) {
      clearTimeout(eventSyncTimer);
      eventSyncTimer = null;
    }
  }

  function isRealtimeConnected() {
    return eventStreamConnected;
  }

  // Never rejects: every end of a connection, normal or failed, leads to a pause and a new attempt.
  async function connectEventStream(runId) {
    while (runId === currentEventRunId()) {
      const token = accessTokenOf(serviceStore());
      if (token === '') {
        stopEventStream();
        return;
      }
      eventStreamConnecting = true;
      let failure = null;
      try {
        await invoke('stream_events', { url: apiURL('/v1/events'), token, runId });
      } catch (error) {
        failure = failureText(error);
      }
      // A loop that outlived its run must not take the flag from the connection that replaced it.
      if (runId === currentEventRunId()) eventStreamConnected = false;
      if (failure !== null && STREAM_AUTH_FAILURES.some((text) => failure.includes(text))) {
        await ignoreFailure(refreshAuth(serviceStore()));
      }
      if (runId !== currentEventRunId()) return;
      await wait(eventStreamBackoff);
      if (runId !== currentEventRunId()) return;
      eventStreamBackoff = Math.min(eventStreamBackoff * 2, EVENT_STREAM_MAX_BACKOFF_MS);
    }
  }

  // --- Generated features and versions ---
  // Service features that act on single notes outside the sync. Search and formatting need the switch
  // and a sign-in; a generated title needs a sign-in only.

  const SYNC_DELAY_GENERATED_TITLE_MS = 250;
  const SYNC_DELAY_RESTORED_VERSION_MS = 350;
  const AI_SEARCH_UNAVAILABLE = 'Enable AI and sign in with Google.';
  const AI_SEARCH_FAILED = 'AI search failed.';
  const FORMAT_UNAVAILABLE = 'Включи ИИ и войди через Google.';
  const FORMAT_TEXT_MISSING = 'Нет текста для форматирования.';
  const FORMAT_FAILED = 'Не удалось отформатировать заметку.';
  const VERSIONS_FAILED = 'Не удалось загрузить историю версий.';
  const NOTE_DELETE_FAILED = 'Note delete failed.';
  const LINK_URL_EMPTY = 'Link URL is empty.';

  function generatedFeaturesAllowed(store) {
    return store.aiEnabled === true && hasAccessToken(store);
  }

  // Notes whose title this page is asking for: one request per note at a time.
  const titleRequestsInFlight = new Set();

  // Runs beside the editor and never fails: a title typed while the request ran wins, and a failed
  // attempt leaves the placeholder, which the next edit of the note tries again.
  async function generateMissingTitle(noteId) {
    const id = textOf(noteId);
    if (titleRequestsInFlight.has(id)) return;
    titleRequestsInFlight.add(id);
    try {
      const store = getStore();
      const note = store.notes.find((item) => item.id === id);
      if (!note || note.title !== AI_TITLE_PENDING || !canGenerateAiTitle(store, '', note.body)) return;
      const response = await signedInJsonCall('POST', '/v1/ai/title', { body: bodyPreviewText(note.body) });
      if (!response.ok) return;
      const title = textOf(objectOf(await response.json()).title).trim();
      if (title === '' || title === AI_TITLE_PENDING) return;
      const fresh = getStore();
      const time = nowISO();
      let changed = false;
      fresh.notes = fresh.notes.map((item) => {
        if (item.id !== id || item.title !== AI_TITLE_PENDING) return item;
        changed = true;
        return applyNoteChange(fresh, normalizeNote(Object.assign({}, item, { title })), time);
      });
      if (!changed) return;
      saveStore(fresh);
      scheduleSync(SYNC_DELAY_GENERATED_TITLE_MS);
    } catch (_) {
      // The placeholder stays; nothing is shown for a title that did not arrive.
    } finally {
      titleRequestsInFlight.delete(id);
    }
  }

  async function aiSearch(request) {
    if (!generatedFeaturesAllowed(getStore())) throw new Error(AI_SEARCH_UNAVAILABLE);
    const body = JSON.stringify(request === undefined ? null : request);
    const response = await judged(await signedInJsonCall('POST', '/v1/ai/search', body), AI_SEARCH_FAILED);
    return response.json();
  }

  async function formatNoteText(request) {
    if (!generatedFeaturesAllowed(getStore())) throw new Error(FORMAT_UNAVAILABLE);
    const text = textOf(objectOf(request).text).trim();
    if (text === '') throw new Error(FORMAT_TEXT_MISSING);
    const response = await judged(await signedInJsonCall('POST', '/v1/voice/format', { text }), FORMAT_FAILED);
    return response.json();
  }

  async function getNoteVersions(noteId) {
    const id = textOf(noteId).trim();
    if (id === '') return { enabled: true, history_days: 0, versions: [] };
    if (!hasAccessToken(serviceStore())) return { enabled: false, history_days: 0, versions: [] };
    const path = '/v1/notes/' + encodeURIComponent(id) + '/versions';
    const response = await judged(await signedInCall('GET', path), VERSIONS_FAILED);
    return response.json();
  }

  // A local edit like any other: the service learns of the restore through the next push.
  function restoreNoteVersion(noteId, snapshot) {
    const store = getStore();
    const id = textOf(noteId).trim();
    if (id === '') return store;
    const source = objectOf(snapshot);
    const patch = {};
    if (typeof source.title === 'string') patch.title = source.title;
    if (typeof source.body === 'string') {
      patch.body = source.body;
      patch.imageIds = imageIdsFromBody(source.body);
    }
    if (Array.isArray(source.tags)) patch.tags = source.tags;
    if (Array.isArray(source.tasks)) patch.tasks = source.tasks;
    const time = nowISO();
    store.notes = store.notes.map((note) => {
      if (note.id !== id) return note;
      return applyNoteChange(store, normalizeNote(Object.assign({}, note, patch)), time);
    });
    const saved = saveStore(store);
    scheduleSync(SYNC_DELAY_RESTORED_VERSION_MS);
    return saved;
  }

  // A note the service no longer knows (deleted from another device) counts as deleted.
  async function deleteRemoteNote(noteId) {
    if (!hasAccessToken(serviceStore())) return;
    const response = await signedInCall('DELETE', '/v1/notes/' + encodeURIComponent(textOf(noteId)));
    if (response.ok || response.status === 404) return;
    throw new Error(await responseError(response, NOTE_DELETE_FAILED));
  }

  function removeNotesLocally(store, ids) {
    const removed = new Set(ids);
    const selectedRemoved = removed.has(store.selectedNoteId);
    store.notes = store.notes.filter((note) => !removed.has(note.id));
    clearNotePending(store, ids);
    if (selectedRemoved) store.selectedNoteId = firstLiveNoteId(store);
    return store;
  }

  async function deleteNotePermanent(noteId) {
    const id = textOf(noteId);
    await deleteRemoteNote(id);
    return saveStore(removeNotesLocally(getStore(), [id]));
  }

  // Stops at the first refused deletion before anything is removed here; the notes the service has
  // deleted already answer 404 at the next attempt.
  async function clearArchive() {
    const ids = getStore().notes.filter((note) => !isLiveNote(note)).map((note) => note.id);
    for (const id of ids) await deleteRemoteNote(id);
    return saveStore(removeNotesLocally(getStore(), ids));
  }

  async function openExternalLink(address) {
    const url = textOf(address).trim();
    if (url === '') throw new Error(LINK_URL_EMPTY);
    await invoke('open_url', { url });
  }

  // --- Attachments ---
  // Images and files move between the editor, the blob cache and the service. Every display asks the
  // cache first, and every transfer caches its bytes, so a blob crosses the network once per device.

  const IMAGE_BYTES_MISSING = 'Не удалось прочитать файл изображения.';
  const FILE_BYTES_MISSING = 'Не удалось прочитать файл.';
  const IMAGE_UPLOAD_FAILED = 'Image upload failed.';
  const IMAGE_ID_MISSING = 'Сервер не вернул ID изображения: ';
  const FILE_ID_MISSING = 'Сервер не вернул ID файла: ';
  const EMPTY_REPLY_TEXT = 'пустой ответ';
  const REPLY_EXCERPT_LENGTH = 180;
  const FILE_UPLOAD_FAILED = 'Не удалось загрузить файл.';
  const IMAGE_SIGN_IN_REQUIRED = 'Google sign-in required for image loading.';
  const IMAGE_LOADING_FAILED = 'Image loading failed.';
  const FILE_NOT_FOUND = 'Файл не найден.';
  const FILE_NOT_FOUND_LOCALLY = 'Файл не найден локально.';
  const DEFAULT_MEDIA_TYPE = 'application/octet-stream';
  const DEFAULT_IMAGE_NAME = 'image';
  const DEFAULT_FILE_NAME = 'Файл';

  function isByte(value) {
    return Number.isInteger(value) && value >= 0 && value <= 255;
  }

  // The commands take bytes as a list of numbers. A list holding anything but bytes is refused as
  // unreadable rather than sent altered. Gives null when there are no bytes.
  function byteList(value) {
    let list = null;
    if (ArrayBuffer.isView(value)) {
      list = Array.from(new Uint8Array(value.buffer, value.byteOffset, value.byteLength));
    } else if (Object.prototype.toString.call(value) === '[object ArrayBuffer]') {
      list = Array.from(new Uint8Array(value));
    } else if (Array.isArray(value) && value.every(isByte)) {
      list = value.slice();
    }
    return list !== null && list.length > 0 ? list : null;
  }

  function mediaTypeOf(value) {
    return typeof value === 'string' && value !== '' ? value : DEFAULT_MEDIA_TYPE;
  }

  function replyMediaType(reply) {
    const source = objectOf(reply);
    if (typeof source.content_type === 'string' && source.content_type !== '') return source.content_type;
    return mediaTypeOf(source.contentType);
  }

  function replyStatus(reply) {
    const status = numberOf(objectOf(reply).status);
    return Number.isFinite(status) ? status : 0;
  }

  function isSuccessStatus(status) {
    return status >= 200 && status <= 299;
  }

  // The upload and fetch commands carry the token themselves, so their one retry after a refresh is
  // made here, with the token of the store that the refresh gives.
  async function withCommandAuthRetry(store, command) {
    const reply = await command(store);
    const status = replyStatus(reply);
    if (status !== 401 && status !== 403) return reply;
    return command(await refreshAuth(store));
  }

  function cachedBlob(reply) {
    return isPlainObject(reply) && Array.isArray(reply.bytes) ? reply : null;
  }

  async function readCachedBlob(kind, id) {
    try {
      return cachedBlob(await invoke('read_local_blob', { kind, id }));
    } catch (_) {
      return null;
    }
  }

  function saveBlob(kind, id, contentType, bytes) {
    return invoke('save_local_blob', { kind, id, contentType, bytes });
  }

  // A 2xx upload reply without an identifier leaves the blob without an address in the note.
  async function uploadReplyWithId(response, missingText) {
    const reply = await response.json();
    if (isPlainObject(reply) && typeof reply.id === 'string' && reply.id !== '') return reply;
    const body = await response.text();
    throw new Error(missingText + (body === '' ? EMPTY_REPLY_TEXT : body.slice(0, REPLY_EXCERPT_LENGTH)));
  }

  function uploadImageSignedIn(store, input) {
    return withCommandAuthRetry(store, (session) => invoke('upload_image', {
      url: apiURL('/v1/images'),
      token: accessTokenOf(session),
      name: input.name,
      bytes: input.bytes,
      id: input.id === '' ? null : input.id,
    }));
  }

  // `local` tells the editor whether the image reached the service: true when it was kept only on
  // this device (signed out, or its upload failed and it was cached under the editor's identifier).
  async function uploadImage(input) {
    const source = objectOf(input);
    const store = serviceStore();
    const bytes = byteList(source.bytes);
    if (bytes === null) throw new Error(IMAGE_BYTES_MISSING);
    const mime = mediaTypeOf(source.type);
    const givenId = textOf(source.id);
    if (!hasAccessToken(store)) {
      const id = givenId || uuid();
      await saveBlob('image-full', id, mime, bytes);
      return { id, url: '', thumb_url: '', mime, local: true };
    }
    let reply;
    try {
      const response = serviceResponse(await uploadImageSignedIn(store, {
        name: textOf(source.name) || DEFAULT_IMAGE_NAME,
        bytes,
        id: givenId,
      }));
      if (!response.ok) throw new Error(await responseError(response, IMAGE_UPLOAD_FAILED));
      await ignoreFailure(refreshStorageUsage());
      reply = await uploadReplyWithId(response, IMAGE_ID_MISSING);
    } catch (error) {
      throw await keepImageAfterFailedUpload(error, givenId, mime, bytes);
    }
    await ignoreFailure(saveBlob('image-full', reply.id, mime, bytes));
    reply.local = false;
    return reply;
  }

  // The note already shows the image under the editor's identifier; the cached copy keeps it on this
  // device. The failure is still reported, marked `local` once the copy is in the cache.
  async function keepImageAfterFailedUpload(error, id, mime, bytes) {
    if (id === '') return error;
    try {
      await saveBlob('image-full', id, mime, bytes);
    } catch (_) {
      return error;
    }
    const failure = error instanceof Error ? error : new Error(failureText(error));
    failure.local = true;
    failure.id = id;
    return failure;
  }

  async function saveLocalFile(input) {
    const source = objectOf(input);
    const bytes = byteList(source.bytes);
    if (bytes === null) throw new Error(FILE_BYTES_MISSING);
    const name = textOf(source.name) || DEFAULT_FILE_NAME;
    const mime = mediaTypeOf(source.type);
    const store = serviceStore();
    if (!hasAccessToken(store)) {
      const id = uuid();
      await saveBlob('file', id, mime, bytes);
      return { id, name, size: bytes.length, mime, local: true };
    }
    const response = serviceResponse(await withCommandAuthRetry(store, (session) => invoke('upload_file', {
      url: apiURL('/v1/files'),
      token: accessTokenOf(session),
      name,
      contentType: mime,
      bytes,
    })));
    if (!response.ok) throw new Error(await responseError(response, FILE_UPLOAD_FAILED));
    const reply = await uploadReplyWithId(response, FILE_ID_MISSING);
    await ignoreFailure(saveBlob('file', reply.id, mime, bytes));
    await ignoreFailure(refreshStorageUsage());
    const storedName = typeof reply.name === 'string' && reply.name !== '' ? reply.name : name;
    return { id: reply.id, name: storedName, size: bytes.length, mime, local: false };
  }

  function fetchWithSession(store, url) {
    return withCommandAuthRetry(store, (session) => invoke('fetch_binary', {
      url,
      headers: headerPairs(authHeaders(session)),
    }));
  }

  // A thumbnail is never cut from a cached full image: the two kinds are cached and fetched apart.
  async function fetchImage(imageId, thumbnail) {
    const id = textOf(imageId);
    const thumb = Boolean(thumbnail);
    const kind = thumb ? 'image-thumb' : 'image-full';
    const cached = await readCachedBlob(kind, id);
    if (cached) return { status: 200, content_type: replyMediaType(cached), bytes: cached.bytes };
    const store = serviceStore();
    if (!hasAccessToken(store)) throw new Error(IMAGE_SIGN_IN_REQUIRED);
    const path = '/v1/images/' + encodeURIComponent(id) + (thumb ? '/thumb' : '');
    const reply = await fetchWithSession(store, apiURL(path));
    if (!isSuccessStatus(replyStatus(reply))) throw new Error(IMAGE_LOADING_FAILED);
    await ignoreFailure(saveBlob(kind, id, replyMediaType(reply), reply.bytes));
    return reply;
  }

  async function readLocalFile(fileId) {
    const id = textOf(fileId);
    const cached = cachedBlob(await invoke('read_local_blob', { kind: 'file', id }));
    if (cached) return { contentType: replyMediaType(cached), bytes: cached.bytes };
    const store = serviceStore();
    if (!hasAccessToken(store)) throw new Error(FILE_NOT_FOUND_LOCALLY);
    const reply = await fetchWithSession(store, apiURL('/v1/files/' + encodeURIComponent(id)));
    if (!isSuccessStatus(replyStatus(reply))) throw new Error(FILE_NOT_FOUND);
    await ignoreFailure(saveBlob('file', id, replyMediaType(reply), reply.bytes));
    return { contentType: replyMediaType(reply), bytes: reply.bytes };
  }

  // The service's copies stay: the client never deletes them.
  async function deleteImage(imageId) {
    const id = textOf(imageId).trim();
    if (id === '') return getStore();
    await ignoreFailure(invoke('delete_local_blob', { kind: 'image-full', id }));
    await ignoreFailure(invoke('delete_local_blob', { kind: 'image-thumb', id }));
    await ignoreFailure(refreshStorageUsage());
    return getStore();
  }

  async function deleteLocalFile(fileId) {
    await invoke('delete_local_blob', { kind: 'file', id: textOf(fileId) });
    return true;
  }

  // --- Update check ---
  // The latest release of this platform, asked of the built-in service address without a session.

  const RELEASE_PLATFORM = 'linux';
  const UPDATE_CHECK_FAILED = 'Update check failed.';
  const UPDATE_URL_EMPTY = 'Update URL is empty.';

  // Each dotted part counts as the number its leading digits form, so 1.10 is newer than 1.9,
  // 1.2 equals 1.2.0 and 2.0-beta equals 2.0.
  function versionNumbers(value) {
    const text = textOf(value) === '' ? '0' : textOf(value);
    return text.split('.').map((part) => {
      const number = parseInt(part, 10);
      return Number.isFinite(number) ? number : 0;
    });
  }

  function compareVersions(left, right) {
    const first = versionNumbers(left);
    const second = versionNumbers(right);
    for (let index = 0; index < Math.max(first.length, second.length); index += 1) {
      const difference = (first[index] || 0) - (second[index] || 0);
      if (difference !== 0) return difference;
    }
    return 0;
  }

  async function checkForUpdate() {
    const response = await nativeRequest(API_BASE_URL + '/v1/releases/latest', { method: 'GET' });
    if (!response.ok) throw new Error(UPDATE_CHECK_FAILED);
    const reply = await response.json();
    if (reply === null) throw new Error(UPDATE_CHECK_FAILED);
    const entry = objectOf(objectOf(reply)[RELEASE_PLATFORM]);
    const version = textOf(entry.version);
    const url = textOf(entry.url);
    return {
      currentVersion: DESKTOP_VERSION,
      available: version !== '' && url !== '' && compareVersions(version, DESKTOP_VERSION) > 0,
      version,
      url,
      notes: textOf(entry.notes),
    };
  }

  function updateAddress(url) {
    const address = textOf(url).trim();
    if (address === '') throw new Error(UPDATE_URL_EMPTY);
    return address;
  }

  // On success the host is already ending the program.
  async function installUpdate(url, version) {
    await invoke('install_update', { url: updateAddress(url), version: textOf(version) });
  }

  async function openUpdate(url) {
    await invoke('open_url', { url: updateAddress(url) });
  }

  // ===========================================================================
  // PIN and reminders
  // ===========================================================================

  const PIN_PATTERN = /^[0-9]{4}$/;
  const reminderTimers = new Map();

  async function sha256Hex(text) {
    const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode(textOf(text)));
    return bytesToHex(new Uint8Array(digest));
  }

  function hashPin(pin, salt) {
    return sha256Hex(textOf(salt) + ':' + textOf(pin));
  }

  function legacyHashPin(pin, salt) {
    return bytesToBase64(new TextEncoder().encode(textOf(salt) + ':' + textOf(pin)));
  }

  async function setPin(pin) {
    const text = textOf(pin);
    if (!PIN_PATTERN.test(text)) throw new Error(PIN_FORMAT_ERROR);
    const salt = uuid();
    const pinHash = await hashPin(text, salt);
    const store = getStore();
    store.security = { pinHash, pinSalt: salt, pinEnabled: true, pinSetupCompleted: true };
    return saveStore(store);
  }

  function clearPin() {
    const store = getStore();
    store.security = { pinHash: '', pinSalt: '', pinEnabled: false, pinSetupCompleted: true };
    return saveStore(store);
  }

  async function verifyPin(pin) {
    const security = getStore().security;
    if (!security.pinEnabled) return true;
    const text = textOf(pin);
    if ((await hashPin(text, security.pinSalt)) === security.pinHash) return true;
    return legacyHashPin(text, security.pinSalt) === security.pinHash;
  }

  async function resetPin() {
    const old = getStore();
    const imageIds = new Set();
    const fileIds = new Set();
    for (const note of old.notes) {
      for (const id of note.imageIds) imageIds.add(id);
      for (const id of fileIdsFromBody(note.body)) fileIds.add(id);
    }
    localStorage.removeItem(STORE_KEY);
    const saved = saveStore(createInitialStore());
    for (const id of imageIds) {
      await ignoreFailure(invoke('delete_local_blob', { kind: 'image-full', id }));
      await ignoreFailure(invoke('delete_local_blob', { kind: 'image-thumb', id }));
    }
    for (const id of fileIds) await ignoreFailure(invoke('delete_local_blob', { kind: 'file', id }));
    return saved;
  }

  function reminderKey(note, task) {
    return note.id + ':' + task.id + ':' + task.dueAt;
  }

  function allReminderItems(store) {
    const items = [];
    for (const note of store.notes) {
      if (!isLiveNote(note)) continue;
      for (const task of note.tasks) {
        if (task.dueAt && !task.done) items.push({ note, task, key: reminderKey(note, task) });
      }
    }
    return items;
  }

  function requestNotificationPermission() {
    return new Promise((resolve) => {
      try {
        const answer = Notification.requestPermission(resolve);
        if (answer && typeof answer.then === 'function') answer.then(resolve, () => resolve('denied'));
      } catch (_) {
        resolve('denied');
      }
    });
  }

  async function ensureNotificationPermission() {
    if (typeof window.Notification !== 'function') return false;
    if (Notification.permission === 'granted') return true;
    if (Notification.permission === 'denied') return false;
    return (await requestNotificationPermission()) === 'granted';
  }

  async function fireReminder(note, task, key) {
    reminderTimers.delete(key);
    if (!(await ensureNotificationPermission())) return;
    try {
      new Notification(task.text, { body: note.title || titleFromBody(note.body), tag: key });
    } catch (_) {
      return;
    }
    const store = getStore();
    const time = nowISO();
    let found = false;
    store.notes = store.notes.map((candidate) => {
      if (candidate.id !== note.id || !candidate.tasks.some((item) => item.id === task.id)) return candidate;
      found = true;
      const tasks = candidate.tasks.map((item) => (item.id === task.id ? Object.assign({}, item, { done: true }) : item));
      return applyNoteChange(store, normalizeNote(Object.assign({}, candidate, { tasks })), time);
    });
    if (!found) return;
    saveStore(store);
    scheduleSync(SYNC_DELAY_REMINDER_MS);
  }

  function scheduleReminderNotifications(store) {
    const source = store || getStore();
    for (const timer of reminderTimers.values()) clearTimeout(timer);
    reminderTimers.clear();
    const now = Date.now();
    for (const { note, task, key } of allReminderItems(source)) {
      const due = timeValue(task.dueAt);
      if (due === 0 || due < now || due - now > REMINDER_ARMING_WINDOW_MS) continue;
      if (reminderTimers.has(key)) clearTimeout(reminderTimers.get(key));
      // Its own copies: the document armed from is handed on to callers, who may change it.
      const shownNote = { id: note.id, title: note.title, body: note.body };
      const shownTask = { id: task.id, text: task.text };
      reminderTimers.set(key, setTimeout(() => {
        fireReminder(shownNote, shownTask, key).catch(() => undefined);
      }, due - now));
    }
  }

  // ===========================================================================
  // Page interface
  // ===========================================================================

  const initPromise = importAppStoreOnce();

  // Every operation waits for the start-up import: one that saved earlier would be overwritten by it.
  function afterImport(operation) {
    return (...args) => initPromise.then(() => operation(...args));
  }

  // The note change rule: pending, revision base, one time for every note an operation changes.
  function applyNoteChange(store, note, time) {
    markNotePending(store, note.id);
    note.baseRevision = note.serverRevision !== 0 ? note.serverRevision : note.baseRevision !== 0 ? note.baseRevision : 0;
    note.updatedAt = time;
    return note;
  }

  function firstLiveNoteId(store) {
    const note = store.notes.find(isLiveNote);
    return note ? note.id : null;
  }

  function registerQuickShortcut(accelerator) {
    return ignoreFailure(invoke('register_quick_shortcut', { accelerator: accelerator || DEFAULT_QUICK_SHORTCUT }));
  }

  async function getStoreAtStart() {
    const store = getStore();
    scheduleReminderNotifications(store);
    await registerQuickShortcut(store.quickShortcut);
    if (hasAccessToken(store)) startEventStream(store);
    return store;
  }

  function applySettingsPatch(store, patch) {
    const pending = Object.assign({}, normalizeSettingsPending(store.settingsPending));
    if (hasOwn(patch, 'theme')) {
      store.theme = patch.theme === 'light' ? 'light' : 'dark';
      pending.desktopTheme = true;
    }
    if (hasOwn(patch, 'aiEnabled')) {
      store.aiEnabled = patch.aiEnabled === true;
      pending.aiEnabled = true;
    }
    if (typeof patch.apiBaseUrl === 'string' && patch.apiBaseUrl.trim() !== '') {
      store.apiBaseUrl = patch.apiBaseUrl.trim().replace(/\/+$/, '');
    }
    if (typeof patch.quickShortcut === 'string' && patch.quickShortcut.trim() !== '') {
      store.quickShortcut = patch.quickShortcut.trim();
    }
    if (Array.isArray(patch.spaces)) {
      const spaces = sanitizeSpaces(patch.spaces);
      const kept = new Set(spaces.map((space) => space.id));
      const tombstones = normalizeSpaceDeletedAt(store.spaceDeletedAt);
      const time = nowISO();
      for (const space of store.spaces) {
        if (space.id !== UNCATEGORIZED_SPACE_ID && !kept.has(space.id)) setEntry(tombstones, space.id, time);
      }
      store.spaces = spaces.filter((space) => space.id === UNCATEGORIZED_SPACE_ID || !hasOwn(tombstones, space.id));
      store.spaceDeletedAt = tombstones;
      pending.spaces = true;
      pending.spaceDeletedAt = true;
    }
    if (pending.spaces || pending.spaceDeletedAt || pending.aiEnabled || pending.desktopTheme) {
      store.settingsUpdatedAt = nowISO();
      store.settingsDirty = true;
      store.settingsPending = pending;
    }
    return store;
  }

  async function updateSettings(patch) {
    const changes = isPlainObject(patch) ? patch : {};
    const accelerator = applySettingsPatch(getStore(), changes).quickShortcut;
    await registerQuickShortcut(accelerator);
    // The registration is a wait: the change goes into a fresh read so that saves made meanwhile stay.
    const saved = saveStore(applySettingsPatch(getStore(), changes));
    ignoreFailure(syncNow());
    return saved;
  }

  function setAuthChoiceCompleted(flag) {
    const store = getStore();
    store.authChoiceCompleted = flag === true;
    return saveStore(store);
  }

  function createNote(payload) {
    const input = isPlainObject(payload) ? payload : {};
    const store = getStore();
    const body = textOf(input.body).trim();
    if (body === '' && !input.allowEmpty) throw new Error(NOTE_TEXT_REQUIRED_ERROR);
    let title = textOf(input.title).trim();
    if (title === '') title = canGenerateAiTitle(store, '', body) ? AI_TITLE_PENDING : titleFromBody(body);
    const time = nowISO();
    const note = normalizeNote({
      id: uuid(),
      title,
      body,
      tags: [],
      spaceId: textOf(input.spaceId) || UNCATEGORIZED_SPACE_ID,
      important: input.important === true,
      tasks: Array.isArray(input.tasks) ? input.tasks : [],
      createdAt: time,
      updatedAt: time,
    });
    store.notes = [note].concat(store.notes);
    store.selectedNoteId = note.id;
    markNotePending(store, note.id);
    const saved = saveStore(store);
    scheduleSync(body !== '' ? SYNC_DELAY_NEW_NOTE_MS : SYNC_DELAY_EMPTY_NOTE_MS);
    if (note.title === AI_TITLE_PENDING) ignoreFailure(generateMissingTitle(note.id));
    return saved;
  }

  function updateNote(noteId, patch) {
    const changes = isPlainObject(patch) ? patch : {};
    const id = textOf(noteId);
    const store = getStore();
    const time = nowISO();
    let titleNoteId = null;
    store.notes = store.notes.map((note) => {
      if (note.id !== id) return note;
      if (note.deletedAt && !hasOwn(changes, 'deletedAt') && changes.archived !== true) return note;
      const hasBody = hasOwn(changes, 'body');
      const body = hasBody ? textOf(changes.body).trim() : note.body;
      const titleAllowed = canGenerateAiTitle(store, '', body);
      let incoming = hasOwn(changes, 'title') ? textOf(changes.title).trim() : textOf(note.title).trim();
      if (incoming !== '' && incoming === titleFromBody(body) && titleAllowed) incoming = '';
      const title = incoming || (titleAllowed ? AI_TITLE_PENDING : titleFromBody(body));
      const merged = Object.assign({}, note, changes, {
        title,
        body,
        imageIds: hasBody ? imageIdsFromBody(body) : note.imageIds,
      });
      const changed = applyNoteChange(store, normalizeNote(merged), time);
      if (changed.title === AI_TITLE_PENDING) titleNoteId = changed.id;
      return changed;
    });
    const saved = saveStore(store);
    scheduleSync(SYNC_DELAY_EDIT_MS);
    if (titleNoteId !== null) ignoreFailure(generateMissingTitle(titleNoteId));
    return saved;
  }

  function spaceIdList(value) {
    if (!Array.isArray(value)) return [];
    return value.map((id) => textOf(id).trim()).filter((id) => id !== '');
  }

  function moveNotesFromSpaces(spaceIds, targetSpaceId) {
    const store = getStore();
    const ids = spaceIdList(spaceIds);
    if (ids.length === 0) return store;
    const target = textOf(targetSpaceId);
    const destination = store.spaces.some((space) => space.id === target) ? target : UNCATEGORIZED_SPACE_ID;
    const time = nowISO();
    let changed = false;
    store.notes = store.notes.map((note) => {
      if (!ids.includes(note.spaceId)) return note;
      changed = true;
      return applyNoteChange(store, normalizeNote(Object.assign({}, note, { spaceId: destination })), time);
    });
    if (!changed) return store;
    const saved = saveStore(store);
    scheduleSync(SYNC_DELAY_EDIT_MS);
    return saved;
  }

  function archiveNotesFromSpaces(spaceIds) {
    const store = getStore();
    const ids = spaceIdList(spaceIds);
    if (ids.length === 0) return store;
    const time = nowISO();
    let changed = false;
    store.notes = store.notes.map((note) => {
      if (!ids.includes(note.spaceId) || !isLiveNote(note)) return note;
      changed = true;
      return applyNoteChange(store, normalizeNote(Object.assign({}, note, { archived: true, deletedAt: time })), time);
    });
    if (changed) {
      const selected = store.notes.find((note) => note.id === store.selectedNoteId);
      if (selected && !isLiveNote(selected)) store.selectedNoteId = firstLiveNoteId(store);
      const saved = saveStore(store);
      scheduleSync(SYNC_DELAY_EDIT_MS);
      return saved;
    }
    return store;
  }

  function archiveNote(noteId) {
    const id = textOf(noteId);
    const store = getStore();
    const time = nowISO();
    store.notes = store.notes.map((note) => {
      if (note.id !== id) return note;
      return applyNoteChange(store, normalizeNote(Object.assign({}, note, { archived: true, deletedAt: time })), time);
    });
    store.selectedNoteId = firstLiveNoteId(store);
    const saved = saveStore(store);
    ignoreFailure(syncNow());
    return saved;
  }

  function restoreNote(noteId) {
    const id = textOf(noteId);
    const store = getStore();
    const time = nowISO();
    store.notes = store.notes.map((note) => {
      if (note.id !== id) return note;
      return applyNoteChange(store, normalizeNote(Object.assign({}, note, { archived: false, deletedAt: null })), time);
    });
    store.selectedNoteId = id;
    const saved = saveStore(store);
    ignoreFailure(syncNow());
    return saved;
  }

  function selectNote(noteId) {
    const store = getStore();
    store.selectedNoteId = textOf(noteId);
    return saveStore(store);
  }

  async function saveQuickCapture(payload) {
    const input = isPlainObject(payload) ? payload : {};
    const result = createNote(Object.assign({}, input, { spaceId: UNCATEGORIZED_SPACE_ID }));
    await ignoreFailure(invoke('close_quick_window'));
    return result;
  }

  function onStoreChanged(callback) {
    if (typeof callback === 'function') listeners.push(callback);
  }

  window.korvanelRuntime = KORVANEL_RUNTIME;

  window.korvanel = {
    appVersion: DESKTOP_VERSION,
    getStore: afterImport(getStoreAtStart),
    updateSettings: afterImport(updateSettings),
    setPin: afterImport(setPin),
    clearPin: afterImport(clearPin),
    setAuthChoiceCompleted: afterImport(setAuthChoiceCompleted),
    resetPin: afterImport(resetPin),
    verifyPin: afterImport(verifyPin),
    signInWithGoogle: afterImport(signInWithGoogle),
    requestEmailCode: afterImport(requestEmailCode),
    verifyEmailCode: afterImport(verifyEmailCode),
    logout: afterImport(logout),
    syncNow: afterImport(syncNow),
    isRealtimeConnected: () => isRealtimeConnected(),
    checkConnectivity: afterImport(checkConnectivity),
    createNote: afterImport(createNote),
    updateNote: afterImport(updateNote),
    moveNotesFromSpaces: afterImport(moveNotesFromSpaces),
    archiveNotesFromSpaces: afterImport(archiveNotesFromSpaces),
    getNoteVersions: afterImport(getNoteVersions),
    restoreNoteVersion: afterImport(restoreNoteVersion),
    uploadImage: afterImport(uploadImage),
    deleteImage: afterImport(deleteImage),
    saveLocalFile: afterImport(saveLocalFile),
    readLocalFile: afterImport(readLocalFile),
    deleteLocalFile: afterImport(deleteLocalFile),
    acceptSuggestion: afterImport(getStore),
    hideSuggestion: afterImport(getStore),
    analyzeNote: afterImport(getStore),
    aiSearch: afterImport(aiSearch),
    formatNoteText: afterImport(formatNoteText),
    fetchImage: afterImport(fetchImage),
    archiveNote: afterImport(archiveNote),
    restoreNote: afterImport(restoreNote),
    deleteNotePermanent: afterImport(deleteNotePermanent),
    clearArchive: afterImport(clearArchive),
    selectNote: afterImport(selectNote),
    openQuickCapture: afterImport(() => invoke('open_quick_window')),
    saveQuickCapture: afterImport(saveQuickCapture),
    closeQuickCapture: afterImport(() => invoke('close_quick_window')),
    checkForUpdate: afterImport(checkForUpdate),
    installUpdate: afterImport(installUpdate),
    openUpdate: afterImport(openUpdate),
    openExternalLink: afterImport(openExternalLink),
    onStoreChanged,
  };

  // Pure text functions shared with the workspace script, which reads the same note body format.
  window.korvanelNoteText = Object.freeze({
    isEditorPlaceholderText,
    stripEditorPlaceholders,
    imageIdsFromBody,
    isValidImageId,
    isValidFileId: isValidImageId,
  });

  window.addEventListener('storage', onStorageChanged);

  /* @bridge-test-hook */
})();
