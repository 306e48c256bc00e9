// The settings panel (frame only until the settings land). The panel sits on the shared backdrop.
import { state } from '../state.js';

export function renderSettingsPanel() {
  if (!state.settingsOpen) return '';
  return '<div class="settings-backdrop" id="settings-backdrop"><section class="settings-panel" aria-label="Настройки"><div class="settings-head"><h2>Настройки</h2></div></section></div>';
}

export function bindSettingsEvents({ signal } = {}) {}

// A key press while a shortcut is being captured.
export function handleShortcutCapture(event) {}
