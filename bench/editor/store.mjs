// The benchmarks' store: a user's notes written into the running program's store, as an import would bring them.
import { drawn, pageBody as page, pageCall } from '../../tests/e2e/workspace-stores.mjs';

export { page };

export const LONG_NOTE_CHARS = 50000;
export const LONG_NOTE_ID = 'bench-long';

// The store of a user with `count` notes in three categories, one of them `LONG_NOTE_CHARS` long (the newest, and
// the selected one), written whole into the program's store as an import would bring it; the page is then loaded
// again so it starts on that store as it would at a start of the program.
export async function seedStore(app, count) {
  await pageCall(app, 'clearPin');
  await pageCall(app, 'setAuthChoiceCompleted', true);
  const chars = await page(app, `
    const [count, longChars, longId] = args;
    const store = await window.korvanel.getStore();
    const words = ['план', 'встреча', 'отчёт', 'идея', 'покупки', 'звонок', 'проект', 'заметка', 'письмо', 'дом'];
    const day = 86400000;
    const base = Date.parse('2026-01-01T00:00:00Z');
    store.spaces = [
      { id: 'uncategorized', name: 'Без категории', accent: '#9b9b92', icon: 'folder', parentId: '' },
      { id: 'ideas', name: 'Идеи', accent: '#a9b665', icon: 'bulb', parentId: '' },
      { id: 'work', name: 'Работа', accent: '#d8a657', icon: 'briefcase', parentId: '' },
    ];
    const line = 'Русский текст заметки, строка за строкой, с разными словами. ';
    const notes = [];
    for (let i = 0; i < count; i += 1) {
      const w = (k) => words[(i * 7 + k) % words.length];
      const time = new Date(base + (i % 300) * day + i).toISOString();
      notes.push({ id: 'bulk-' + i, title: w(0) + ' ' + i, body: w(1) + ' ' + w(2) + ' ' + i + '\\n' + line.repeat(8) + w(3) + ' и ' + w(4),
        tags: [w(5)], spaceId: ['uncategorized', 'ideas', 'work'][i % 3], tasks: [], imageIds: [],
        important: i % 97 === 0, pinned: false, createdAt: time, updatedAt: time });
    }
    // Paragraphs of a few lines each, as long notes are written.
    const paragraph = 'Длинная заметка с обычным текстом, чтобы проверить ввод. '.repeat(6).trimEnd() + '\\n';
    const now = new Date().toISOString();
    notes.unshift({ id: longId, title: 'Длинная заметка', body: paragraph.repeat(Math.ceil(longChars / paragraph.length)).slice(0, longChars),
      tags: [], spaceId: 'uncategorized', tasks: [], imageIds: [], createdAt: now, updatedAt: now });
    store.notes = notes;
    store.selectedNoteId = longId;
    const raw = JSON.stringify(store);
    await window.__KORVANEL_SHELL__.invoke('write_app_store', { raw });
    return raw.length;`, [count, LONG_NOTE_CHARS, LONG_NOTE_ID]);
  await app.call('POST', '/refresh', {});
  await drawn(app);
  await app.waitFor(() => app.script(`return document.querySelectorAll('#notes-list [data-note-id]').length > 0 &&
    document.getElementById('editor')?.dataset.renderedNoteId === arguments[0]`, [LONG_NOTE_ID]), { timeout: 120000, interval: 250 });
  return chars;
}

