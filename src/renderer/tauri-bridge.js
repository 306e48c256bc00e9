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
    localStorage.setItem(STORE_KEY, localStoreText(saved));
    highestSaveCounter = saved[SAVE_COUNTER_FIELD];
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

  function onStorageChanged(event) {
    if (!event || event.key !== STORE_KEY || !event.newValue) return;
    recoveryTriedFor = '';
    const store = getStore();
    scheduleReminderNotifications(store);
    // While the key is being recovered the views would see a signed-out session for a moment: they
    // hear of this change once the recovery has ended instead.
    if (keyRecovery) {
      keyRecovery.then((recovered) => {
        if (!recovered) notifyListeners(getStore());
      });
      return;
    }
    notifyListeners(store);
  }

  // ===========================================================================
  // Service layer
  // ===========================================================================
  // Request layer, sign-in and token refresh, note sync, settings sync, attachments, generated
  // features, realtime connection and update check go here. Until they exist the functions below
  // keep the page interface whole: syncs are not scheduled and the service operations refuse.

  function serviceNotAvailable(name) {
    return Promise.reject(new Error(name + ' is not available.'));
  }

  function scheduleSync(delay) {
    void delay;
  }

  function syncNow(options) {
    void options;
    return Promise.resolve(getStore());
  }

  function startEventStream(store) {
    void store;
  }

  function isRealtimeConnected() {
    return false;
  }

  function checkConnectivity() {
    return Promise.resolve(true);
  }

  function generateMissingTitle(noteId) {
    void noteId;
    return Promise.resolve();
  }

  function signInWithGoogle() {
    return serviceNotAvailable('signInWithGoogle');
  }

  function requestEmailCode(email) {
    void email;
    return serviceNotAvailable('requestEmailCode');
  }

  function verifyEmailCode(email, code) {
    void email;
    void code;
    return serviceNotAvailable('verifyEmailCode');
  }

  function logout(options) {
    void options;
    return serviceNotAvailable('logout');
  }

  function getNoteVersions(noteId) {
    void noteId;
    return serviceNotAvailable('getNoteVersions');
  }

  function restoreNoteVersion(noteId, snapshot) {
    void noteId;
    void snapshot;
    return serviceNotAvailable('restoreNoteVersion');
  }

  function uploadImage(input) {
    void input;
    return serviceNotAvailable('uploadImage');
  }

  function deleteImage(imageId) {
    void imageId;
    return serviceNotAvailable('deleteImage');
  }

  function saveLocalFile(input) {
    void input;
    return serviceNotAvailable('saveLocalFile');
  }

  function readLocalFile(fileId) {
    void fileId;
    return serviceNotAvailable('readLocalFile');
  }

  function deleteLocalFile(fileId) {
    void fileId;
    return serviceNotAvailable('deleteLocalFile');
  }

  function aiSearch(request) {
    void request;
    return serviceNotAvailable('aiSearch');
  }

  function formatNoteText(request) {
    void request;
    return serviceNotAvailable('formatNoteText');
  }

  function fetchImage(imageId, thumbnail) {
    void imageId;
    void thumbnail;
    return serviceNotAvailable('fetchImage');
  }

  function deleteNotePermanent(noteId) {
    void noteId;
    return serviceNotAvailable('deleteNotePermanent');
  }

  function clearArchive() {
    return serviceNotAvailable('clearArchive');
  }

  function checkForUpdate() {
    return serviceNotAvailable('checkForUpdate');
  }

  function installUpdate(url, version) {
    void url;
    void version;
    return serviceNotAvailable('installUpdate');
  }

  function openUpdate(url) {
    void url;
    return serviceNotAvailable('openUpdate');
  }

  function openExternalLink(url) {
    void url;
    return serviceNotAvailable('openExternalLink');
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
      reminderTimers.set(key, setTimeout(() => {
        fireReminder(note, task, key).catch(() => undefined);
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
    saveStore(store);
    return getStore();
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
    saveStore(store);
    scheduleSync(body !== '' ? SYNC_DELAY_NEW_NOTE_MS : SYNC_DELAY_EMPTY_NOTE_MS);
    if (note.title === AI_TITLE_PENDING) ignoreFailure(generateMissingTitle(note.id));
    return getStore();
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
    saveStore(store);
    scheduleSync(SYNC_DELAY_EDIT_MS);
    if (titleNoteId !== null) ignoreFailure(generateMissingTitle(titleNoteId));
    return getStore();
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
    if (changed) {
      saveStore(store);
      scheduleSync(SYNC_DELAY_EDIT_MS);
    }
    return getStore();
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
      saveStore(store);
      scheduleSync(SYNC_DELAY_EDIT_MS);
    }
    return getStore();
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
    saveStore(store);
    ignoreFailure(syncNow());
    return getStore();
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
    saveStore(store);
    ignoreFailure(syncNow());
    return getStore();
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

  function currentStoreUnchanged() {
    return getStore();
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
    acceptSuggestion: afterImport(currentStoreUnchanged),
    hideSuggestion: afterImport(currentStoreUnchanged),
    analyzeNote: afterImport(currentStoreUnchanged),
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
