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
  // The store is read once the field has the focus (reading a large one holds the page a while), or
  // after this long without it.
  const STORE_READ_LATEST_MS = 400;
  // The theme of the last store this page read, so that the window opens in it before the store is read.
  const THEME_KEY = 'korvanel-quick-theme';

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
  // Told to the host once each time the window comes to the front: it holds what the user typed
  // since the shortcut and types it into the field then.
  let focusReported = false;

  function shellInvoke(command) {
    const shell = window.__KORVANEL_SHELL__;
    if (!shell || typeof shell.invoke !== 'function') return;
    shell.invoke(command, {}).catch(() => {});
  }

  function putFocusAtEnd() {
    const input = elements.input;
    input.focus({ preventScroll: true });
    const end = input.value.length;
    input.setSelectionRange(end, end);
    if (!document.hasFocus() || document.activeElement !== input) return;
    if (!focusReported) {
      focusReported = true;
      shellInvoke('quick_field_focused');
      window.setTimeout(readStore, 0);
    }
    if (!focusMarked) {
      focusMarked = true;
      performance.mark('quick-field-focused');
    }
  }

  function focusInput() {
    putFocusAtEnd();
    window.requestAnimationFrame(putFocusAtEnd);
    for (const delay of FOCUS_RETRY_DELAYS_MS) window.setTimeout(putFocusAtEnd, delay);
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

  function applyTheme(theme) {
    document.body.dataset.theme = theme === 'light' ? 'light' : 'dark';
  }

  function rememberedTheme() {
    try {
      return window.localStorage.getItem(THEME_KEY);
    } catch (_) {
      return null;
    }
  }

  let storeRead = null;
  function readStore() {
    storeRead ??= host.getStore().then((store) => {
      const theme = store && store.theme === 'light' ? 'light' : 'dark';
      applyTheme(theme);
      try {
        if (rememberedTheme() !== theme) window.localStorage.setItem(THEME_KEY, theme);
      } catch (_) {
        // Without local storage the window opens dark and takes the theme from the store.
      }
    }, () => {});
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
  window.addEventListener('blur', () => {
    focusReported = false;
  });
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'visible') focusInput();
  });

  // The window is shown at once, before the store has been read (a large store takes a while):
  // the user types meanwhile, and a save waits for the store inside the page interface.
  applyTheme(rememberedTheme());
  elements.hint.textContent = TEXTS.saveHotkey;
  elements.hint.hidden = false;
  shellInvoke('quick_window_ready');
  focusInput();
  window.setTimeout(readStore, STORE_READ_LATEST_MS);
})();
