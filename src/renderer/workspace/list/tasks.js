// A note's tasks as the list, the editor and the reminders panel read them.

function timeOf(text) {
  const time = Date.parse(text);
  return Number.isFinite(time) ? time : null;
}

function fallbackTaskId(now) {
  const random = Math.random().toString(36).slice(2, 7);
  return `task-${now.toString(36)}-${random}`;
}

export function tasksForNote(note, now = Date.now()) {
  const tasks = Array.isArray(note?.tasks) ? note.tasks : [];
  const result = [];
  for (const task of tasks) {
    if (task === null || typeof task !== 'object' || Array.isArray(task)) continue;
    const text = String(task.text ?? '').trim();
    const dueAt = task.dueAt ? String(task.dueAt) : '';
    if (text === '' && dueAt === '') continue;
    const id = task.id ? String(task.id) : fallbackTaskId(now);
    result.push({ id, text, dueAt, done: task.done === true });
  }
  return result;
}

// Reminders still ahead: a due time later than now, not done, earliest first.
export function activeRemindersForNote(note, now = Date.now()) {
  return tasksForNote(note, now)
    .filter((task) => !task.done && task.dueAt !== '' && (timeOf(task.dueAt) ?? -Infinity) > now)
    .sort((a, b) => timeOf(a.dueAt) - timeOf(b.dueAt));
}

export function nextReminderForNote(note, now = Date.now()) {
  return activeRemindersForNote(note, now)[0] ?? null;
}

export function noteHasReminder(note, now = Date.now()) {
  return nextReminderForNote(note, now) !== null;
}

export function isTaskOverdue(task, now = Date.now()) {
  if (!task || task.done === true || !task.dueAt) return false;
  const due = timeOf(task.dueAt);
  return due !== null && due < now;
}
