// The list's date range: the bounds as typed (dd.mm.yyyy, or partial while typing) against a note's day.

const DISPLAY_DATE = /^(\d{1,2})\.(\d{1,2})\.(\d{4})$/;

// A local date at midnight, or null for an empty, partial or impossible date.
export function parseFilterDate(text) {
  const value = String(text ?? '').trim();
  if (value === '') return null;
  const match = DISPLAY_DATE.exec(value);
  if (match) {
    const [day, month, year] = [Number(match[1]), Number(match[2]), Number(match[3])];
    const date = new Date(year, month - 1, day);
    const same = date.getFullYear() === year && date.getMonth() === month - 1 && date.getDate() === day;
    return same ? date : null;
  }
  const date = new Date(`${value}T00:00:00`);
  return Number.isFinite(date.getTime()) ? date : null;
}

export function startOfDay(date) {
  const copy = new Date(date.getTime());
  copy.setHours(0, 0, 0, 0);
  return copy;
}

export function endOfDay(date) {
  const copy = new Date(date.getTime());
  copy.setHours(23, 59, 59, 999);
  return copy;
}

// The bounds once per listing: [from, to] in milliseconds, either null when it does not limit.
export function dateBounds(dateFrom, dateTo) {
  const from = parseFilterDate(dateFrom);
  const to = parseFilterDate(dateTo);
  return [from ? startOfDay(from).getTime() : null, to ? endOfDay(to).getTime() : null];
}

// The note's local day start, or NaN when its time does not parse (outside every range then).
export function noteDayStart(note, now = Date.now()) {
  const text = note?.createdAt || note?.updatedAt || null;
  const time = text === null ? now : Date.parse(text);
  return Number.isFinite(time) ? startOfDay(new Date(time)).getTime() : NaN;
}

export function dayInBounds(day, [from, to]) {
  if (from === null && to === null) return true;
  if (Number.isNaN(day)) return false;
  return (from === null || day >= from) && (to === null || day <= to);
}
