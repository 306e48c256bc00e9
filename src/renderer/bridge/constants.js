// Fixed values of the bridge: the build's version, the service address, the document's defaults and the sync delays.

// Read from the page's global object, which outside a page (node) has no configuration at all.
export const CONFIG = (typeof globalThis.KORVANEL_CONFIG === 'object' && globalThis.KORVANEL_CONFIG) || {};
// Written into the configuration script by the build; every page loads that script before the bridge.
export const DESKTOP_VERSION = CONFIG.appVersion;
export const API_BASE_URL = 'https://api.korvanel.app';
export const KORVANEL_RUNTIME = 'korvanel-desktop';

export const STORE_KEY = 'korvanel-tauri-store';
export const STORE_FORMAT_VERSION = 2;
export const DEFAULT_QUICK_SHORTCUT = 'Ctrl+Alt+N';
export const DEFAULT_THEME = 'dark';

export const UNCATEGORIZED_SPACE_ID = 'uncategorized';
export const LEGACY_DEFAULT_SPACE_IDS = ['personal', 'later'];
export const RESERVED_SPACE_IDS = ['quick', 'inbox'];
export const DEFAULT_SPACE_ACCENT = '#9b9b92';
export const DEFAULT_SPACE_ICON = 'folder';
export const DEFAULT_SPACES = [
  { id: 'uncategorized', name: 'Без категории', accent: '#9b9b92', icon: 'folder' },
  { id: 'ideas', name: 'Идеи', accent: '#d6b164', icon: 'bulb' },
  { id: 'work', name: 'Работа', accent: '#4d78e8', icon: 'briefcase' },
];

export const WELCOME_NOTE_ID = 'welcome';
export const WELCOME_NOTE_TITLE = 'Добро пожаловать в KORVANEL';
export const WELCOME_NOTE_BODY = 'Легкий блокнот для заметок, идей и быстрой синхронизации.';
export const WELCOME_NOTE_TAGS = ['старт'];

export const ARCHIVE_RETENTION_DAYS = 7;
export const DAY_MS = 86400000;
export const TASK_TEXT_MAX_LENGTH = 180;
export const DROPPED_TAG = 'voice';

export const AI_TITLE_PENDING = 'Заголовок на подходе...';

export const REMINDER_ARMING_WINDOW_MS = 604800000;

export const SYNC_DEFAULT_DELAY_MS = 900;
export const SYNC_DELAY_NEW_NOTE_MS = 350;
export const SYNC_DELAY_EMPTY_NOTE_MS = 1400;
export const SYNC_DELAY_EDIT_MS = 900;
export const SYNC_DELAY_REMINDER_MS = 500;

export const NOTE_TEXT_REQUIRED_ERROR = 'Note text is required.';
export const PIN_FORMAT_ERROR = 'PIN must be 4 digits.';
export const SAVE_COUNTER_FIELD = 'saveCounter';
