// Dates as the workspace shows and filters them: "ru-RU", the computer's local time zone.
import { state } from '../state.js';

const parse = (time) => {
  if (time === null || time === undefined || time === '') return null;
  const date = new Date(time);
  return Number.isNaN(date.getTime()) ? null : date;
};

// Formatters are made once: making one costs far more than formatting with it, and every list row formats dates.
const FORMATS = {
  dateTime: new Intl.DateTimeFormat('ru-RU', { month: 'short', day: 'numeric', hour: '2-digit', minute: '2-digit' }),
  day: new Intl.DateTimeFormat('ru-RU', { day: 'numeric', month: 'short' }),
  dayWithYear: new Intl.DateTimeFormat('ru-RU', { day: 'numeric', month: 'short', year: 'numeric' }),
};

export function formatDate(time) {
  const date = parse(time);
  if (!date) return '';
  return FORMATS.dateTime.format(date);
}

export function formatNoteDate(time, now = new Date()) {
  const date = time === undefined || time === null ? now : parse(time);
  if (!date) return '';
  return (date.getFullYear() !== now.getFullYear() ? FORMATS.dayWithYear : FORMATS.day).format(date);
}

export const noteSortDate = (note) => note?.createdAt || note?.updatedAt || 0;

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

const DOTTED = /^(\d{1,2})\.(\d{1,2})\.(\d{4})$/;

export function parseFilterDate(text) {
  if (text === null || text === undefined || text === '') return null;
  const trimmed = String(text).trim();
  if (!trimmed) return null;
  const dotted = DOTTED.exec(trimmed);
  if (dotted) {
    const [day, month, year] = [Number(dotted[1]), Number(dotted[2]), Number(dotted[3])];
    const date = new Date(year, month - 1, day);
    const same = date.getFullYear() === year && date.getMonth() === month - 1 && date.getDate() === day;
    return same ? date : null;
  }
  return parse(`${trimmed}T00:00:00`);
}

// Whether a note lies within the typed bounds; a bound that does not parse yet does not limit.
export function noteInDateRange(note, dateFrom = state.dateFrom, dateTo = state.dateTo, now = new Date()) {
  const stamp = note?.createdAt || note?.updatedAt;
  const when = stamp ? parse(stamp) : now;
  if (!when) return false;
  const day = startOfDay(when);
  const from = parseFilterDate(dateFrom);
  const to = parseFilterDate(dateTo);
  if (from && day < startOfDay(from)) return false;
  if (to && day > endOfDay(to)) return false;
  return true;
}

// One part of the mask: from one open digit or two complete ones, under a limit (31 or 12).
function maskPart(digits, limit) {
  if (!digits) return { text: '', used: 0 };
  const tens = Math.floor(limit / 10);
  if (digits.length === 1) {
    const digit = Number(digits);
    return digit > tens ? { text: `0${digits}`, used: 1 } : { text: digits, used: 1 };
  }
  const value = Math.min(limit, Math.max(1, Number(digits.slice(0, 2))));
  return { text: String(value).padStart(2, '0'), used: 2 };
}

export function maskDateInput(typed) {
  const digits = String(typed ?? '').replace(/\D/g, '').slice(0, 8);
  const day = maskPart(digits.slice(0, 2), 31);
  const rest = digits.slice(day.used);
  const month = maskPart(rest.slice(0, 2), 12);
  const year = rest.slice(month.used).slice(0, 4);
  return [day.text, month.text, year].filter(Boolean).join('.').slice(0, 10);
}

const two = (n) => String(n).padStart(2, '0');

export function dateInputToISO(text) {
  const date = parseFilterDate(text);
  return date ? `${String(date.getFullYear()).padStart(4, '0')}-${two(date.getMonth() + 1)}-${two(date.getDate())}` : '';
}

export function isoDateToDisplay(text) {
  const date = parseFilterDate(text);
  return date ? `${two(date.getDate())}.${two(date.getMonth() + 1)}.${String(date.getFullYear()).padStart(4, '0')}` : '';
}
