// The reminders panel: the coming reminders of every live note, done and open-note buttons, and the form that
// adds a reminder to a chosen note or as a note of its own.
import { state } from '../state.js';
import { byId } from '../dom.js';
import { clock } from '../clock.js';
import { korvanel, adoptStore } from '../page.js';
import { render } from '../redraw.js';
import { escapeAttr, escapeHtml } from '../helpers/escape.js';
import { icon } from '../helpers/icons.js';
import { formatDate } from '../helpers/dates.js';
import { toast } from '../helpers/toast.js';
import { isInArchive } from '../list/archive.js';
import { activeRemindersForNote } from '../list/tasks.js';
import { noteListTitle } from '../list/notes.js';
import { listedById, selectedNote } from '../list/listing.js';
import { closeSearchState } from '../list/search.js';
import { bodyFromPlainText, bodyPreview } from '../../body/index.js';

export const REMINDER_TEXT_MAX = 160;
const MISSING_FIELDS = 'Укажи текст и время.';
const REMINDER_ADDED = 'Напоминание добавлено.';
const UNNAMED_REMINDER = 'Напоминание';

const notes = () => (Array.isArray(state.store?.notes) ? state.store.notes : []);
const storedNote = (id) => notes().find((note) => note && note.id === id) || null;

// The date format of reminders, here and in the editor's reminder list.
export const formatReminderDate = formatDate;

// Every coming reminder of a live note, earliest first; equal times keep the notes' order.
export function allReminders(store = state.store, now = clock.now()) {
  const entries = [];
  for (const note of Array.isArray(store?.notes) ? store.notes : []) {
    if (!note || isInArchive(note)) continue;
    for (const task of activeRemindersForNote(note, now)) entries.push({ note, task, due: Date.parse(task.dueAt) });
  }
  return entries.sort((a, b) => a.due - b.due);
}

const DATE_FIELD = /^(\d{4})-(\d{2})-(\d{2})$/;
const TIME_FIELD = /^(\d{2}):(\d{2})(?::(\d{2}))?$/;

// The date and time fields read as a local wall-clock time, built from its parts so that a day on which the
// clocks change gives the time the user typed (a date and time read through a text would be taken as UTC by
// some readers, and adding hours to midnight is an hour off on such days). A date that does not exist
// (31 February) gives null; a time inside the spring gap comes out as the engine moves it, an hour later.
export function localDueTime(dateText, timeText) {
  const date = DATE_FIELD.exec(String(dateText ?? '').trim());
  const time = TIME_FIELD.exec(String(timeText ?? '').trim());
  if (!date || !time) return null;
  const [year, month, day] = [Number(date[1]), Number(date[2]), Number(date[3])];
  const [hours, minutes, seconds] = [Number(time[1]), Number(time[2]), Number(time[3] ?? 0)];
  if (hours > 23 || minutes > 59 || seconds > 59) return null;
  const due = new Date(year, month - 1, day, hours, minutes, seconds, 0);
  if (due.getFullYear() !== year || due.getMonth() !== month - 1 || due.getDate() !== day) return null;
  return due;
}

export function newReminderTask(text, due, now = clock.now(), random = clock.random) {
  let suffix = '';
  while (suffix.length < 5) suffix += Math.floor(random() * 36).toString(36);
  const at = new Date(now).toISOString();
  return {
    id: `task-${now.toString(36)}-${suffix}`,
    text,
    dueAt: due.toISOString(),
    done: false,
    source: 'manual',
    createdAt: at,
    updatedAt: at,
  };
}

function emptyReminderFields() {
  state.reminderText = '';
  state.reminderDate = '';
  state.reminderTime = '';
  state.reminderNoteId = '';
}

export function closeRemindersPanel() {
  state.remindersOpen = false;
  state.reminderNoteId = '';
  render();
}

export function renderReminderRow({ note, task }) {
  return `<article class="reminder-row">` +
    `<button type="button" class="reminder-main" data-open-reminder-note="${escapeAttr(note.id)}">` +
    `<strong>${escapeHtml(task.text || UNNAMED_REMINDER)}</strong><span>${escapeHtml(noteListTitle(note))}</span></button>` +
    `<time datetime="${escapeAttr(task.dueAt)}">${escapeHtml(formatReminderDate(task.dueAt))}</time>` +
    `<button type="button" class="icon-button reminder-done" data-reminder-done="${escapeAttr(note.id)}" data-task-id="${escapeAttr(task.id)}" title="Выполнено" aria-label="Выполнено">${icon('check')}</button>` +
    `</article>`;
}

const two = (value) => String(value).padStart(2, '0');

// The engine draws an empty date or time field as a made-up date and time in plain text, which the user takes
// for a value the form then refuses: empty fields start at the next full hour, a real value that is used.
function fillEmptyDueFields(now = clock.now()) {
  if (state.reminderDate || state.reminderTime) return;
  const due = new Date(now);
  due.setMinutes(0, 0, 0);
  due.setHours(due.getHours() + 1);
  state.reminderDate = `${due.getFullYear()}-${two(due.getMonth() + 1)}-${two(due.getDate())}`;
  state.reminderTime = `${two(due.getHours())}:${two(due.getMinutes())}`;
}

// The fields' order of day, month and year is the user's, whatever language the page is marked with.
const fieldLanguage = () => escapeAttr(globalThis.navigator?.language || 'ru');

export function renderRemindersPanel() {
  if (!state.remindersOpen) return '';
  fillEmptyDueFields();
  const entries = allReminders();
  // An empty list says so once, in the list's own place.
  const subtitle = entries.length ? '<p>Все задачи с датой из заметок</p>' : '';
  const list = entries.length ? entries.map(renderReminderRow).join('') : '<div class="empty-state compact">Нет активных напоминаний.</div>';
  return `<div class="settings-backdrop reminders-backdrop" id="reminders-backdrop">` +
    `<section class="reminders-panel" role="dialog" aria-modal="true" aria-label="Напоминания">` +
    `<div class="settings-head"><div><h2>Напоминания</h2>${subtitle}</div>` +
    `<button type="button" class="icon-button" id="reminders-close" title="Закрыть" aria-label="Закрыть">${icon('x')}</button></div>` +
    `<form id="reminder-create" class="reminder-create" autocomplete="off" novalidate>` +
    `<input id="reminder-text" class="settings-input" type="text" maxlength="${REMINDER_TEXT_MAX}" placeholder="Текст уведомления" value="${escapeAttr(state.reminderText)}">` +
    `<div class="reminder-create-controls">` +
    `<label class="reminder-picker-field">${icon('calendar')}<input id="reminder-date" type="date" lang="${fieldLanguage()}" aria-label="Дата напоминания" value="${escapeAttr(state.reminderDate)}"></label>` +
    `<label class="reminder-picker-field">${icon('clock')}<input id="reminder-time" type="time" lang="${fieldLanguage()}" aria-label="Время напоминания" value="${escapeAttr(state.reminderTime)}"></label>` +
    `<button type="submit" class="primary-button">Добавить</button></div></form>` +
    `<div class="reminders-list">${list}</div>` +
    `</section></div>`;
}

// The task marked done; every other field of every task stays as stored.
export async function markReminderDone(noteId, taskId) {
  const note = storedNote(noteId);
  if (!note) return;
  const tasks = (Array.isArray(note.tasks) ? note.tasks : []).map((task) =>
    task && typeof task === 'object' && task.id === taskId ? { ...task, done: true } : task);
  adoptStore(state, await korvanel().updateNote(noteId, { tasks }));
  render();
}

export async function createTextReminder(event) {
  event?.preventDefault?.();
  const text = String(state.reminderText ?? '').trim().slice(0, REMINDER_TEXT_MAX);
  const due = state.reminderDate && state.reminderTime ? localDueTime(state.reminderDate, state.reminderTime) : null;
  if (text === '' || !due) {
    toast(MISSING_FIELDS);
    return;
  }
  const task = newReminderTask(text, due);
  const target = state.reminderNoteId ? storedNote(state.reminderNoteId) : null;
  if (target) {
    const tasks = [...(Array.isArray(target.tasks) ? target.tasks : []), task];
    adoptStore(state, await korvanel().updateNote(target.id, { tasks }));
    emptyReminderFields();
    state.remindersOpen = false;
    render();
    toast(REMINDER_ADDED);
    return;
  }
  const previousId = state.store?.selectedNoteId || '';
  // The text becomes the note's text as typed: markup characters in it stay characters.
  adoptStore(state, await korvanel().createNote({
    title: text, body: bodyFromPlainText(text), spaceId: 'uncategorized', allowEmpty: true, tasks: [task],
  }));
  const previous = previousId ? storedNote(previousId) : null;
  if (previous && !isInArchive(previous)) adoptStore(state, await korvanel().selectNote(previousId));
  emptyReminderFields();
  render();
  toast(REMINDER_ADDED);
}

// The panel for the selected note, its text field started from the note.
export function openSelectedNoteReminder() {
  const note = selectedNote(state, clock.now());
  if (!note) return;
  state.reminderNoteId = note.id;
  state.reminderText = String(note.title ?? '').trim() || bodyPreview(note.body).trim() || UNNAMED_REMINDER;
  state.remindersOpen = true;
  render();
}

const FIELDS = { 'reminder-text': 'reminderText', 'reminder-date': 'reminderDate', 'reminder-time': 'reminderTime' };

export function bindRemindersEvents({ signal } = {}) {
  const backdrop = byId('reminders-backdrop');
  if (!backdrop) return;
  backdrop.addEventListener('click', (event) => {
    if (event.target === backdrop || event.target.closest('#reminders-close')) {
      closeRemindersPanel();
      return;
    }
    const open = event.target.closest('[data-open-reminder-note]');
    if (open) {
      openReminderNote(open.dataset.openReminderNote);
      return;
    }
    const done = event.target.closest('[data-reminder-done]');
    if (done) markReminderDone(done.dataset.reminderDone, done.dataset.taskId);
  }, { signal });
  backdrop.addEventListener('input', (event) => {
    const field = FIELDS[event.target.id];
    if (field) state[field] = event.target.value;
  }, { signal });
  // The form checks its own fields and says what is missing; the engine's checks would stop the submit first.
  byId('reminder-create')?.addEventListener('submit', createTextReminder, { signal });
  // The engine focuses a date field that is clicked without giving its parts the keys: typing then changes
  // nothing. Focused again from the page, it takes the typed date from its first part on.
  byId('reminder-date')?.addEventListener('click', (event) => {
    const field = event.currentTarget;
    // After the engine has finished with the click.
    clock.setTimeout(() => {
      if (document.activeElement !== field) return;
      field.blur();
      field.focus();
    }, 0);
  }, { signal });
}

// The editor shows the listed note that is selected: a note the shown list leaves out is brought into it, by
// "Все заметки" for a note of another category and, should a search still leave it out, without the search.
async function openReminderNote(noteId) {
  adoptStore(state, await korvanel().selectNote(noteId));
  const listed = () => listedById(state, clock.now()).has(noteId);
  if (!listed()) state.filter = 'all';
  if (!listed()) closeSearchState();
  state.remindersOpen = false;
  render();
}
