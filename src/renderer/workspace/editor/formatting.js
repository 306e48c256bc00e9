// Formatting a note's text by the service, shown in a preview before the note changes. The result is built on
// the note as it is when it arrives and again when it is applied: text typed or synced meanwhile is never
// replaced unseen; the result is refused with a message instead.
import { state } from '../state.js';
import { clock } from '../clock.js';
import { korvanel } from '../page.js';
import { render } from '../redraw.js';
import { toast } from '../helpers/toast.js';
import { failureMessage } from '../helpers/failure.js';
import { selectedNote } from '../list/listing.js';
import { bodyFromBlocks, imageIdsFromBody } from '../../body/body-format.js';
import { titleFromBody } from '../../body/derive.js';
import { stripTextFormatMarkers } from '../../body/rich-text.js';
import { flushEditorSave } from './view.js';
import { blocksOfNote, storedNote, storeBlocks } from '../media/note-blocks.js';
import { formattedBlocksForNote, formattingDidNotChangeText, notePlainTextFromParts, textToFormat } from './format-text.js';

const FORMAT_FAILED = 'Не удалось отформатировать заметку.';
export const FORMAT_TEXT_CHANGED = 'Текст заметки изменился, пока шло форматирование. Заметка не изменена: запусти форматирование еще раз.';

export { formattedBlocksForNote, formattingDidNotChangeText };
export { normalizeFormatCompareText } from './format-text.js';

// The note's blocks now, with what is typed and waiting saved first; null when the note is gone.
function blocksNow(noteId) {
  flushEditorSave();
  return storedNote(noteId) ? blocksOfNote(noteId) : null;
}

function previewFor(note, blocks, formatted, sent, replyTitle) {
  const own = String(note.title ?? '').trim();
  const next = formattedBlocksForNote(blocks, formatted);
  const body = bodyFromBlocks(next);
  const title = own || stripTextFormatMarkers(String(replyTitle ?? '')).trim() || titleFromBody(bodyFromBlocks([{ type: 'text', value: formatted }]));
  return { noteId: note.id, title, body, imageIds: imageIdsFromBody(body), preview: notePlainTextFromParts(title, next), formatted, sent };
}

export async function formatSelectedNoteWithAI() {
  const note = selectedNote(state, clock.now());
  if (!note) return;
  const blocks = blocksNow(note.id);
  const sent = blocks ? textToFormat(blocks) : '';
  if (sent === '') {
    toast('Нет текста для форматирования.');
    return;
  }
  toast('Форматирую...');
  try {
    const reply = await korvanel().formatNoteText({ text: sent });
    const formatted = String(reply?.formatted_text ?? '').trim();
    if (formatted === '') {
      toast('ИИ не вернул текст.');
      return;
    }
    if (formattingDidNotChangeText(formatted, [sent])) {
      toast('Текст не требует правки.');
      return;
    }
    const current = blocksNow(note.id);
    if (!current || textToFormat(current) !== sent) {
      toast(FORMAT_TEXT_CHANGED);
      return;
    }
    state.formatPreview = previewFor(storedNote(note.id), current, formatted, sent, reply?.title);
    render();
  } catch (error) {
    toast(failureMessage(error, FORMAT_FAILED));
  }
}

export async function applyFormatPreview() {
  const preview = state.formatPreview;
  if (!preview) return;
  state.formatPreview = null;
  const current = blocksNow(preview.noteId);
  if (!current || textToFormat(current) !== preview.sent) {
    render();
    toast(FORMAT_TEXT_CHANGED);
    return;
  }
  // Built again on the note as it is now, so a checklist ticked or an image added since stays.
  const next = formattedBlocksForNote(current, preview.formatted);
  try {
    await storeBlocks(preview.noteId, next, { title: preview.title });
  } catch (error) {
    render();
    toast(failureMessage(error, FORMAT_FAILED));
    return;
  }
  render();
  toast('Отформатировано');
}

export function closeFormatPreview() {
  state.formatPreview = null;
  render();
}
