// The main view's frame: the three panes, the list header with its filters, and the two list buttons.
import { state } from './state.js';
import { byId } from './dom.js';
import { korvanel, adoptStore } from './page.js';
import { escapeAttr } from './helpers/escape.js';
import { icon } from './helpers/icons.js';
import { dateInputToISO, isoDateToDisplay, maskDateInput } from './helpers/dates.js';
import { REDRAW, render, requestRedraw } from './redraw.js';
import { clearAiSearchState, closeSearchState, prepareSearchAhead, runAISearch } from './list/search.js';
import { renderAISearchStatus, renderTagFilterRow, smartFilterButton } from './list/view.js';

const SMART_CHIPS = [['important', 'Важные'], ['images', 'Картинки'], ['reminders', 'Напоминания']];
const BOUNDS = { from: ['date-from-input', 'date-from-picker', 'dateFrom', 'с'], to: ['date-to-input', 'date-to-picker', 'dateTo', 'по'] };

function dateFieldHTML(bound) {
  const [input, picker, field, label] = BOUNDS[bound];
  const value = state[field];
  return `<label class="date-field"><span>${label}</span>` +
    `<input id="${input}" class="date-range-input" type="text" inputmode="numeric" placeholder="дд.мм.гггг" value="${escapeAttr(value)}" autocomplete="off">` +
    `<button type="button" class="date-picker-button" data-date-picker="${bound}" title="Выбрать дату" aria-label="Выбрать дату">${icon('calendar')}</button>` +
    `<input id="${picker}" class="hidden-date-picker" type="date" tabindex="-1" aria-hidden="true" value="${escapeAttr(dateInputToISO(value))}"></label>`;
}

const dateClearHTML = () =>
  `<button type="button" id="date-clear" class="date-clear" title="Сбросить дату" aria-label="Сбросить дату">${icon('x')}</button>`;

export function listHeaderHTML() {
  const ai = state.aiSearchLoading ? '<span class="ai-spinner" aria-hidden="true"></span>' : icon('spark');
  const clear = state.dateFrom || state.dateTo ? dateClearHTML() : '';
  return '<div class="list-header">' +
    `<label class="search-field text-search"><span class="search-icon">${icon('search')}</span>` +
    `<input id="search-input" class="search-input" type="search" placeholder="Поиск по ключевым словам" value="${escapeAttr(state.query)}" autocomplete="off">` +
    `<button type="button" id="ai-search-button" class="ai-search-button${state.aiSearchActive ? ' active' : ''}" title="ИИ-поиск" aria-label="ИИ-поиск"${state.aiSearchLoading ? ' disabled' : ''}>${ai}<span>ИИ-поиск</span></button></label>` +
    renderAISearchStatus() +
    `<div class="date-range-filter" role="group" aria-label="Диапазон дат"><span class="date-search-label">Дата</span>${dateFieldHTML('from')}${dateFieldHTML('to')}${clear}</div>` +
    `<div class="smart-filter-row" data-preserve-scroll="smart-filters" role="group" aria-label="Фильтры заметок">${SMART_CHIPS.map(([key, label]) => smartFilterButton(key, label)).join('')}</div>` +
    renderTagFilterRow() +
    '</div>';
}

export function mainViewHTML() {
  return '<aside class="sidebar" id="sidebar"></aside>' +
    `<section class="list-panel">${listHeaderHTML()}<div class="notes-list" id="notes-list"></div>` +
    '<div class="list-top"><div class="list-cta-row">' +
    `<button type="button" id="open-quick-top" class="list-cta primary">${icon('plus')}<span>Записать</span></button>` +
    `<button type="button" id="open-reminders" class="list-cta">${icon('clock')}<span>Напомнить</span></button>` +
    '</div></div></section>' +
    '<main class="editor-panel" id="editor"></main>';
}

export async function createInlineNote() {
  closeSearchState();
  const spaces = Array.isArray(state.store?.spaces) ? state.store.spaces : [];
  const spaceId = spaces.some((space) => space.id === state.filter) ? state.filter : 'uncategorized';
  adoptStore(state, await korvanel().createNote({ title: '', body: '', spaceId, allowEmpty: true }));
  // The archive lists no live note: the view goes to the new note's category, where it is shown and written.
  if (state.filter === 'archive') state.filter = spaceId;
  state.forceListTop = true;
  render();
  byId('title-input')?.focus();
}

const hadGeneratedSearch = () => Boolean(state.aiSearchActive || state.aiSearchLoading || state.aiSearchError);

function onSearchInput(event) {
  const field = event.target;
  const caret = field.selectionStart;
  const cleared = hadGeneratedSearch();
  state.query = field.value;
  clearAiSearchState();
  if (!cleared) {
    requestRedraw(REDRAW.LIST_THEN_EDITOR);
    return;
  }
  render();
  requestAnimationFrame(() => {
    const again = byId('search-input');
    if (!again) return;
    again.focus();
    again.setSelectionRange(caret, caret);
  });
}

// The clear button comes and goes with the bounds as they are typed, not only at the next full redraw.
function showDateClear() {
  const clear = byId('date-clear');
  const wanted = Boolean(state.dateFrom || state.dateTo);
  if (wanted && !clear) document.querySelector('.date-range-filter')?.insertAdjacentHTML('beforeend', dateClearHTML());
  else if (!wanted) clear?.remove();
}

function onDateInput(event, field) {
  const masked = maskDateInput(event.target.value);
  event.target.value = masked;
  state[field] = masked;
  showDateClear();
  requestRedraw(REDRAW.LIST_THEN_EDITOR);
}

function openPicker(bound) {
  const picker = byId(BOUNDS[bound][1]);
  if (!picker) return;
  if (typeof picker.showPicker === 'function') {
    try {
      picker.showPicker();
      return;
    } catch {
      // A picker the page may not open this way is opened by a click instead.
    }
  }
  picker.click();
}

function onPickerChange(bound) {
  const [input, picker, field] = BOUNDS[bound];
  state[field] = isoDateToDisplay(byId(picker)?.value || '');
  render();
  byId(input)?.focus();
}

// The list header and the two list buttons; wired by every full redraw of the main view.
export function bindStaticEvents({ signal }) {
  const on = (id, type, handler) => byId(id)?.addEventListener(type, handler, { signal });
  on('open-quick-top', 'click', () => createInlineNote());
  on('open-reminders', 'click', () => {
    closeSearchState();
    state.reminderNoteId = '';
    state.remindersOpen = true;
    render();
  });
  on('search-input', 'input', onSearchInput);
  on('search-input', 'focus', prepareSearchAhead);
  on('ai-search-button', 'click', (event) => {
    event.preventDefault();
    runAISearch();
  });
  on('date-from-input', 'input', (event) => onDateInput(event, 'dateFrom'));
  on('date-to-input', 'input', (event) => onDateInput(event, 'dateTo'));
  on('date-from-picker', 'change', () => onPickerChange('from'));
  on('date-to-picker', 'change', () => onPickerChange('to'));
  const header = document.querySelector('.list-header');
  header?.addEventListener('click', (event) => {
    // Wired through the header, as the button may be drawn after this wiring.
    if (event.target.closest('#date-clear')) {
      state.dateFrom = '';
      state.dateTo = '';
      render();
      return;
    }
    const picker = event.target.closest('[data-date-picker]');
    if (picker) {
      event.preventDefault();
      openPicker(picker.dataset.datePicker === 'from' ? 'from' : 'to');
      return;
    }
    const chip = event.target.closest('[data-smart-filter]');
    if (chip && Object.hasOwn(state.smartFilters, chip.dataset.smartFilter)) {
      const key = chip.dataset.smartFilter;
      state.smartFilters[key] = !state.smartFilters[key];
      chip.classList.toggle('active', state.smartFilters[key]);
      chip.setAttribute('aria-pressed', String(state.smartFilters[key]));
      requestRedraw(REDRAW.LIST_EDITOR);
      return;
    }
    const tag = event.target.closest('[data-tag-filter]');
    if (tag) {
      state.selectedTag = state.selectedTag === tag.dataset.tagFilter ? '' : tag.dataset.tagFilter;
      clearAiSearchState();
      render();
    }
  }, { signal });
}
