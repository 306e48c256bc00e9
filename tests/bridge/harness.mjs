// Loads the bridge script into node:vm pages that share one fake host, one local storage and one clock.
//
// API
// ---
// createWorld(options) -> World. Options (all optional):
//   protectedStore   text or null: the protected store file that read_app_store answers (default null)
//   keptStores       [[name, text]]: stored files the host kept aside at earlier starts that open now (default none)
//   installTheme     answer of read_install_theme (default null)
//   localStorage     { key: text } entries the shared local storage starts with
//   now              start time of the fake clock, ms or ISO text (default World.START_TIME)
//   config           KORVANEL_CONFIG object given to every page before the bridge (default: the page runs the
//                    configuration script the build serves, with the project's version)
//   shell            false leaves __KORVANEL_SHELL__ out of the pages (default true)
//   notificationPermission  'granted' | 'denied' | 'default' (default 'granted'); `world.notificationPermission`
//   notificationAnswer      what Notification.requestPermission answers (default 'granted'); `world.notificationAnswer`
//   notifications    false leaves the Notification API out of the pages (default true)
//   testSeam         false loads the bridge as the shipped pages do, its test seam closed: internal(),
//                    replaceInternal(), spyInternal() and ready() are then unavailable (default true)
//
// World:
//   openPage(label = 'main', { ready = true }) -> Promise<Page>: a new page context running its own bridge;
//     with `ready` it waits for the bridge's start-up import.
//   settle() -> Promise: lets pending storage events, command replies and promise chains run.
//   clock: one timeline for every page.
//     now() -> ms;  advance(ms) -> Promise: runs every due timer in time order (settling after each);
//     pending() -> [{ page, due, delay }] of armed timers, earliest first.
//     Date inside the pages follows the clock (`new Date()`, `Date.now()`); calling `Date()` without
//     `new` is not supported.
//   storage: the shared local storage.
//     get(key) / set(key, text) / delete(key) act on it directly and notify no page;
//     entries (a Map); quota: total characters of keys and values above which setItem throws a
//     QuotaExceededError DOMException (default Infinity).
//   host: the fake native side.
//     calls: [{ page, name, args }] in the order the pages invoked them (args deep-copied).
//     callsOf(name) -> the args of every call of that command.
//     handle(name, fn): fn(args, page) answers the command (a value or a promise; a thrown or rejected
//       string becomes the command's error text, a thrown Error its message). Replaces the default.
//     protectedText: the stored document's text as the host holds it (read_app_store and write_app_store act on
//       it as the native side does, in whole or in parts, each accepted write announced with the event
//       korvanel-store-saved); setting it replaces the file and announces nothing.
//     keptStores: [[name, text]] of the kept copies still offered: read_app_store with `kept: true` offers them,
//       and a write that names one in `parts.kept` retires it (the fake is durable at once); retired: their names.
//     installTheme: answer of read_install_theme.  blobs: Map of "kind/id" -> { content_type, bytes }.
//     emit(eventName, payload): delivers { event, payload } to every listener of every open page.
//     listenError: when set, the shell's listen() rejects with this text.
//   notifications: [{ page, title, body, tag }] shown by the pages.
//   opened: [{ page, url, target, features }] from window.open.
//   errors: [{ page, error }] thrown from tasks a page queued with queueMicrotask (a browser would
//     report them as the page's uncaught errors).
//
// Page:
//   label, window (the page's global object), korvanel (window.korvanel),
//   internal(name): an export of any bridge module, a field of a concern's state object or the start-up
//     import (`initPromise`), read now (the bridge's test seam, src/renderer/bridge/test-seam.js);
//   replaceInternal(name, value): replaces a function the bridge made replaceable (saveStore, syncNow,
//     scheduleSync, generateMissingTitle, startEventStream: every caller inside sees the new value, the
//     members of window.korvanel included) or sets a state field, and returns the old value;
//   spyInternal(name, result): replaces a replaceable bridge function by a recorder; returns the array of
//     the argument lists of its calls (copied with plain()), with restore(); the spy answers `result`
//     (a function of the arguments, or a value);
//   ready() -> the bridge's start-up import; close(): the page goes away (its timers, storage and host
//   events stop; calls it still makes are answered but not delivered back to anyone).
//
// plain(value): a copy of a page's value in this realm (JSON round trip). Objects made inside a page
// have that page's prototypes, which assert.deepStrictEqual would tell apart from literals here.
import { fileURLToPath } from 'node:url';
import vm from 'node:vm';
import { bundleText, desktopConfigText, projectVersion } from '../../tools/bundle.mjs';

// The pages run the bundle that the build serves as tauri-bridge.js.
const BRIDGE_ENTRY = fileURLToPath(new URL('../../src/renderer/bridge/main.js', import.meta.url));
const REPO = fileURLToPath(new URL('../..', import.meta.url));
// The version the build writes into the configuration script.
export const VERSION = projectVersion(REPO);

const START_TIME = Date.parse('2026-03-02T10:00:00.000Z');

let bridgeSource = null;
let configSource = null;

function loadSources() {
  if (bridgeSource === null) bridgeSource = bundleText(BRIDGE_ENTRY);
  if (configSource === null) configSource = desktopConfigText(REPO, VERSION);
}

function copy(value) {
  return value === undefined ? undefined : JSON.parse(JSON.stringify(value));
}

// A command's arguments as the native side reads the page's message: each lone surrogate of a text (a key too) as
// U+FFFD (src/platform/base/json.hpp).
function asHostReads(value) {
  if (typeof value === 'string') return value.toWellFormed();
  if (Array.isArray(value)) return value.map(asHostReads);
  if (value === null || typeof value !== 'object') return value;
  return Object.fromEntries(Object.entries(value).map(([key, item]) => [key.toWellFormed(), asHostReads(item)]));
}

function nextTurn() {
  return new Promise((resolve) => setImmediate(resolve));
}

async function settle(rounds = 12) {
  for (let index = 0; index < rounds; index += 1) await nextTurn();
}

class Clock {
  constructor(start) {
    this.current = start;
    this.timers = [];
    this.sequence = 0;
  }

  now() {
    return this.current;
  }

  add(page, fn, delay, args, interval) {
    const wait = Math.max(0, Number(delay) || 0);
    this.sequence += 1;
    const timer = { id: this.sequence, page, fn, args, due: this.current + wait, wait, interval, order: this.sequence };
    this.timers.push(timer);
    return timer.id;
  }

  cancel(page, id) {
    this.timers = this.timers.filter((timer) => !(timer.id === id && timer.page === page));
  }

  cancelPage(page) {
    this.timers = this.timers.filter((timer) => timer.page !== page);
  }

  pending() {
    return this.timers
      .slice()
      .sort((a, b) => a.due - b.due || a.order - b.order)
      .map((timer) => ({ page: timer.page.label, due: timer.due, delay: timer.due - this.current }));
  }

  async advance(ms) {
    const target = this.current + ms;
    for (;;) {
      const due = this.timers
        .filter((timer) => timer.due <= target)
        .sort((a, b) => a.due - b.due || a.order - b.order)[0];
      if (!due) break;
      this.current = Math.max(this.current, due.due);
      if (due.interval) {
        this.sequence += 1;
        due.due = this.current + Math.max(1, due.wait);
        due.order = this.sequence;
      } else {
        this.timers = this.timers.filter((timer) => timer !== due);
      }
      due.fn(...due.args);
      await settle();
    }
    this.current = target;
    await settle();
  }
}

class SharedStorage {
  constructor(initial) {
    this.entries = new Map(Object.entries(initial || {}));
    this.quota = Infinity;
  }

  get(key) {
    return this.entries.has(key) ? this.entries.get(key) : null;
  }

  set(key, value) {
    this.entries.set(key, String(value));
  }

  delete(key) {
    this.entries.delete(key);
  }

  sizeWith(key, value) {
    let size = 0;
    for (const [name, text] of this.entries) if (name !== key) size += name.length + text.length;
    return size + key.length + value.length;
  }
}

class World {
  constructor(options = {}) {
    this.options = options;
    this.clock = new Clock(options.now === undefined ? START_TIME : new Date(options.now).getTime());
    this.storage = new SharedStorage(options.localStorage);
    this.pages = [];
    this.notifications = [];
    this.opened = [];
    this.errors = [];
    this.notificationPermission = options.notificationPermission || 'granted';
    this.notificationAnswer = options.notificationAnswer || 'granted';
    this.host = new FakeHost(this, options);
  }

  settle() {
    return settle();
  }

  async openPage(label = 'main', { ready = true } = {}) {
    loadSources();
    const page = new Page(this, label);
    this.pages.push(page);
    page.load();
    if (ready && this.options.testSeam !== false) await page.ready();
    return page;
  }

  openPages() {
    return this.pages.filter((page) => !page.closed);
  }

  storageChanged(writer, key, oldValue, newValue) {
    for (const page of this.openPages()) {
      if (page === writer) continue;
      setImmediate(() => page.dispatch('storage', { key, oldValue, newValue, url: 'korvanel://localhost/' }));
    }
  }
}
World.START_TIME = START_TIME;

class FakeHost {
  constructor(world, options) {
    this.world = world;
    this.calls = [];
    this.handlers = new Map();
    // The host's copy of the store, as the native side keeps it (src/storage/store_host.hpp): a whole text or
    // parts, a revision counted per accepted write, announced to every page.
    this.store = new FakeStoreHost(this, options.protectedStore === undefined ? null : options.protectedStore,
      options.keptStores || []);
    this.installTheme = options.installTheme === undefined ? null : options.installTheme;
    this.blobs = new Map();
    this.listenError = null;
  }

  handle(name, fn) {
    this.handlers.set(name, fn);
  }

  // The stored document's text (what a restart reads); setting it replaces the file, announcing nothing.
  get protectedText() {
    return this.store.text();
  }

  set protectedText(text) {
    this.store.replace(text);
  }

  get keptStores() {
    return this.store.kept.map((entry) => entry.slice());
  }

  set keptStores(entries) {
    this.store.kept = entries.map((entry) => entry.slice());
  }

  get retired() {
    return this.store.retired.slice();
  }

  callsOf(name) {
    return this.calls.filter((call) => call.name === name).map((call) => call.args);
  }

  defaultHandler(name) {
    const blobKey = (args) => `${args.kind}/${args.id}`;
    const defaults = {
      read_app_store: (args) => this.store.read(args),
      write_app_store: (args) => this.store.write(args),
      read_install_theme: () => this.installTheme,
      register_quick_shortcut: () => null,
      open_quick_window: () => null,
      close_quick_window: () => null,
      quick_window_ready: () => null,
      quick_field_focused: () => null,
      app_ready: () => true,
      open_url: () => null,
      save_local_blob: (args) => {
        this.blobs.set(blobKey(args), { content_type: args.contentType, bytes: args.bytes });
        return null;
      },
      read_local_blob: (args) => this.blobs.get(blobKey(args)) || null,
      delete_local_blob: (args) => {
        this.blobs.delete(blobKey(args));
        return null;
      },
    };
    return defaults[name] || (() => {
      throw `Command ${name} not found`;
    });
  }

  invoke(page, name, args) {
    this.calls.push({ page: page.label, name, args: copy(args) });
    const handler = this.handlers.get(name) || this.defaultHandler(name);
    return new Promise((resolve, reject) => {
      try {
        Promise.resolve(handler(asHostReads(copy(args)), page)).then(
          (value) => resolve(copy(value) === undefined ? null : copy(value)),
          (error) => reject(errorText(error)));
      } catch (error) {
        reject(errorText(error));
      }
    });
  }

  listen(page, eventName, handler) {
    if (this.listenError !== null) return Promise.reject(this.listenError);
    const entry = { eventName, handler };
    page.hostListeners.push(entry);
    return Promise.resolve(() => {
      page.hostListeners = page.hostListeners.filter((item) => item !== entry);
    });
  }

  emit(eventName, payload) {
    for (const page of this.world.openPages()) {
      for (const entry of page.hostListeners.slice()) {
        if (entry.eventName === eventName) entry.handler({ event: eventName, payload: copy(payload) });
      }
    }
  }
}

// The parts the host keeps of a whole text it read (src/storage/store_split.cpp); this double cuts the compact texts
// that JSON.stringify writes, naming each note by its identifier as the host reads it.
function splitText(text) {
  let doc = null;
  try {
    doc = typeof text === 'string' ? JSON.parse(text) : null;
  } catch (_) {
    return null;
  }
  const isRecord = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);
  if (!isRecord(doc) || !Array.isArray(doc.notes) || JSON.stringify(doc) !== text) return null;
  if (!doc.notes.every((note) => isRecord(note) && typeof note.id === 'string')) return null;
  const cut = '\u0000notes\u0000';
  const outside = JSON.stringify(Object.assign({}, doc, { notes: cut }));
  const at = outside.indexOf(JSON.stringify(cut));
  const before = outside.slice(0, at) + '[';
  const after = ']' + outside.slice(at + JSON.stringify(cut).length);
  const order = [];
  const notes = new Map();
  for (const note of doc.notes) {
    const id = asHostReads(note.id);
    let name = id;
    for (let copy = 1; notes.has(name); copy += 1) name = id + '\u0000' + copy;
    order.push(name);
    notes.set(name, { text: JSON.stringify(note), changed: 0 });
  }
  if (before + order.map((name) => notes.get(name).text).join(',') + after !== text) return null;
  return { before, after, order, notes };
}

class FakeStoreHost {
  constructor(host, text, kept) {
    this.host = host;
    this.kept = kept.map((entry) => entry.slice());
    this.retired = [];
    this.revision = 0;
    this.whole = null;
    this.parts = null;
    this.replace(text);
    this.lastWriter = '';
    this.runStart = 0;
    this.wholeAt = 0;
    this.outsideChanged = 0;
    this.orderChanged = 0;
  }

  replace(text) {
    this.parts = splitText(text);
    this.whole = this.parts ? null : text;
  }

  text() {
    if (!this.parts) return this.whole;
    const { before, after, order, notes } = this.parts;
    return before + order.map((name) => notes.get(name).text).join(',') + after;
  }

  accept(writer) {
    this.revision += 1;
    if (writer === '' || writer !== this.lastWriter) this.runStart = this.revision - 1;
    this.lastWriter = writer;
    const payload = { revision: this.revision, writer: writer === '' ? null : writer };
    setImmediate(() => this.host.emit('korvanel-store-saved', payload));
    return this.revision;
  }

  read(args) {
    const since = args && Number.isSafeInteger(args.since) ? args.since : null;
    if (since === null) return this.text();
    const reply = this.readSince(since, args);
    if (args.kept === true && this.kept.length > 0) reply.kept = this.kept.map((entry) => entry.slice());
    return reply;
  }

  readSince(since, args) {
    const slice = args && (args.slice !== undefined || args.slices !== undefined) ? [args.slice ?? 0, args.slices ?? 1] : null;
    if (slice && (since !== 0 || !(slice[1] >= 1 && slice[1] <= 64 && slice[0] >= 0 && slice[0] < slice[1]))) {
      throw 'a slice needs `since` 0 and a piece from 0 to below a count from 1 to 64';
    }
    if (since === this.revision && since !== 0) return { revision: this.revision };
    if (!this.parts) return slice && slice[0] > 0 ? { revision: this.revision } : { revision: this.revision, text: this.whole };
    const { before, after, order, notes } = this.parts;
    const full = since === 0 || since > this.revision || since < this.wholeAt;
    if (full) {
      // Everything (or one piece of it): the text of the notes joined by ",", and where it is cut.
      const [index, count] = slice || [0, 1];
      const first = Math.floor(order.length * index / count);
      const last = Math.floor(order.length * (index + 1) / count);
      const names = order.slice(first, last);
      const head = index === 0 ? before : '';
      const tail = index === count - 1 ? after : '';
      const sizes = [head.length, ...names.map((name) => notes.get(name).text.length), tail.length];
      const reply = {
        revision: this.revision,
        text: head + names.map((name) => notes.get(name).text).join(',') + tail,
        split: { order: JSON.stringify(names), sizes: sizes.join(',') },
      };
      if (slice) reply.slice = { index, count };
      return reply;
    }
    const reply = { revision: this.revision };
    if (this.outsideChanged > since) Object.assign(reply, { before, after });
    if (this.orderChanged > since) reply.order = order.slice();
    reply.notes = order.filter((name) => notes.get(name).changed > since).map((name) => [name, notes.get(name).text]);
    return reply;
  }

  write(args) {
    if (!args || args.parts === undefined || args.parts === null) {
      if (typeof args.raw !== 'string') throw 'invalid args `raw` for command `write_app_store`: command write_app_store missing required key raw';
      this.whole = args.raw;
      this.parts = null;
      this.wholeAt = this.accept('');
      return null;
    }
    const parts = args.parts;
    const sent = new Map(Array.isArray(parts.notes) ? parts.notes : []);
    const hasBase = Number.isSafeInteger(parts.base);
    if (hasBase) {
      const current = parts.base === this.revision ||
        (parts.writer === this.lastWriter && parts.base >= this.runStart && parts.base <= this.revision);
      if (!this.parts || !current) throw 'stale_store_parts';
    } else if (typeof parts.before !== 'string' || typeof parts.after !== 'string' || !Array.isArray(parts.order)) {
      throw 'invalid store parts: a whole document needs `before`, `after` and `order`';
    }
    const order = Array.isArray(parts.order) ? parts.order : this.parts.order;
    if (new Set(order).size !== order.length) throw 'invalid store parts: `order` repeats a note';
    for (const name of order) {
      if (!sent.has(name) && !(hasBase && this.parts.notes.has(name))) throw 'invalid store parts: no text for the note ' + name;
    }
    const next = this.revision + 1;
    const old = hasBase ? this.parts : null;
    const notes = new Map();
    for (const name of order) {
      notes.set(name, sent.has(name) ? { text: sent.get(name), changed: next } : old.notes.get(name));
    }
    const outsideChanged = typeof parts.before === 'string' || typeof parts.after === 'string';
    this.parts = {
      before: typeof parts.before === 'string' ? parts.before : old.before,
      after: typeof parts.after === 'string' ? parts.after : old.after,
      order: order.slice(),
      notes,
    };
    if (!hasBase) this.wholeAt = next;
    if (outsideChanged) this.outsideChanged = next;
    if (Array.isArray(parts.order)) this.orderChanged = next;
    this.whole = null;
    if (Array.isArray(parts.kept)) {
      this.retired.push(...this.kept.filter(([name]) => parts.kept.includes(name)).map(([name]) => name));
      this.kept = this.kept.filter(([name]) => !parts.kept.includes(name));
    }
    return { revision: this.accept(parts.writer) };
  }
}

function errorText(error) {
  if (typeof error === 'string') return error;
  if (error && typeof error.message === 'string') return error.message;
  return String(error);
}

const PRELUDE = `
(() => {
  const RealDate = globalThis.Date;
  const now = globalThis.__harnessNow;
  class Date extends RealDate {
    constructor(...args) {
      if (args.length === 0) super(now());
      else super(...args);
    }
    static now() { return now(); }
  }
  globalThis.Date = Date;
  const encodeOutside = globalThis.__harnessEncode;
  // Byte arrays belong to this page's realm, as the page's own encoder's would.
  globalThis.TextEncoder = class TextEncoder {
    get encoding() { return 'utf-8'; }
    encode(text) { return new Uint8Array(encodeOutside(text === undefined ? '' : String(text))); }
  };
  delete globalThis.__harnessEncode;
  globalThis.window = globalThis;
  globalThis.self = globalThis;
})();
`;

class Page {
  constructor(world, label) {
    this.world = world;
    this.label = label;
    this.closed = false;
    this.domListeners = new Map();
    this.hostListeners = [];
    this.context = null;
  }

  load() {
    const world = this.world;
    const page = this;
    const options = world.options;
    const storage = {
      getItem: (key) => world.storage.get(String(key)),
      setItem: (key, value) => {
        const name = String(key);
        const text = String(value);
        if (world.storage.sizeWith(name, text) > world.storage.quota) {
          throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
        }
        const old = world.storage.get(name);
        world.storage.set(name, text);
        if (old !== text) world.storageChanged(page, name, old, text);
      },
      removeItem: (key) => {
        const name = String(key);
        const old = world.storage.get(name);
        if (old === null) return;
        world.storage.delete(name);
        world.storageChanged(page, name, old, null);
      },
      clear: () => {
        for (const name of [...world.storage.entries.keys()]) storage.removeItem(name);
      },
      key: (index) => [...world.storage.entries.keys()][index] ?? null,
      get length() {
        return world.storage.entries.size;
      },
    };
    const sandbox = {
      console,
      crypto: globalThis.crypto,
      TextDecoder,
      btoa,
      atob,
      URL,
      URLSearchParams,
      DOMException,
      structuredClone,
      // What a browser would report as an uncaught error of the page is collected in world.errors.
      queueMicrotask: (fn) => queueMicrotask(() => {
        try {
          fn();
        } catch (error) {
          world.errors.push({ page: page.label, error });
        }
      }),
      navigator: { onLine: true, userAgent: 'harness' },
      localStorage: storage,
      setTimeout: (fn, delay, ...args) => world.clock.add(page, fn, delay, args, false),
      clearTimeout: (id) => world.clock.cancel(page, id),
      setInterval: (fn, delay, ...args) => world.clock.add(page, fn, delay, args, true),
      clearInterval: (id) => world.clock.cancel(page, id),
      addEventListener: (type, fn) => {
        if (!page.domListeners.has(type)) page.domListeners.set(type, []);
        page.domListeners.get(type).push(fn);
      },
      removeEventListener: (type, fn) => {
        const list = page.domListeners.get(type) || [];
        page.domListeners.set(type, list.filter((item) => item !== fn));
      },
      open: (url, target, features) => {
        world.opened.push({ page: page.label, url, target, features });
        return null;
      },
      // Opens the bridge's test seam: __bridgeInternal and __bridgeReplace.
      __KORVANEL_BRIDGE_TEST__: options.testSeam !== false,
      __harnessNow: () => world.clock.now(),
      __harnessEncode: (text) => new TextEncoder().encode(text),
    };
    if (options.notifications !== false) sandbox.Notification = makeNotification(world, page);
    if (options.shell !== false) {
      sandbox.__KORVANEL_SHELL__ = {
        // A page that has gone hears no more answers, as in the program.
        invoke: (name, args) => world.host.invoke(page, name, args).then(
          (value) => (page.closed ? new Promise(() => {}) : value),
          (error) => (page.closed ? new Promise(() => {}) : Promise.reject(error))),
        listen: (eventName, handler) => world.host.listen(page, eventName, handler),
      };
    }
    if (options.config !== undefined) sandbox.KORVANEL_CONFIG = copy(options.config);
    this.context = vm.createContext(sandbox);
    vm.runInContext(PRELUDE, this.context, { filename: 'harness-prelude.js' });
    if (options.config === undefined) vm.runInContext(configSource, this.context, { filename: 'desktop-config.js' });
    vm.runInContext(bridgeSource, this.context, { filename: 'tauri-bridge.js' });
  }

  get window() {
    return this.context;
  }

  get korvanel() {
    return this.context.korvanel;
  }

  internal(name) {
    return this.context.__bridgeInternal(name);
  }

  replaceInternal(name, value) {
    return this.context.__bridgeReplace(name, value);
  }

  spyInternal(name, result) {
    const calls = [];
    const original = this.replaceInternal(name, (...args) => {
      calls.push(plain(args));
      return typeof result === 'function' ? result(...args) : result;
    });
    Object.defineProperty(calls, 'restore', { value: () => this.replaceInternal(name, original) });
    return calls;
  }

  ready() {
    return this.internal('initPromise');
  }

  dispatch(type, event) {
    if (this.closed) return;
    for (const fn of (this.domListeners.get(type) || []).slice()) fn(event);
  }

  close() {
    this.closed = true;
    this.world.clock.cancelPage(this);
    this.hostListeners = [];
  }
}

function makeNotification(world, page) {
  return class Notification {
    static get permission() {
      return world.notificationPermission;
    }

    static requestPermission(callback) {
      const answer = world.notificationAnswer;
      world.notificationPermission = answer;
      if (typeof callback === 'function') callback(answer);
      return Promise.resolve(answer);
    }

    constructor(title, options = {}) {
      world.notifications.push({ page: page.label, title, body: options.body, tag: options.tag });
    }
  };
}

export function plain(value) {
  return copy(value);
}

export function createWorld(options) {
  return new World(options);
}

export { START_TIME, settle };
