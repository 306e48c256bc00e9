// The display helpers: the date mask and parsing, dates in "ru-RU", the shortcut display form, the avatar,
// escaping and the text of a failure.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  dateInputToISO, endOfDay, formatDate, formatNoteDate, isoDateToDisplay, maskDateInput, noteInDateRange,
  noteSortDate, parseFilterDate, startOfDay,
} from '../../../src/renderer/workspace/helpers/dates.js';
import { displayShortcut } from '../../../src/renderer/workspace/helpers/shortcut.js';
import { escapeAttr, escapeHtml } from '../../../src/renderer/workspace/helpers/escape.js';
import { accountAvatar, accountInitial } from '../../../src/renderer/workspace/helpers/avatar.js';
import { failureMessage } from '../../../src/renderer/workspace/helpers/failure.js';

test('the date mask completes, clamps and cuts what is typed', () => {
  const cases = [
    ['4', '04'], ['3', '3'], ['35', '31'], ['00', '01'], ['15022024', '15.02.2024'], ['31132024', '31.12.2024'],
    ['1a5.0b2', '15.02'], ['150220245', '15.02.2024'], ['', ''], ['abc', ''], ['05', '05'], ['051', '05.1'],
    ['0512', '05.12'], ['512', '31.02'], ['052', '05.02'], ['0500', '05.01'], ['15.02.20', '15.02.20'],
    ['99999999', '31.12.9999'], ['1', '1'], ['13', '13'], ['0', '0'], ['01.3', '01.03'],
  ];
  for (const [typed, expected] of cases) assert.equal(maskDateInput(typed), expected, typed);
});

test('typing 5, 1, 2 into a date field shows 05, 05.1, 05.12', () => {
  let field = '';
  const shown = [];
  for (const key of ['5', '1', '2']) {
    field = maskDateInput(field + key);
    shown.push(field);
  }
  assert.deepEqual(shown, ['05', '05.1', '05.12']);
});

test('filter dates parse as local midnight and refuse days that do not exist', () => {
  const local = (y, m, d) => new Date(y, m - 1, d).getTime();
  const cases = [
    ['1.2.2024', local(2024, 2, 1)], ['31.02.2024', null], ['29.02.2024', local(2024, 2, 29)], ['29.02.2023', null],
    ['2024-02-15', local(2024, 2, 15)], [' 15.02.2024 ', local(2024, 2, 15)], ['15.02', null], ['', null],
    [null, null], ['garbage', null], ['00.01.2024', null],
  ];
  for (const [text, expected] of cases) assert.equal(parseFilterDate(text)?.getTime() ?? null, expected, String(text));
  assert.equal(dateInputToISO('15.02.2024'), '2024-02-15');
  assert.equal(dateInputToISO('15.02'), '');
  assert.equal(dateInputToISO('1.2.2024'), '2024-02-01');
  assert.equal(isoDateToDisplay('2024-02-15'), '15.02.2024');
  assert.equal(isoDateToDisplay(''), '');
});

test('the date range is inclusive at both ends, in local time, and a partial bound does not filter', () => {
  const at = (y, m, d, h, min) => new Date(y, m - 1, d, h, min).toISOString();
  const cases = [
    [{ createdAt: at(2024, 3, 1, 23, 59) }, '01.03.2024', '01.03.2024', true],
    [{ createdAt: at(2024, 3, 2, 0, 0) }, '01.03.2024', '01.03.2024', false],
    [{ createdAt: at(2024, 2, 29, 23, 59) }, '01.03.2024', '', false],
    [{ createdAt: at(2024, 2, 29, 23, 59) }, '01.03', '', true],
    [{ updatedAt: at(2024, 3, 5, 12, 0) }, '', '04.03.2024', false],
    [{ createdAt: 'not a time' }, '', '', false],
    [{}, '', '', true],
  ];
  for (const [note, from, to, expected] of cases) assert.equal(noteInDateRange(note, from, to), expected, JSON.stringify([note, from, to]));
  const day = new Date(2024, 2, 1, 15, 30);
  assert.equal(startOfDay(day).getTime(), new Date(2024, 2, 1).getTime());
  assert.equal(endOfDay(day).getTime(), new Date(2024, 2, 1, 23, 59, 59, 999).getTime());
  assert.equal(day.getHours(), 15, 'the date given is left as it was');
  assert.equal(noteSortDate({ updatedAt: 'u' }), 'u');
  assert.equal(noteSortDate({}), 0);
});

test('dates show in ru-RU, with the year only when it is not this year', () => {
  const now = new Date(2026, 5, 10);
  assert.equal(formatNoteDate(new Date(2026, 1, 3).toISOString(), now), new Intl.DateTimeFormat('ru-RU', { day: 'numeric', month: 'short' }).format(new Date(2026, 1, 3)));
  assert.match(formatNoteDate(new Date(2025, 1, 3).toISOString(), now), /2025/);
  assert.doesNotMatch(formatNoteDate(new Date(2026, 1, 3).toISOString(), now), /2026/);
  assert.match(formatNoteDate(new Date(2025, 1, 3).toISOString(), now), /фев/);
  assert.equal(formatDate(''), '');
  assert.equal(formatDate('yesterday'), '');
  assert.equal(formatNoteDate('nonsense'), '');
  assert.match(formatDate(new Date(2024, 0, 5, 9, 7).getTime()), /5 янв.*09:07/);
});

test('shortcuts show with spaced pluses and short modifier names', () => {
  const cases = [
    ['Ctrl+Alt+N', 'Ctrl + Alt + N'], ['Control+Shift+F5', 'Ctrl + Shift + F5'], ['CommandOrControl+K', 'Ctrl + K'],
    ['Command+Shift+P', 'Cmd + Shift + P'], ['', ''], [undefined, ''], [null, ''],
  ];
  for (const [accelerator, expected] of cases) assert.equal(displayShortcut(accelerator), expected, String(accelerator));
});

test('escaping leaves no markup of a hostile text, and shows a zero as 0', () => {
  const hostile = `<img src=x onerror="alert('x')">&amp;</script><svg/onload=1>`;
  const escaped = escapeHtml(hostile);
  assert.equal(escaped, '&lt;img src=x onerror=&quot;alert(&#039;x&#039;)&quot;&gt;&amp;amp;&lt;/script&gt;&lt;svg/onload=1&gt;');
  assert.doesNotMatch(escaped, /[<>"']/);
  const cases = [[0, '0'], [null, ''], [undefined, ''], [false, ''], ['', ''], [12, '12'], [true, 'true'], ['&amp;', '&amp;amp;']];
  for (const [value, expected] of cases) assert.equal(escapeHtml(value), expected, String(value));
  assert.equal(escapeAttr('two\nlines'), 'two lines');
  assert.equal(escapeAttr('"quoted"\n<b>'), '&quot;quoted&quot; &lt;b&gt;');
});

test('the avatar shows the picture when there is one and the initial always', () => {
  assert.equal(accountInitial({ name: 'мария' }), 'М');
  assert.equal(accountInitial({ email: 'ann@example.com' }), 'A');
  assert.equal(accountInitial({}), 'G');
  assert.equal(accountInitial(null), 'G');
  assert.equal(accountInitial({ name: '   ', email: ' bob@x' }), 'B');
  assert.equal(accountAvatar({ name: 'Ann' }), '<div class="account-avatar"><span>A</span></div>');
  const withPicture = accountAvatar({ name: 'Ann', avatar_url: ' ', photo_url: 'https://h/p.png?a=1&b="2"', picture: 'https://other' });
  assert.match(withPicture, /^<div class="account-avatar image" data-account-avatar><span>A<\/span><img data-account-avatar-img src="https:\/\/h\/p\.png\?a=1&amp;b=&quot;2&quot;" alt="" referrerpolicy="no-referrer" loading="lazy"><\/div>$/);
  const hostile = accountAvatar({ name: '<b>', picture: '" onerror="x' });
  assert.doesNotMatch(hostile, /<b>|" onerror/);
});

test('a failure shows an Error\'s message as it is, a host command\'s bare text after the operation\'s words, else the words alone', () => {
  const cases = [
    // the rejection, what is shown
    [new Error('Сервис недоступен.'), 'Сервис недоступен.'],
    ['File exists (os error 17)', 'запасной: File exists (os error 17)'],
    [Object.assign(new Error(''), { code: 5 }), 'запасной'],
    ['', 'запасной'],
    [undefined, 'запасной'],
    [null, 'запасной'],
    [{ message: 42 }, 'запасной'],
    [42, 'запасной'],
  ];
  for (const [error, shown] of cases) assert.equal(failureMessage(error, 'запасной'), shown, String(error));
  assert.equal(failureMessage(undefined), '');
  assert.equal(failureMessage('disk full'), 'disk full');
  assert.equal(failureMessage('disk full', 'Не удалось сохранить.'), 'Не удалось сохранить: disk full');
});
