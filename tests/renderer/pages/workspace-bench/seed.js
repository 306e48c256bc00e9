// Installs the in-memory page interface with the benchmark's store before the workspace loads.
import { installMemoryPage } from './memory-page.js';

const params = new URLSearchParams(location.search);
const COUNT = Number(params.get('notes') || 10000);
const LONG = Number(params.get('long') || 50000);
const WORDS = ['план', 'встреча', 'отчёт', 'идея', 'покупки', 'звонок', 'проект', 'заметка', 'слак', 'дом'];
const DAY = 86400000;
const BASE = Date.parse('2026-01-01T00:00:00Z');

function seedStore() {
  const notes = [];
  for (let i = 0; i < COUNT; i += 1) {
    const w = (k) => WORDS[(i * 7 + k) % WORDS.length];
    notes.push({
      id: `n${i}`, title: `${w(0)} ${i}`, body: `${w(1)} ${w(2)} ${i}\n${w(3)} и ${w(4)}`, tags: [w(5)],
      spaceId: ['uncategorized', 'ideas', 'work'][i % 3], tasks: [], archived: false, important: i % 97 === 0,
      pinned: i % 500 === 0, imageIds: [], deletedAt: null,
      createdAt: new Date(BASE + (i % 300) * DAY + i).toISOString(), updatedAt: new Date(BASE + i).toISOString(),
    });
  }
  // Paragraphs of a few lines each, as long notes are written.
  const paragraph = 'Длинная заметка с обычным текстом, чтобы проверить ввод. '.repeat(6).trimEnd() + '\n';
  notes[1] = { ...notes[1], title: 'длинная', body: paragraph.repeat(Math.ceil(LONG / paragraph.length)).slice(0, LONG) };
  return {
    theme: 'dark', security: { pinSetupCompleted: true }, authChoiceCompleted: true, aiEnabled: false, auth: null,
    spaces: [
      { id: 'uncategorized', name: 'Без категории', accent: '#9b9b92', icon: 'folder', parentId: '' },
      { id: 'ideas', name: 'Идеи', accent: '#a9b665', icon: 'bulb', parentId: '' },
      { id: 'work', name: 'Работа', accent: '#d8a657', icon: 'briefcase', parentId: '' },
    ],
    notes, selectedNoteId: notes[0].id,
  };
}

installMemoryPage(seedStore());
