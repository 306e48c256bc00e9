// The seam through which the bridge's tests look inside a running page. It is closed unless the page set
// `window.__KORVANEL_BRIDGE_TEST__ = true` before the bridge loaded, which only the test harness does; closed, every
// function below hands back what it was given and the page gets no extra names.
//
// Open, the page also gets
//   __bridgeInternal(name): an export of any bridge module (for a replaceable function, the one its callers
//     reach now), a field of a concern's state, or a start-up value;
//   __bridgeReplace(name, value): replaces a function made `replaceable` (every caller inside the bridge then calls
//     the replacement; passing the original back restores it) or sets a state field;
//     answers the value it replaced.

const open = typeof window === 'object' && window !== null && window.__KORVANEL_BRIDGE_TEST__ === true;

const replaceables = new Map();
const states = [];

// A function that the tests may replace by name. Closed, it is the function itself.
export function replaceable(name, fn) {
  if (!open) return fn;
  const entry = { fn, replacement: null, call: null };
  entry.call = function (...args) {
    return (entry.replacement || entry.fn).apply(this, args);
  };
  replaceables.set(name, entry);
  return entry.call;
}

// A concern's mutable per-page state: one plain object whose fields the tests may read and set.
export function concernState(fields) {
  if (open) states.push(fields);
  return fields;
}

function stateHolding(name) {
  return states.find((state) => Object.prototype.hasOwnProperty.call(state, name)) || null;
}

// `modules`: the namespaces of the bridge's modules; `values`: names the start-up code holds itself.
export function openTestSeam(modules, values) {
  if (!open) return;
  const lookup = (name) => {
    const entry = replaceables.get(name);
    if (entry) return { value: entry.replacement || entry.fn };
    if (Object.prototype.hasOwnProperty.call(values, name)) return { value: values[name] };
    for (const module of modules) {
      if (Object.prototype.hasOwnProperty.call(module, name)) return { value: module[name] };
    }
    const state = stateHolding(name);
    return state ? { value: state[name] } : null;
  };
  window.__bridgeInternal = (name) => {
    const found = lookup(name);
    if (!found) throw new ReferenceError(`${name} is not a bridge internal`);
    return found.value;
  };
  window.__bridgeReplace = (name, value) => {
    const entry = replaceables.get(name);
    if (entry) {
      const old = entry.replacement || entry.fn;
      entry.replacement = value === entry.fn || value === entry.call ? null : value;
      return old;
    }
    const state = stateHolding(name);
    if (!state) throw new ReferenceError(`${name} cannot be replaced: it is neither replaceable nor state`);
    const old = state[name];
    state[name] = value;
    return old;
  };
}
