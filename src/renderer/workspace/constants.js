// Timings and names the workspace uses in more than one place.

export const INTERACTION_WINDOW_MS = 900;
export const DEFERRED_RENDER_MS = 920;
export const TOAST_MS = 2200;
// The editor follows the list's fields once typing in them pauses this long.
export const EDITOR_FOLLOW_MS = 250;

// Events inside these panes count as the user working there.
export const INTERACTION_PANES = ['list-panel', 'sidebar', 'editor-panel', 'settings-panel', 'reminders-panel', 'versions-panel'];

export const BOOT_SYNC_MS = 900;
export const BOOT_PROBE_MS = 1200;
export const BOOT_UPDATE_MS = 1400;

export const ACTIVE_SYNC_WINDOW_MS = 120000;
export const SYNC_REALTIME = { base: 60000, spread: 15000 };
export const SYNC_ACTIVE = { base: 5000, spread: 3000 };
export const SYNC_IDLE = { base: 20000, spread: 10000 };
export const SYNC_BUSY_RETRY_MS = 1200;
export const SYNC_AFTER_UNLOCK_MS = 250;
export const FOCUS_SYNC_MS = 400;
export const FOCUS_PROBE_MS = 120;
export const FOCUS_UPDATE_MS = 800;
export const ONLINE_PROBE_MS = 120;
export const OFFLINE_PROBE_MS = 900;
export const PROBE_WHILE_OFFLINE_MS = 5000;
export const PROBE_WHILE_ONLINE_MS = 20000;
export const OFFLINE_AFTER_FAILURES = 2;
