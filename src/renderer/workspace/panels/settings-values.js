// The settings panel's values: storage usage as shown, byte amounts, and the accelerator a key press makes.

const GIB = 1073741824;
const MIB = 1048576;
const KIB = 1024;

// The first usable number of the given keys; a key that is absent or null falls through, any other
// non-number counts as 0.
function firstNumber(usage, keys) {
  for (const key of keys) {
    const value = usage[key];
    if (value === undefined || value === null) continue;
    return typeof value === 'number' && Number.isFinite(value) ? value : 0;
  }
  return 0;
}

export function normalizeStorageUsage(usage) {
  const source = usage && typeof usage === 'object' ? usage : {};
  const limitBytes = firstNumber(source, ['limitBytes', 'limit_bytes']);
  const usedBytes = Math.max(0, firstNumber(source, ['usedBytes', 'used_bytes']));
  const percent = limitBytes > 0 ? Math.min(100, Math.max(0, Math.round((usedBytes / limitBytes) * 100))) : 0;
  return { limitBytes, usedBytes, percent };
}

export function formatBytes(bytes) {
  const amount = typeof bytes === 'number' && Number.isFinite(bytes) && bytes > 0 ? bytes : 0;
  if (amount >= GIB) return `${(amount / GIB).toFixed(amount < 10 * GIB ? 1 : 0)} ГБ`;
  if (amount < MIB) return `${Math.round(amount / KIB)} КБ`;
  return `${(amount / MIB).toFixed(amount < 10 * MIB ? 1 : 0)} МБ`;
}

export const SHORTCUT_MODIFIER_ONLY = 'Добавь основную клавишу.';
export const SHORTCUT_UNUSABLE_KEY = 'Эта клавиша не подходит для глобального открытия.';
export const SHORTCUT_NEEDS_MODIFIER = 'Без модификаторов можно назначить только F-клавишу.';

const MODIFIER_KEYS = new Set(['Control', 'Shift', 'Alt', 'Meta']);

// The main key by the physical key, so a Russian layout's "Т" on the N key still gives "N".
function mainKey(event) {
  const code = String(event.code || '');
  const key = String(event.key || '');
  let match = /^Key([A-Z])$/.exec(code);
  if (match) return match[1];
  match = /^Digit([0-9])$/.exec(code);
  if (match) return match[1];
  if (key === ' ') return 'Space';
  match = /^F([1-9]|1[0-9]|2[0-4])$/i.exec(key);
  if (match) return `F${match[1]}`;
  return '';
}

// `{ accelerator }` for a usable press, else `{ error }` with the text the panel shows.
export function acceleratorFromEvent(event) {
  if (MODIFIER_KEYS.has(String(event.key || ''))) return { error: SHORTCUT_MODIFIER_ONLY };
  const key = mainKey(event);
  if (!key) return { error: SHORTCUT_UNUSABLE_KEY };
  const modifiers = [];
  if (event.ctrlKey || event.metaKey) modifiers.push('Control');
  if (event.altKey) modifiers.push('Alt');
  if (event.shiftKey) modifiers.push('Shift');
  if (modifiers.length === 0 && !/^F\d+$/.test(key)) return { error: SHORTCUT_NEEDS_MODIFIER };
  return { accelerator: [...modifiers, key].join('+') };
}

// The host explains a refused shortcut in English for the log; the settings say it in Russian.
export function shortcutRefusalText(error) {
  const text = String((typeof error === 'string' ? error : error?.message) ?? '');
  if (text !== '') console.warn(`quick shortcut refused: ${text}`);
  return /already taken by another program/.test(text)
    ? 'Это сочетание занято другой программой. Выбери другое.'
    : 'Не удалось назначить клавишу.';
}
