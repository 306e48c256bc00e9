// The editor's actions menu of a live note.
import { escapeAttr, escapeHtml } from '../helpers/escape.js';
import { icon } from '../helpers/icons.js';
import { archiveSelected, toggleImportant, togglePinned, withShownNoteSelected } from './view.js';
import { shareSelectedNote } from '../notes/actions.js';
import { openSelectedNoteReminder } from '../panels/reminders.js';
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

// Sharing, the reminders panel and the versions panel belong to their own modules; the first two are the note
// menu's items too. `note` is the note the pane shows. Another page may have selected a note since the pane was
// drawn: the entry makes the shown note the selected one first, so it acts on what the user sees and the redraws it
// asks for (a dialog, a panel) keep showing that note. The file chooser opens in the click's own turn or not at all.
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
      return shareSelectedNote();
    case 'versions':
      return openVersionsPanel();
    case 'format-note':
      return formatSelectedNoteWithAI();
    case 'reminder':
      return openSelectedNoteReminder();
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
