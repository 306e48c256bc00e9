// The editor's actions menu of a live note.
import { state } from '../state.js';
import { render } from '../render.js';
import { escapeAttr, escapeHtml } from '../helpers/escape.js';
import { icon } from '../helpers/icons.js';
import { noteMenuAction } from '../dialogs/actions.js';
import { archiveSelected, flushEditorSave, toggleImportant, togglePinned, withShownNoteSelected } from './view.js';
import { openFilePicker } from '../media/files.js';
import { formatSelectedNoteWithAI } from './formatting.js';
import { openVersionsPanel } from '../panels/versions.js';

export function actionMenuEntries(note) {
  return [
    { action: 'pin', label: note.pinned ? 'Открепить' : 'Закрепить', icon: 'pin', className: note.pinned ? 'active' : '' },
    { action: 'important', label: note.important ? 'Снять важное' : 'Пометить важным', icon: 'star', className: note.important ? 'active' : '' },
    { action: 'reminder', label: 'Напомнить', icon: 'clock' },
    { action: 'file', label: 'Прикрепить файл', icon: 'file' },
    { action: 'versions', label: 'История версий', icon: 'archive' },
    { action: 'format-note', label: 'ИИ форматирование', icon: 'spark' },
    { action: 'share', label: 'Поделиться', icon: 'share' },
    { action: 'delete', label: 'Удалить', icon: 'trash', className: 'danger' },
  ];
}

export function actionMenuHTML(note) {
  const buttons = actionMenuEntries(note)
    .map(
      (entry) =>
        `<button type="button" data-menu-action="${escapeAttr(entry.action)}"${entry.className ? ` class="${entry.className}"` : ''}>` +
        `${icon(entry.icon)}<span>${escapeHtml(entry.label)}</span></button>`,
    )
    .join('');
  return (
    '<details id="editor-action-menu" class="editor-action-menu">' +
    `<summary class="icon-button" title="Действия" aria-label="Действия">${icon('more')}</summary>` +
    `<div class="editor-action-popover">${buttons}</div></details>`
  );
}

// The reminders and versions panels and sharing belong to their own modules; the reminders panel and sharing
// give their actions to the note menu, which this menu shares.
function openReminders(note) {
  const given = noteMenuAction('reminder');
  if (given) return given(note.id);
  flushEditorSave();
  state.reminderNoteId = note.id;
  state.remindersOpen = true;
  render();
  return undefined;
}


// `note` is the note the pane shows. Another page may have selected a note since the pane was drawn: the entry
// makes the shown note the selected one first, so it acts on what the user sees and the redraws it asks for
// (a dialog, a panel) keep showing that note. The file chooser opens in the click's own turn or not at all.
export function handleEditorMenuAction(event, note) {
  const button = event.target.closest('[data-menu-action]');
  if (!button) return undefined;
  event.preventDefault();
  const menu = button.closest('details');
  if (menu) menu.open = false;
  const action = button.dataset.menuAction;
  if (action === 'file') return openFilePicker(note.id);
  return withShownNoteSelected(() => runMenuAction(action, note));
}

function runMenuAction(action, note) {
  switch (action) {
    case 'share':
      return noteMenuAction('share')?.(note.id);
    case 'versions':
      return openVersionsPanel();
    case 'format-note':
      return formatSelectedNoteWithAI();
    case 'reminder':
      return openReminders(note);
    case 'important':
      return toggleImportant(note.id);
    case 'pin':
      return togglePinned(note.id);
    case 'delete':
      return archiveSelected(note.id);
    default:
      return undefined;
  }
}
