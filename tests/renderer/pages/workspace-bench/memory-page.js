// A page interface that keeps the store in memory, for timing the workspace's own views on stores larger than
// local storage holds: each operation changes its notes as the page interface would and answers the store.
const listeners = [];
let store = null;
let saves = 0;

function notify() {
  for (const listener of listeners) listener(store);
}

function save(next) {
  saves += 1;
  store = next;
  notify();
  return store;
}

function changeNote(id, patch) {
  const time = new Date().toISOString();
  const notes = store.notes.map((note) => (note.id === id ? { ...note, ...patch, title: patch.title ?? note.title, updatedAt: time } : note));
  return save({ ...store, notes });
}

export function installMemoryPage(initial) {
  store = initial;
  window.korvanel = {
    appVersion: 'bench',
    getStore: async () => store,
    updateSettings: async (patch) => save({ ...store, ...patch }),
    createNote: async ({ title = '', body = '', spaceId = 'uncategorized' } = {}) => {
      const note = { id: crypto.randomUUID(), title: title || 'Без названия', body, tags: [], spaceId, tasks: [], createdAt: new Date().toISOString(), updatedAt: new Date().toISOString() };
      return save({ ...store, notes: [note, ...store.notes], selectedNoteId: note.id });
    },
    updateNote: async (id, patch) => changeNote(id, patch),
    selectNote: async (id) => save({ ...store, selectedNoteId: id }),
    archiveNote: async (id) => changeNote(id, { archived: true, deletedAt: new Date().toISOString() }),
    restoreNote: async (id) => changeNote(id, { archived: false, deletedAt: null }),
    acceptSuggestion: async () => store,
    hideSuggestion: async () => store,
    aiSearch: async () => ({ results: [] }),
    syncNow: async () => store,
    checkConnectivity: async () => true,
    checkForUpdate: async () => null,
    isRealtimeConnected: () => false,
    onStoreChanged: (callback) => listeners.push(callback),
  };
  window.__benchSaves = () => saves;
}
