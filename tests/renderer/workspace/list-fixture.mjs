// One small store that every listing case runs over: two roots (one with a subcategory), the archive with
// a fresh and an expired note, pinned, important, image, reminder and tagged notes, a Cyrillic alias.
export const NOW = Date.parse('2026-03-10T12:00:00Z');
const IMAGE = '11111111-2222-4333-8444-555555555555';

export const SPACES = [
  { id: 'uncategorized', name: 'Без категории', accent: '#9b9b92', icon: 'folder', parentId: '' },
  { id: 'work', name: 'Работа', accent: '#d8a657', icon: 'folder', parentId: '' },
  { id: 'space-sub', name: 'Отчёты', accent: '#7daea3', icon: 'folder', parentId: 'work' },
  { id: 'ideas', name: 'Идеи', accent: '#a9b665', icon: 'folder', parentId: '' },
];

const note = (fields) => ({
  title: '', body: '', tags: [], spaceId: 'uncategorized', tasks: [], archived: false, important: false,
  pinned: false, imageIds: [], deletedAt: null, createdAt: '2026-03-01T09:00:00Z', updatedAt: '2026-03-01T09:00:00Z',
  ...fields,
});

export const NOTES = [
  note({ id: 'plan', title: 'План недели', body: 'встреча с командой\nпотом отчёт', tags: ['Work Plan'], spaceId: 'work', createdAt: '2026-03-09T10:00:00Z' }),
  note({ id: 'pinned-old', title: 'Закреплённая', body: 'старая', pinned: true, createdAt: '2025-01-05T10:00:00Z' }),
  note({ id: 'report', title: 'Квартальный отчёт', body: 'цифры продаж', spaceId: 'space-sub', important: true, createdAt: '2026-03-08T10:00:00Z' }),
  note({ id: 'photo', title: '', body: `![](korvanel-image:${IMAGE})`, spaceId: 'ideas', createdAt: '2026-03-07T10:00:00Z' }),
  note({ id: 'call', title: 'Позвонить', body: 'обсудить slack канал', tags: ['звонки'], createdAt: '2026-03-06T10:00:00Z',
    tasks: [{ id: 't1', text: 'звонок', dueAt: '2026-03-11T08:00:00Z', done: false }] }),
  note({ id: 'overdue', title: 'Просрочено', body: 'прошлое', createdAt: '2026-03-05T10:00:00Z',
    tasks: [{ id: 't2', text: 'было', dueAt: '2026-03-01T08:00:00Z', done: false }] }),
  note({ id: 'alias', title: 'Команда', body: 'чат в слак', tags: ['voice'], createdAt: '2026-03-04T10:00:00Z' }),
  note({ id: 'same-time-a', title: 'Первая', body: 'равные', createdAt: '2026-02-01T10:00:00Z' }),
  note({ id: 'same-time-b', title: 'Вторая', body: 'равные', createdAt: '2026-02-01T10:00:00Z' }),
  note({ id: 'archived-fresh', title: 'Удалённая', body: 'в архиве отчёт', archived: true, deletedAt: '2026-03-09T00:00:00Z', spaceId: 'work' }),
  note({ id: 'archived-old', title: 'Давняя', body: 'истекла', archived: true, deletedAt: '2026-02-01T00:00:00Z' }),
];

export const IMAGE_ID = IMAGE;

export function view(fields = {}) {
  return {
    store: { notes: NOTES, spaces: SPACES, selectedNoteId: 'plan', aiEnabled: true },
    filter: 'all', query: '', dateFrom: '', dateTo: '', selectedTag: '',
    smartFilters: { important: false, images: false, tasks: false, reminders: false, overdue: false },
    aiSearchActive: false, aiSearchLoading: false, aiSearchError: '', aiSearchQuery: '', aiSearchResults: [],
    ...fields,
  };
}
