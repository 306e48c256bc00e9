// Work the other page left unfinished when it saved.

import { AI_TITLE_PENDING } from './constants.js';
import { ignoreFailure } from './host.js';
import { notesPendingForSync, scheduleSync } from './sync.js';
import { generateMissingTitle } from './generated.js';
import { concernState } from './test-seam.js';

export const otherPageState = concernState({
  // The pending notes of the last document the other page wrote, to tell new work from a save that
  // only carried the same marks along (each page's failing runs would otherwise wake the other's).
  otherPagePendingKey: '',
});

// The quick-capture page closes right after its save, and its title request and sync timer end
// with it: this page finishes that work. Both pages may try; the later title finds the placeholder
// gone, and a second push of the same note changes nothing at the service.
export function finishOtherPageWork(store) {
  for (const note of store.notes) {
    if (note.title === AI_TITLE_PENDING) ignoreFailure(generateMissingTitle(note.id));
  }
  const key = notesPendingForSync(store).map((note) => note.id + ' ' + note.updatedAt).join('\n');
  if (key === otherPageState.otherPagePendingKey) return;
  otherPageState.otherPagePendingKey = key;
  if (key !== '') scheduleSync();
}
