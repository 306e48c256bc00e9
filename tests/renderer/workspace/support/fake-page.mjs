// A page just large enough for the workspace's modules under node: a fake clock, a fake page interface,
// and a document whose focus and elements a test sets. Import this before any workspace module.
import { fileURLToPath } from 'node:url';
import { desktopConfigText, projectVersion } from '../../../../tools/bundle.mjs';
import { clock } from '../../../../src/renderer/workspace/clock.js';

class FakeClassList {
  constructor() {
    this.names = new Set();
  }
  add(name) {
    this.names.add(name);
  }
  remove(name) {
    this.names.delete(name);
  }
  toggle(name, on = !this.names.has(name)) {
    if (on) this.names.add(name);
    else this.names.delete(name);
    return on;
  }
  contains(name) {
    return this.names.has(name);
  }
}

export class FakeElement {
  constructor(id = '') {
    this.id = id;
    this.dataset = {};
    this.classList = new FakeClassList();
    this.innerHTML = '';
    this.textContent = '';
    this.scrollTop = 0;
    this.scrollLeft = 0;
    this.scrollHeight = 10000;
    this.scrollWidth = 10000;
    this.listeners = [];
    this.style = {};
    this.clientHeight = 800;
    this.offsetTop = 0;
  }
  addEventListener(type, handler, options) {
    this.listeners.push({ type, handler, options });
  }
  appendChild(child) {
    return child;
  }
  // The views look for their parts inside their roots; a fake root holds none.
  querySelector() {
    return null;
  }
  querySelectorAll() {
    return [];
  }
  contains() {
    return false;
  }
  // An element placed by a test answers for the selectors it lies in (`within`); the focused element answers
  // for the page's fake focus (`page.setFocus`).
  closest(selector) {
    return this.lies(selector) ? this : null;
  }
  matches(selector) {
    return this.lies(selector);
  }
  lies(selector) {
    const within = this.within || page.focusSelectors;
    return selector.split(',').some((part) => within.some((s) => part.trim() === s || part.trim().includes(s)));
  }
}

export const page = {
  elements: new Map(),
  // Selectors the focused element lies in or matches, e.g. ['.editor-panel', 'input'].
  focusSelectors: [],
  draws: [],
  reset() {
    this.elements = new Map();
    this.focusSelectors = [];
    this.draws = [];
    for (const id of ['app', 'toast']) this.elements.set(id, new FakeElement(id));
  },
  // The focus in a pane: 'editor-control', 'editor-pane', 'list-control', 'list-pane' or null.
  setFocus(where) {
    this.focusSelectors = {
      'editor-control': ['.editor-panel', 'input'],
      'editor-pane': ['.editor-panel'],
      'list-control': ['.list-panel', 'input'],
      'list-pane': ['.list-panel'],
    }[where] || [];
  },
};
page.reset();

const focusElement = new FakeElement('focus');

globalThis.document = {
  body: new FakeElement('body'),
  get activeElement() {
    return page.focusSelectors.length ? focusElement : globalThis.document.body;
  },
  getElementById(id) {
    return page.elements.get(id) || null;
  },
  querySelector(selector) {
    return null;
  },
  querySelectorAll() {
    return [];
  },
  createElement(tag) {
    return new FakeElement();
  },
  addEventListener() {},
};
globalThis.window = globalThis.window || {};
globalThis.Element = FakeElement;
// The configuration script the build serves runs before any workspace module, as on the page.
new Function('window', desktopConfigText(fileURLToPath(new URL('../../../..', import.meta.url)),
  projectVersion(fileURLToPath(new URL('../../../..', import.meta.url)))))(globalThis.window);

// An event target inside the elements that `within` names, e.g. ['.sidebar'].
export function targetIn(...within) {
  const element = new FakeElement();
  element.within = within;
  return element;
}
globalThis.requestAnimationFrame = (callback) => clock.setTimeout(callback, 16);

// A fake clock: timers run in time order when the test advances time, with the microtasks of each
// timer's promises settled before the next one fires.
export const fakeClock = {
  time: 0,
  timers: new Map(),
  nextId: 1,
  randomValue: 0,
  install() {
    this.time = 1_000_000;
    this.timers = new Map();
    clock.now = () => this.time;
    clock.setTimeout = (callback, delay) => {
      const id = this.nextId++;
      this.timers.set(id, { at: this.time + Math.max(0, delay || 0), callback });
      return id;
    };
    clock.clearTimeout = (id) => {
      this.timers.delete(id);
    };
    clock.random = () => this.randomValue;
  },
  async settle() {
    for (let i = 0; i < 20; i += 1) await Promise.resolve();
  },
  async advance(ms) {
    const until = this.time + ms;
    for (;;) {
      const due = [...this.timers.entries()].filter(([, t]) => t.at <= until).sort((a, b) => a[1].at - b[1].at)[0];
      if (!due) break;
      const [id, timer] = due;
      this.timers.delete(id);
      this.time = timer.at;
      timer.callback();
      await this.settle();
    }
    this.time = until;
  },
  pending() {
    return [...this.timers.values()].map((t) => t.at - this.time).sort((a, b) => a - b);
  },
};
fakeClock.install();

// The page interface, with every call recorded.
export function installKorvanel(overrides = {}) {
  const calls = [];
  const record = (name, answer) => (...args) => {
    calls.push([name, ...args]);
    return answer(...args);
  };
  globalThis.window.korvanel = {
    getStore: record('getStore', async () => ({})),
    syncNow: record('syncNow', async () => ({})),
    checkConnectivity: record('checkConnectivity', async () => true),
    isRealtimeConnected: record('isRealtimeConnected', () => false),
    onStoreChanged: record('onStoreChanged', () => {}),
    ...Object.fromEntries(Object.entries(overrides).map(([name, fn]) => [name, record(name, fn)])),
  };
  return calls;
}
