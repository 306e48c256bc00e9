// The workspace's one view-state object, and the constants read once when the script loads.
// Only `store` mirrors the document; every other field is what the views show besides it.

export function createState() {
  return {
    store: null,
    filter: 'all',
    query: '',
    aiSearchActive: false,
    aiSearchLoading: false,
    aiSearchError: '',
    aiSearchQuery: '',
    aiSearchResults: [],
    dateFrom: '',
    dateTo: '',
    selectedTag: '',
    smartFilters: { important: false, images: false, tasks: false, reminders: false, overdue: false },
    savingTimer: null,
    editorSaveConfirmed: false,
    captureShortcut: false,
    shortcutError: '',
    authBusy: false,
    authChoiceOpen: false,
    authEmail: '',
    authCode: '',
    authEmailOpen: false,
    authCodeSent: false,
    authCodeBusy: false,
    authChoiceMessage: '',
    authError: '',
    syncBusy: false,
    syncCheckMessage: '',
    syncCheckTone: '',
    offline: false,
    offlineFailures: 0,
    networkTimer: null,
    settingsOpen: false,
    settingsScrollTop: 0,
    openIconPicker: null,
    pendingImageInsertPosition: null,
    // The notes the image and file choosers were opened for: what is chosen goes there.
    pendingImageInsertNoteId: null,
    pendingFileNoteId: null,
    lightboxImageId: null,
    lightboxZoom: 1,
    lightboxPanX: 0,
    lightboxPanY: 0,
    confirmDialog: null,
    formatPreview: null,
    linkDialog: null,
    remindersOpen: false,
    versionsOpen: false,
    versionsLoading: false,
    versionsError: '',
    versionHistory: null,
    versionPreviewId: '',
    forceListTop: false,
    locked: false,
    pinSetupRequired: false,
    setupPin: '',
    setupPinConfirm: '',
    setupPinError: '',
    setupPinVisible: false,
    unlockPin: '',
    unlockError: '',
    unlockPinVisible: false,
    pinDraft: '',
    pinDraftConfirm: '',
    pinEditOpen: false,
    pinDraftVisible: false,
    reminderText: '',
    reminderDate: '',
    reminderTime: '',
    reminderNoteId: '',
    listScrollTop: 0,
    editorScrollTop: 0,
    scrollPositions: {},
    interactingUntil: 0,
    deferredRenderTimer: null,
    syncTimer: null,
    updateTimer: null,
    updateInfo: null,
    updateChecking: false,
    updateInstalling: false,
    updateDismissedVersion: '',
    updateLastCheckedAt: 0,
    activeSyncUntil: 0,
    versionTapCount: 0,
    versionDialogOpen: false,
    lastRichTextSelection: null,
    richTextSelecting: false,
    richTextSelectionAnchor: null,
    collapsedSpaces: {},
    categoryEditorOpen: false,
    categoryContextMenu: null,
    categoryEditDialog: null,
    noteContextMenu: null,
    noteMoveDialogId: '',
    noteMoveExpandedSpaces: {},
    // Set once `boot` has read the store and decided the lock: until then no store change may draw, so a
    // note's text never reaches the page before a PIN screen could hide it.
    booted: false,
  };
}

export const state = createState();

const config = globalThis.window?.KORVANEL_CONFIG;
export const APP_CONFIG = config && typeof config === 'object' ? config : {};
export const APP_VERSION = APP_CONFIG.appVersion;
export const CATEGORY_ACCENTS = Array.isArray(APP_CONFIG.categoryAccents) ? APP_CONFIG.categoryAccents : [];
export const TEXT_FORMAT_COLORS = Array.isArray(APP_CONFIG.textFormatColors) ? APP_CONFIG.textFormatColors : [];
export const ICON_PACK = Array.isArray(APP_CONFIG.iconPack) ? APP_CONFIG.iconPack : [];

export const IMAGE_OBJECT_URLS = new Map();
export const IMAGE_OBJECT_PENDING = new Set();
export const IMAGE_PLACEHOLDER = 'data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7';

// The store is signed in when it holds an access token.
export const isSignedIn = (store) => Boolean(store?.auth?.accessToken);
