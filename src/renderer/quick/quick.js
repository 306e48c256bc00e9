// The quick-capture page: one thought typed, saved into the default category, and the window gone.
import { bodyFromPlainText } from '../body/body-format.js';

(() => {
  'use strict';

  const TEXTS = {
    title: 'Быстрая заметка',
    subtitle: 'Сохранится в «Без категории»',
    placeholder: 'Запиши мысль, пока она не убежала',
    save: 'Готово',
    saveHotkey: 'Ctrl+Enter — сохранить',
  };

  // The window may be shown and take the focus a little after the page is ready, so the focus is
  // put into the field again until it sticks.
  const FOCUS_RETRY_DELAYS_MS = [50, 150];

  const elements = {
    title: document.getElementById('quick-title'),
    subtitle: document.getElementById('quick-subtitle'),
    input: document.getElementById('note-input'),
    hint: document.getElementById('shortcut-hint'),
    saveButton: document.getElementById('save-button'),
    saveLabel: document.getElementById('save-label'),
    closeButton: document.getElementById('close-button'),
  };

  const host = window.korvanel;
  // One save at a time: a second Ctrl+Enter while the note is being created would add it twice.
  let saving = false;

  // The moment the shown window's field first holds the focus, for the benchmarks (a performance mark).
  let focusMarked = false;

  function putFocusAtEnd() {
    const input = elements.input;
    input.focus({ preventScroll: true });
    const end = input.value.length;
    input.setSelectionRange(end, end);
    if (!focusMarked && document.hasFocus() && document.activeElement === input) {
      focusMarked = true;
      performance.mark('quick-field-focused');
    }
  }

  function focusInput() {
    putFocusAtEnd();
    window.requestAnimationFrame(putFocusAtEnd);
    for (const delay of FOCUS_RETRY_DELAYS_MS) window.setTimeout(putFocusAtEnd, delay);
  }

  function reportReady() {
    const shell = window.__KORVANEL_SHELL__;
    if (!shell || typeof shell.invoke !== 'function') return;
    shell.invoke('quick_window_ready', {}).catch(() => {});
  }

  function closeWindow() {
    host.closeQuickCapture().catch(() => {});
  }

  function updateSaveButton() {
    elements.saveButton.disabled = elements.input.value.trim() === '';
  }

  function save() {
    if (saving) return;
    const text = elements.input.value.trim();
    if (text === '') {
      focusInput();
      return;
    }
    saving = true;
    elements.saveButton.disabled = true;
    // On success the window closes, or, when closing failed, stays open and empty for the next
    // thought; on failure it keeps the text with the button disabled until the text changes, and
    // Ctrl+Enter tries again.
    // The thought is plain text: whatever in it would read as formatting or a checklist is stored escaped.
    host.saveQuickCapture({ body: bodyFromPlainText(text) }).then(() => {
      saving = false;
      elements.input.value = '';
      updateSaveButton();
    }, () => {
      saving = false;
    });
  }

  function onInputKeyDown(event) {
    if (event.key === 'Escape') {
      event.preventDefault();
      closeWindow();
      return;
    }
    if (event.key === 'Enter' && (event.ctrlKey || event.metaKey)) {
      event.preventDefault();
      save();
    }
  }

  function start(store) {
    document.body.dataset.theme = store && store.theme === 'light' ? 'light' : 'dark';
    elements.hint.textContent = TEXTS.saveHotkey;
    elements.hint.hidden = false;
    reportReady();
    focusInput();
  }

  elements.title.textContent = TEXTS.title;
  elements.subtitle.textContent = TEXTS.subtitle;
  elements.saveLabel.textContent = TEXTS.save;
  elements.input.placeholder = TEXTS.placeholder;

  if (!host) return;

  elements.input.addEventListener('keydown', onInputKeyDown);
  elements.input.addEventListener('input', updateSaveButton);
  elements.saveButton.addEventListener('click', save);
  elements.closeButton.addEventListener('click', closeWindow);
  window.addEventListener('focus', focusInput);
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'visible') focusInput();
  });

  // Without the store the window stays hidden: the page never reports that it is ready.
  host.getStore().then(start, () => {});
})();
