// Small helpers on plain values: conversions that never throw for the JSON values that the other window and the
// service hand the bridge, times, identifiers and bytes.

export function isPlainObject(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

export function hasOwn(object, key) {
  return isPlainObject(object) && Object.prototype.hasOwnProperty.call(object, key);
}

// Data from the other window or the service may hold any JSON value where a text belongs; converting
// must never throw, since every later text operation and every render relies on getting a string.
export function textOf(value) {
  if (typeof value === 'string') return value;
  if (value === null || value === undefined) return '';
  try {
    return String(value);
  } catch (_) {
    return '';
  }
}

export function numberOf(value) {
  if (typeof value === 'number') return value;
  try {
    return Number(value);
  } catch (_) {
    return NaN;
  }
}

// Keys of these maps come from note and category identifiers; "__proto__" must stay an ordinary entry.
export function setEntry(object, key, value) {
  Object.defineProperty(object, key, { value, enumerable: true, writable: true, configurable: true });
}

export function nowISO() {
  return new Date().toISOString();
}

export function dateOf(value) {
  try {
    const date = new Date(value);
    return Number.isFinite(date.getTime()) ? date : null;
  } catch (_) {
    return null;
  }
}

export function timeValue(value) {
  if (!value) return 0;
  const date = dateOf(value);
  return date ? date.getTime() : 0;
}

// The form that toISOString writes, with fields that name a real time: such a text is its own valid date, told
// without making a date of it (every note and task of every start passes here).
const ISO_TIME = /^(\d{4})-(\d\d)-(\d\d)T(\d\d):(\d\d):(\d\d)\.\d{3}Z$/;
const MONTH_DAYS = [31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31];

function isIsoTime(text) {
  const fields = ISO_TIME.exec(text);
  if (fields === null) return false;
  const year = Number(fields[1]);
  const month = Number(fields[2]);
  const day = Number(fields[3]);
  const hours = Number(fields[4]);
  const minutes = Number(fields[5]);
  const seconds = Number(fields[6]);
  const leap = year % 4 === 0 && (year % 100 !== 0 || year % 400 === 0);
  const days = month === 2 && leap ? 29 : MONTH_DAYS[month - 1];
  return days !== undefined && day >= 1 && day <= days && hours <= 23 && minutes <= 59 && seconds <= 59;
}

export function validDate(value) {
  if (typeof value === 'string' && isIsoTime(value)) return value;
  if (!value) return nowISO();
  const date = dateOf(value);
  return date ? date.toISOString() : nowISO();
}

export function isMissing(value) {
  return value === undefined || value === null || value === '';
}

export function uuid() {
  return crypto.randomUUID();
}

export function objectOf(value) {
  return isPlainObject(value) ? value : {};
}

export function wait(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

export function bytesToHex(bytes) {
  let hex = '';
  for (const byte of bytes) hex += byte.toString(16).padStart(2, '0');
  return hex;
}

export function bytesToBase64(bytes) {
  let binary = '';
  for (const byte of bytes) binary += String.fromCharCode(byte);
  return btoa(binary);
}

export function base64ToBytes(text) {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let index = 0; index < binary.length; index += 1) bytes[index] = binary.charCodeAt(index);
  return bytes;
}

export function failureText(error) {
  if (error && typeof error.message === 'string') return error.message;
  return textOf(error);
}

// Whether a JSON value nests no deeper than `levels` objects and lists (a scalar nests none). The
// check itself goes no deeper than that.
export function nestsWithin(value, levels) {
  if (value === null || typeof value !== 'object') return true;
  if (levels <= 0) return false;
  for (const item of Object.values(value)) {
    if (!nestsWithin(item, levels - 1)) return false;
  }
  return true;
}

// Whether a value can be written as JSON again (one parsed from a reply may nest too deep for that).
export function serialisable(value) {
  try {
    JSON.stringify(value);
    return true;
  } catch (_) {
    return false;
  }
}
