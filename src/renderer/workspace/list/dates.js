// The list's date range, read once per listing: the typed bounds as milliseconds, and each note's day.
import { endOfDay, parseFilterDate, startOfDay } from '../helpers/dates.js';

// [from, to] in milliseconds; a bound that is empty, partial or impossible does not limit (null).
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
