// The note editor: builds the pane for the selected note, wires it, and keeps its typed text safe across
// rebuilds. Everything typed is saved into the note it was typed in (the note the pane shows), 360 ms after
// the last input, at once by the button, and before anything replaces the pane or the page goes away.
import { state } from '../state.js';
import { byId } from '../dom.js';
import { clock } from '../clock.js';
import { viewLifetime } from '../view.js';
import { escapeAttr, escapeHtml } from '../helpers/escape.js';
import { icon } from '../helpers/icons.js';
import { formatDate } from '../helpers/dates.js';
import { toast } from '../helpers/toast.js';
import { korvanel, adoptStore } from '../page.js';
import { REDRAW, render, requestRedraw } from '../redraw.js';
import { selectedNote } from '../list/listing.js';
import { archiveRetentionDays, isInArchive } from '../list/archive.js';
import { activeRemindersForNote, tasksForNote } from '../list/tasks.js';
import { normalizeTag, visibleTags } from '../list/tags.js';
import { isValidImageId, parseBodyBlocks, renderRichEditorHtml } from './body.js';
import { collectBodyBlocks, markTextBlockChanged } from './read.js';
import { createSaver } from './save.js';
import { draftOf, withDraft } from './drafts.js';
import { actions } from '../actions.js';
import { deleteNoteRequest, deleteTagRequest } from '../dialogs/confirm-requests.js';
import { bindTextBlocks, textFormatPopoverHTML } from '../text/selection.js';
import { confirmPermanentDelete, copySelectedNoteText } from '../notes/actions.js';
import { formatReminderDate, markReminderDone } from '../panels/reminders.js';
import { spaceOptionsHTML } from './spaces.js';
import { sameItems, valueText } from '../helpers/same.js';

const UNTITLED = 'Без названия';
const GENERATED_TITLE_HINTS = new Set([UNTITLED, 'Новая заметка']);
const IMAGE_MARKER_START = '![](korvanel-image:';
const TITLE_MAX = 96;
const TAG_INPUT_MAX = 34;
const TEXTAREA_MIN_HEIGHT = 26;

const nextSignal = viewLifetime();

// What the pane shows: the note, the title as first drawn, and the build it was drawn from.
// `titleBaseline` is the field's text as drawn, `builtTitle` the stored title it was drawn from.
const shown = { noteId: null, titleBaseline: '', builtTitle: '', build: null };

const editorRoot = () => byId('editor');
const titleField = () => byId('title-input');

// Notes by id, built once per change of the store's notes.
let notesIndex = { notes: null, byId: new Map() };
function storedNote(noteId) {
  const notes = state.store?.notes;
  if (!Array.isArray(notes)) return null;
  if (!sameItems(notesIndex.notes, notes)) notesIndex = { notes, byId: new Map(notes.map((note) => [note.id, note])) };
  notesIndex.notes = notes;
  return notesIndex.byId.get(noteId) ?? null;
}

// Whether the title field, untouched, may be saved as it reads: only while it shows the stored title as it
// still is (or empty for an untitled note). A title stored since, or a field that shows a stand-in
// ("Изображение"), is left as stored.
function untouchedTitleSaves(noteId) {
  const { titleBaseline, builtTitle } = shown;
  const standsFor = titleBaseline === builtTitle || (titleBaseline === '' && builtTitle === UNTITLED);
  return standsFor && withDraft(storedNote(noteId))?.title === builtTitle;
}

// The editor as it stands, for the note it shows. The title field goes as typed when the user changed it;
// untouched, only while it still stands for the stored title, so it never writes a stand-in or an older
// title over a title stored since (a generated one, or one from the other window).
function readEditor() {
  const root = editorRoot();
  const noteId = root?.dataset.renderedNoteId;
  if (!noteId || noteId !== shown.noteId || !root.querySelector('#body-blocks')) return null;
  const edit = { noteId, body: collectBodyBlocks(root) };
  const title = titleField();
  if (title && (title.value !== shown.titleBaseline || untouchedTitleSaves(noteId))) edit.title = title.value;
  return edit;
}

const saver = createSaver({
  page: { updateNote: (...args) => korvanel().updateNote(...args) },
  clock,
  state,
  readEditor,
  isArchived: (noteId) => isInArchive(storedNote(noteId)),
  afterSave: (store, edit) => {
    // A stored title is no longer the user's unsaved change: a title stored later may replace it in place.
    adoptStore(state, store);
    const title = titleField();
    if (edit.title !== undefined && edit.noteId === shown.noteId && title?.value === edit.title) {
      shown.titleBaseline = edit.title;
      shown.builtTitle = String(storedNote(edit.noteId)?.title ?? edit.title);
    }
    requestRedraw(REDRAW.LIST_SIDEBAR);
  },
  onArchivedSave: () => render(),
  updateButton: () => updateEditorSaveButton(),
});

export const scheduleSave = () => saver.scheduleSave();
export const saveEditor = () => saver.saveEditor();

export function saveEditorNow() {
  const saved = saver.saveEditorNow();
  toast('Сохранено.');
  return saved;
}

// Runs a waiting save now, reading the pane before anything replaces it. Every path that rebuilds or
// replaces the editor calls this first; so do closing and hiding the window.
export function flushEditorSave() {
  return saver.flushPendingSave();
}

export const editorSaveSettled = () => saver.settled();

// The id of the note the pane shows, or null.
export const shownNoteId = () => shown.noteId;

// Runs an action of the pane once the note it shows is the selected note. Another page may have selected a
// note while the pane waited for the user to let go: the action acts on what the user sees, and the redraws
// it asks for (a dialog, a panel, the rebuilt editor) keep showing that note. At once when it is selected.
export function withShownNoteSelected(action) {
  const noteId = shown.noteId;
  if (!noteId || !storedNote(noteId) || state.store?.selectedNoteId === noteId) return action();
  return Promise.resolve(korvanel().selectNote(noteId)).then((store) => {
    adoptStore(state, store);
    return action();
  });
}

export function updateEditorSaveButton() {
  const button = byId('editor-save');
  if (!button) return;
  const label = state.editorSaveConfirmed ? 'Сохранено' : 'Сохранить';
  button.classList.toggle('saved', state.editorSaveConfirmed);
  button.title = label;
  button.setAttribute('aria-label', label);
  button.innerHTML = `${icon('check')}<span>${label}</span>`;
}

// The title field's text for a note: empty for an untitled blank note, "Изображение" for an image title.
function titleFieldValue(note) {
  const title = String(note.title ?? '');
  if (title === UNTITLED && String(note.body ?? '').trim() === '') return '';
  if (title.trim().startsWith(IMAGE_MARKER_START)) return 'Изображение';
  return title;
}

export function editorBlocksForNote(note) {
  const blocks = parseBodyBlocks(note.body);
  const present = new Set(blocks.filter((block) => block.type === 'image').map((block) => block.id));
  for (const id of Array.isArray(note.imageIds) ? note.imageIds : []) {
    if (isValidImageId(id) && !present.has(id)) {
      blocks.push({ type: 'image', id });
      present.add(id);
    }
  }
  if (!blocks.some((block) => block.type === 'text') || blocks.at(-1).type !== 'text') blocks.push({ type: 'text', value: '' });
  return blocks;
}

function textBlockHTML(block, archived) {
  const raw = String(block.value ?? '');
  return (
    '<div class="body-text-block" data-editor-block data-body-text-block>' +
    // The stored markup keeps its line ends: escapeAttr would turn them into blanks.
    `<div class="body-input rich-text-input" data-body-text data-body-raw="${escapeHtml(raw)}"` +
    ` contenteditable="${archived ? 'false' : 'true'}" role="textbox" aria-multiline="true" aria-label="Текст заметки" spellcheck="true">` +
    `${renderRichEditorHtml(raw)}</div></div>`
  );
}

export function renderEditorBlock(block, position, archived) {
  if (block.type === 'image') return actions.editor.imageBlockHTML(block, position, archived);
  if (block.type === 'file') return actions.editor.fileBlockHTML(block, position, archived);
  if (block.type === 'checklist') return actions.editor.checklistBlockHTML(block, position, archived);
  return textBlockHTML(block, archived);
}

export function renderBodyBlocks(note, archived) {
  const blocks = editorBlocksForNote(note);
  return `<div id="body-blocks" class="body-blocks">${blocks.map((block, index) => renderEditorBlock(block, index, archived)).join('')}</div>`;
}

export function suggestionsForNote(note) {
  const suggestions = note?.suggestions && typeof note.suggestions === 'object' ? note.suggestions : {};
  return {
    spaceId: '',
    important: null,
    tasks: tasksForNote({ tasks: suggestions.tasks }),
    reason: String(suggestions.reason || note?.suggestionReason || '').trim(),
    hidden: suggestions.hidden === true,
  };
}

export function hasSuggestions(note) {
  const suggestion = suggestionsForNote(note);
  return !suggestion.hidden && suggestion.tasks.length > 0;
}

export function suggestionTitle(suggestion) {
  return suggestion.tasks.length > 0 ? `Напоминаний: ${suggestion.tasks.length}` : 'Есть напоминание';
}

export function renderNoteReminders(tasks) {
  if (tasks.length === 0) return '';
  const rows = tasks
    .map(
      (task) =>
        `<li class="note-reminder"><span class="note-reminder-icon">${icon('clock')}</span>` +
        `<span class="note-reminder-text"><strong>${escapeHtml(task.text || 'Напоминание')}</strong><time>${escapeHtml(formatReminderDate(task.dueAt))}</time></span>` +
        `<button type="button" class="icon-button" data-editor-reminder-done="${escapeAttr(task.id)}" title="Выполнено" aria-label="Выполнено">${icon('check')}</button></li>`,
    )
    .join('');
  return `<ul class="note-reminders" aria-label="Напоминания заметки">${rows}</ul>`;
}

export function renderEditorInsertPanel(note, archived) {
  const tags = visibleTags(note);
  if (archived && tags.length === 0) return '';
  const tagItems = tags
    .map(
      (tag) =>
        `<span class="tag"><span class="tag-text">#${escapeHtml(tag)}</span>` +
        (archived ? '' : `<button type="button" data-remove-tag="${escapeAttr(tag)}" title="Убрать тег" aria-label="Убрать тег">×</button>`) +
        '</span>',
    )
    .join('');
  const tagRow = tags.length ? `<div class="tags">${tagItems}</div>` : '';
  const actions = archived
    ? ''
    : '<div class="editor-insert-actions">' +
      `<form id="tag-add-form" class="tag-add-form">${icon('tag')}` +
      `<input id="tag-input" class="tag-input" name="korvanel-tag-${escapeAttr(note.id || 'draft')}" type="text" maxlength="${TAG_INPUT_MAX}" placeholder="Тег"` +
      ' autocomplete="off" autocorrect="off" autocapitalize="off" spellcheck="false" data-lpignore="true" data-1p-ignore data-bwignore>' +
      '<button type="submit">Добавить</button></form>' +
      `<button type="button" id="editor-bottom-image" class="insert-panel-button" title="Изображение">${icon('image')}<span>Изображение</span></button>` +
      `<button type="button" id="editor-bottom-list" class="insert-panel-button" title="Список">${icon('checklist')}<span>Список</span></button>` +
      `<button type="button" id="editor-bottom-copy" class="insert-panel-button insert-panel-copy" title="Скопировать текст" aria-label="Скопировать текст">${icon('copy')}</button>` +
      '</div>';
  return `<section class="editor-tags editor-insert-panel" aria-label="Вставка в заметку">${tagRow}${actions}</section>`;
}

function toolbarHTML(note, archived) {
  const meta =
    '<div class="editor-meta">' +
    `<select id="space-select" class="space-select" aria-label="Категория заметки"${archived ? ' disabled' : ''}>${spaceOptionsHTML(state.store?.spaces, note.spaceId)}</select>` +
    `<span class="editor-meta-line">Обновлено ${escapeHtml(formatDate(note.updatedAt))}</span></div>`;
  let buttons;
  if (archived) {
    buttons =
      `<button type="button" id="restore-note" class="ghost-button" title="Восстановить">${icon('arrow')}<span>Восстановить</span></button>` +
      `<button type="button" id="delete-permanent-note" class="danger-button" title="Удалить">${icon('trash')}<span>Удалить</span></button>`;
  } else {
    const label = state.editorSaveConfirmed ? 'Сохранено' : 'Сохранить';
    buttons =
      `<button type="button" id="editor-save" class="ghost-button editor-save-button${state.editorSaveConfirmed ? ' saved' : ''}" title="${label}" aria-label="${label}">${icon('check')}<span>${label}</span></button>` +
      actions.editor.actionMenuHTML(note);
  }
  return `<div class="editor-toolbar">${meta}<div class="editor-actions">${buttons}</div></div>`;
}

function contentHTML(note, archived) {
  const parts = [];
  if (archived) {
    parts.push(
      '<div class="archive-notice"><strong>Заметка в архиве</strong>' +
        `<span>Она хранится ${archiveRetentionDays} дн. после удаления. Восстанови ее, чтобы снова редактировать и синхронизировать как обычную заметку.</span></div>`,
    );
  }
  if (hasSuggestions(note)) {
    const suggestion = suggestionsForNote(note);
    parts.push(
      `<div class="suggestion"><div><strong>${escapeHtml(suggestionTitle(suggestion))}</strong>` +
        `<span>${escapeHtml(suggestion.reason || 'Найдено явное напоминание.')}</span></div>` +
        '<div class="suggestion-actions"><button type="button" id="accept-suggestion" class="ghost-button tiny">Применить</button>' +
        '<button type="button" id="hide-suggestion" class="ghost-button tiny">Скрыть</button></div></div>',
    );
  }
  parts.push(
    `<textarea id="title-input" class="title-input${note.important ? ' important-title' : ''}" rows="1" maxlength="${TITLE_MAX}"` +
      ` placeholder="${UNTITLED}" aria-label="Название заметки"${archived ? ' readonly' : ''}>${escapeHtml(titleFieldValue(note))}</textarea>`,
    '<div class="title-divider"></div>',
    renderNoteReminders(activeRemindersForNote(note, clock.now())),
    renderBodyBlocks(note, archived),
  );
  if (!archived) parts.push(textFormatPopoverHTML());
  parts.push(
    '<input id="image-input" class="hidden-image-input" type="file" accept="image/*" multiple hidden>',
    '<input id="file-input" class="hidden-image-input" type="file" multiple hidden>',
  );
  return `<div class="editor-content">${parts.join('')}</div>`;
}

export function autoSizeTextarea(element) {
  if (!element) return;
  element.style.height = 'auto';
  element.style.height = `${Math.max(TEXTAREA_MIN_HEIGHT, element.scrollHeight)}px`;
}

export function clearGeneratedTitle(event) {
  const field = event.target;
  if (GENERATED_TITLE_HINTS.has(field.value.trim())) field.value = '';
}

// A title is one line: Enter goes on to the start of the text, and line breaks that arrive by paste or drop
// become blanks.
function moveFromTitleOnEnter(event) {
  if (event.key !== 'Enter' || event.isComposing) return;
  event.preventDefault();
  const text = document.querySelector('#body-blocks [data-body-text]');
  if (!text || text.getAttribute('contenteditable') !== 'true') return;
  placeCaret(text, 'start');
}

const TITLE_LINE_BREAK = /\s*[\r\n]\s*/g;

function keepTitleOnOneLine(field) {
  if (!/[\r\n]/.test(field.value)) return;
  const before = field.value.slice(0, field.selectionStart).replace(TITLE_LINE_BREAK, ' ');
  field.value = before + field.value.slice(field.selectionStart).replace(TITLE_LINE_BREAK, ' ');
  field.setSelectionRange(before.length, before.length);
}

// The list row shows the title while it is typed; nothing is stored until the save.
export function updateSelectedNoteDraft(patch) {
  const noteId = shown.noteId;
  if (!noteId || !storedNote(noteId)) return;
  if (Object.hasOwn(patch, 'title')) {
    const row = document.querySelector(`#notes-list [data-note-id="${CSS.escape(noteId)}"] .note-row-title`);
    if (row) row.textContent = patch.title.trim() || row.textContent;
  }
}

const BLANK_CLICK_IGNORED = 'textarea, input, button, select, summary, details, label, [data-body-text], [data-body-image], [data-checklist-block], .image-block, .checklist-block, .tag, .tags, .tag-add-form, .editor-toolbar, .editor-action-menu';

export function handleEditorBlankClick(event) {
  if (event.defaultPrevented) return;
  const tagInput = byId('tag-input');
  if (tagInput && document.activeElement === tagInput && !event.target.closest('.tag-add-form')) tagInput.blur();
  if (event.target.closest(BLANK_CLICK_IGNORED)) return;
  const blocks = document.querySelectorAll('#body-blocks [data-body-text]');
  const last = blocks[blocks.length - 1];
  if (!last || last.getAttribute('contenteditable') !== 'true') return;
  placeCaret(last, 'end');
}

// Focuses a text block with the caret at its start or its end.
function placeCaret(text, where) {
  text.focus();
  const range = document.createRange();
  range.selectNodeContents(text);
  range.collapse(where === 'start');
  const selection = window.getSelection();
  selection.removeAllRanges();
  selection.addRange(range);
}

// A rebuild of the same note from the same data would draw the same pane: it is skipped, so typing in the
// search field or a redraw after a save costs nothing here and the caret stays.
function buildKey(note, archived) {
  return { note, draft: draftOf(note.id), spaces: valueText(state.store?.spaces), archived, confirmed: state.editorSaveConfirmed };
}

const sameBuild = (a, b) =>
  a && b && a.note === b.note && a.draft === b.draft && a.spaces === b.spaces && a.archived === b.archived && a.confirmed === b.confirmed;

export function renderEditor({ force = false } = {}) {
  flushEditorSave();
  const root = editorRoot();
  if (!root) return;
  const stored = selectedNote(state, clock.now());
  if (!stored) {
    nextSignal();
    shown.noteId = null;
    shown.build = null;
    root.dataset.renderedNoteId = '';
    root.innerHTML = '<div class="editor-empty">Открой маленькое окно быстрой заметки или выбери заметку из списка.</div>';
    return;
  }
  const note = withDraft(stored);
  const archived = isInArchive(note);
  const build = buildKey(stored, archived);
  if (!force && root.dataset.renderedNoteId === note.id && root.querySelector('#body-blocks') && sameBuild(shown.build, build)) return;
  const sameNote = root.dataset.renderedNoteId === note.id;
  const content = root.querySelector('.editor-content');
  const scrollTop = sameNote ? (content ? content.scrollTop : state.editorScrollTop) : 0;
  const signal = nextSignal();
  root.innerHTML = toolbarHTML(note, archived) + contentHTML(note, archived) + renderEditorInsertPanel(note, archived);
  root.dataset.renderedNoteId = note.id;
  shown.noteId = note.id;
  shown.build = build;
  const title = titleField();
  shown.titleBaseline = title ? title.value : '';
  shown.builtTitle = String(note.title ?? '');
  bindEditor(root, note, archived, signal);
  autoSizeTextarea(title);
  const area = root.querySelector('.editor-content');
  if (area) area.scrollTop = Math.min(scrollTop, area.scrollHeight);
}

// A store change for the note the pane shows while the user works in it: a title stored since (a generated
// title, or one from the other window) replaces an untouched title field in place.
export function followStoredTitle() {
  const field = titleField();
  if (!field || !shown.noteId || field.value !== shown.titleBaseline || document.activeElement === field) return;
  const note = storedNote(shown.noteId);
  if (!note) return;
  const value = titleFieldValue(withDraft(note));
  if (value === field.value) return;
  field.value = value;
  shown.titleBaseline = value;
  shown.builtTitle = String(withDraft(note).title ?? '');
  autoSizeTextarea(field);
}

async function apply(operation, redraw) {
  try {
    adoptStore(state, await operation());
  } catch {
    // A failing page-interface call leaves the view as it was.
    return false;
  }
  redraw();
  return true;
}

const redrawListAndEditorNow = () => requestRedraw(REDRAW.LIST_NEW_EDITOR);

function shownNote() {
  return shown.noteId ? storedNote(shown.noteId) : null;
}

// The note an editor action acts on: the one the pane shows, which is not always the selected one (another
// page may have selected a note while the pane waits for the user to let go); the note menu names its note.
const actionNote = (noteId) => (noteId ? storedNote(noteId) : shownNote());

export function updateSelectedSpace(event) {
  const note = shownNote();
  if (!note) return undefined;
  flushEditorSave();
  return apply(() => korvanel().updateNote(note.id, { spaceId: event.target.value, suggestedSpaceId: null, suggestionReason: '' }), render);
}

export async function addEditorTag(event) {
  event.preventDefault();
  const input = byId('tag-input');
  const note = shownNote();
  const tag = normalizeTag(input?.value);
  if (!note || tag === '') return;
  flushEditorSave();
  await withShownNoteSelected(() => undefined);
  const tags = [...new Set([...visibleTags(note), tag])];
  if (await apply(() => korvanel().updateNote(note.id, { tags }), redrawListAndEditorNow)) byId('tag-input')?.focus();
}

export function bindTagAddForm(signal) {
  const form = byId('tag-add-form');
  if (!form) return;
  form.addEventListener('submit', addEditorTag, { signal });
  form.addEventListener(
    'pointerdown',
    (event) => {
      if (event.target.closest('button, input')) return;
      event.preventDefault();
      const input = byId('tag-input');
      input?.focus();
      input?.setSelectionRange(input.value.length, input.value.length);
    },
    { signal },
  );
}

export function removeEditorTag(tagText) {
  const tag = normalizeTag(tagText);
  const note = shownNote();
  if (!note || tag === '') return;
  openConfirm(deleteTagRequest(tag, note.id));
}

export async function removeEditorTagNow(tagText, noteId) {
  const tag = normalizeTag(tagText);
  const note = actionNote(noteId);
  if (!note || tag === '') {
    render();
    return;
  }
  const tags = visibleTags(note).filter((item) => item !== tag);
  await apply(() => korvanel().updateNote(note.id, { tags }), () => {
    if (normalizeTag(state.selectedTag) === tag) state.selectedTag = '';
    render();
  });
}

export async function toggleImportant(noteId) {
  const note = actionNote(noteId);
  if (!note) return;
  flushEditorSave();
  await apply(() => korvanel().updateNote(note.id, { important: !note.important }), redrawListAndEditorNow);
}

export async function togglePinned(noteId) {
  const note = actionNote(noteId);
  if (!note) return;
  flushEditorSave();
  await apply(() => korvanel().updateNote(note.id, { pinned: !note.pinned }), redrawListAndEditorNow);
}

export async function acceptSuggestion() {
  const note = shownNote();
  if (!note) return;
  if (await apply(() => korvanel().acceptSuggestion(note.id), render)) toast('Подсказка применена.');
}

export async function hideSuggestion() {
  const note = shownNote();
  if (!note) return;
  await apply(() => korvanel().hideSuggestion(note.id), render);
}

export function archiveSelected(noteId) {
  const note = actionNote(noteId);
  if (note) openConfirm(deleteNoteRequest(note.id));
}

export async function archiveSelectedNow(noteId) {
  const note = actionNote(noteId);
  if (!note) {
    render();
    return;
  }
  if (await apply(() => korvanel().archiveNote(note.id), render)) toast(`Заметка удалена. Архив хранится ${archiveRetentionDays} дн.`);
}

export async function restoreSelected(noteId) {
  const note = actionNote(noteId);
  if (!note) return;
  const restored = await apply(() => korvanel().restoreNote(note.id), () => {
    state.filter = 'all';
    render();
  });
  if (restored) toast('Заметка восстановлена.');
}

// Opening a confirmation: the request lives in `state` and the shared dialog draws it. The pane's typed
// text is saved first, since the dialog's redraw replaces the pane.
function openConfirm(request) {
  flushEditorSave();
  state.confirmDialog = request;
  render();
}

function bindEditor(root, note, archived, signal) {
  const on = (element, type, handler) => element?.addEventListener(type, handler, { signal });
  const title = titleField();
  if (!archived) {
    on(title, 'focus', clearGeneratedTitle);
    on(title, 'keydown', moveFromTitleOnEnter);
    on(title, 'input', () => {
      keepTitleOnOneLine(title);
      autoSizeTextarea(title);
      updateSelectedNoteDraft({ title: title.value });
      scheduleSave();
    });
  }
  const blocks = byId('body-blocks');
  on(blocks, 'input', (event) => {
    if (archived) return;
    const text = event.target.closest('[data-body-text]');
    if (text) {
      markTextBlockChanged(text);
      scheduleSave();
    } else if (event.target.closest('[data-checklist-input]')) scheduleSave();
  });
  on(blocks, 'change', (event) => {
    if (!archived && event.target.closest('[data-checklist-toggle]')) {
      event.target.closest('.checklist-item')?.classList.toggle('done', event.target.checked);
      scheduleSave();
    }
  });
  // Actions that redraw wait for the shown note to be the selected one; the choosers open in the click's turn.
  const selectedFirst = (action) => () => withShownNoteSelected(action);
  on(byId('space-select'), 'change', (event) => withShownNoteSelected(() => updateSelectedSpace(event)));
  on(byId('editor-save'), 'click', () => saveEditorNow());
  on(byId('restore-note'), 'click', selectedFirst(() => restoreSelected(note.id)));
  on(byId('delete-permanent-note'), 'click', selectedFirst(() => confirmPermanentDelete(note.id)));
  on(byId('accept-suggestion'), 'click', selectedFirst(() => acceptSuggestion()));
  on(byId('hide-suggestion'), 'click', selectedFirst(() => hideSuggestion()));
  bindTagAddForm(signal);
  on(byId('editor-bottom-image'), 'click', () => actions.editor.insertImage());
  on(byId('editor-bottom-list'), 'click', selectedFirst(() => actions.editor.insertChecklist()));
  on(byId('editor-bottom-copy'), 'click', () => copySelectedNoteText(note.id));
  on(root, 'click', (event) => {
    const remove = event.target.closest('[data-remove-tag]');
    if (remove) {
      withShownNoteSelected(() => removeEditorTag(remove.dataset.removeTag));
      return;
    }
    const done = event.target.closest('[data-editor-reminder-done]');
    if (done) {
      markReminderDone(root.dataset.renderedNoteId || '', done.dataset.editorReminderDone);
      return;
    }
    handleEditorBlankClick(event);
  });
  // The text blocks first, then the media's own listeners over the same blocks.
  bindTextBlocks(root, { signal, archived, scheduleSave });
  actions.editor.bindMedia(root, { signal, note, archived });
}

// Closing or hiding the window must not drop the last 360 ms of typing: the waiting save runs at once.
export function installEditorSaveGuards(win = window, doc = document) {
  const flush = () => flushEditorSave();
  win.addEventListener('beforeunload', flush);
  win.addEventListener('pagehide', flush);
  doc.addEventListener('visibilitychange', () => {
    if (doc.visibilityState === 'hidden') flush();
  });
}
