// Settings sync: categories, their tombstones, the generated-features switch and the theme.

import { DEFAULT_SPACES, UNCATEGORIZED_SPACE_ID } from './constants.js';
import { hasOwn, nowISO, objectOf, setEntry, textOf, timeValue } from './values.js';
import { hasPendingSettings, normalizeSettingsPending, normalizeSpaceDeletedAt, sanitizeSpaces } from './model.js';
import { getStore } from './store-access.js';
import { judged } from './request.js';
import { signedInCall, signedInJsonCall } from './session.js';

export const SETTINGS_SYNC_FAILED = 'Settings sync failed.';

export const SETTINGS_STEP_FIELDS = [
  'spaces', 'spaceDeletedAt', 'aiEnabled', 'theme', 'settingsDirty', 'settingsPending', 'settingsUpdatedAt',
  'remoteSettingsUpdatedAt',
];

export function mergeSpaceDeletedAt(first, second) {
  const result = normalizeSpaceDeletedAt(first);
  const other = normalizeSpaceDeletedAt(second);
  for (const id of Object.keys(other)) {
    if (!hasOwn(result, id) || timeValue(other[id]) > timeValue(result[id])) setEntry(result, id, other[id]);
  }
  return result;
}

export function filterDeletedSpaces(spaces, tombstones) {
  const deleted = objectOf(tombstones);
  return sanitizeSpaces(spaces).filter((space) => space.id === UNCATEGORIZED_SPACE_ID || !hasOwn(deleted, space.id));
}

export function mergeSpacesForPush(localSpaces, remoteSpaces, tombstones) {
  const kept = filterDeletedSpaces(localSpaces, tombstones);
  const localIds = new Set(sanitizeSpaces(localSpaces).map((space) => space.id));
  const added = filterDeletedSpaces(remoteSpaces, tombstones).filter((space) => !localIds.has(space.id));
  return sanitizeSpaces(kept.concat(added));
}

export function remoteSpacesFromSettings(reply) {
  const settings = objectOf(objectOf(reply).settings);
  if (!Array.isArray(settings.spaces)) return null;
  return filterDeletedSpaces(settings.spaces, normalizeSpaceDeletedAt(settings.spaceDeletedAt));
}

export function spacesEqual(first, second) {
  const reduce = (spaces) => JSON.stringify(sanitizeSpaces(spaces).map((space) => ({
    id: space.id, name: space.name, accent: space.accent, icon: space.icon, parentId: space.parentId || '',
  })));
  return reduce(first) === reduce(second);
}

export function mergePendingSpacesWithRemote(store, reply) {
  const pending = normalizeSettingsPending(store.settingsPending);
  if (!pending.spaces && !pending.spaceDeletedAt) return store;
  const settings = objectOf(objectOf(reply).settings);
  store.spaceDeletedAt = mergeSpaceDeletedAt(store.spaceDeletedAt, settings.spaceDeletedAt);
  store.spaces = Array.isArray(settings.spaces)
    ? mergeSpacesForPush(store.spaces, settings.spaces, store.spaceDeletedAt)
    : filterDeletedSpaces(store.spaces, store.spaceDeletedAt);
  store.settingsPending = Object.assign(pending, { spaces: true, spaceDeletedAt: true });
  return store;
}

export function settingsPayload(store) {
  const pending = normalizeSettingsPending(store.settingsPending);
  const tombstones = normalizeSpaceDeletedAt(store.spaceDeletedAt);
  const payload = {};
  if (pending.spaces) {
    payload.spaces = filterDeletedSpaces(Array.isArray(store.spaces) ? store.spaces : DEFAULT_SPACES, tombstones);
    payload.spaceDeletedAt = tombstones;
  }
  if (pending.spaceDeletedAt) payload.spaceDeletedAt = tombstones;
  if (pending.aiEnabled) payload.aiEnabled = store.aiEnabled === true;
  if (pending.desktopTheme) payload.desktopTheme = store.theme === 'light' ? 'light' : 'dark';
  return payload;
}

export function applyRemoteSettings(store, reply) {
  const source = objectOf(reply);
  const settings = objectOf(source.settings);
  store.spaceDeletedAt = mergeSpaceDeletedAt(store.spaceDeletedAt, settings.spaceDeletedAt);
  if (Array.isArray(settings.spaces)) {
    store.spaces = filterDeletedSpaces(settings.spaces, store.spaceDeletedAt);
  } else if (Object.keys(store.spaceDeletedAt).length > 0) {
    store.spaces = filterDeletedSpaces(store.spaces, store.spaceDeletedAt);
  }
  if (typeof settings.aiEnabled === 'boolean') store.aiEnabled = settings.aiEnabled;
  if (settings.desktopTheme === 'light' || settings.desktopTheme === 'dark') store.theme = settings.desktopTheme;
  const updatedAt = textOf(source.updated_at);
  if (updatedAt !== '') {
    store.remoteSettingsUpdatedAt = updatedAt;
    store.settingsUpdatedAt = updatedAt;
  }
  store.settingsDirty = false;
  store.settingsPending = {};
  return store;
}

export async function pushPendingSettings(store) {
  const body = JSON.stringify({ settings: settingsPayload(store) });
  const response = await judged(await signedInJsonCall('PUT', '/v1/settings', body), SETTINGS_SYNC_FAILED);
  const reply = objectOf(await response.json());
  const time = textOf(reply.updated_at) || nowISO();
  applyRemoteSettings(store, reply);
  store.remoteSettingsUpdatedAt = time;
  store.settingsUpdatedAt = time;
  store.settingsDirty = false;
  store.settingsPending = {};
  return store;
}

// The parts of the settings a user changes, with their marks, to tell a change saved meanwhile.
export function settingsParts(store) {
  const pending = normalizeSettingsPending(store.settingsPending);
  return {
    categories: {
      value: JSON.stringify([sanitizeSpaces(store.spaces), normalizeSpaceDeletedAt(store.spaceDeletedAt)]),
      marked: pending.spaces || pending.spaceDeletedAt,
    },
    aiEnabled: { value: store.aiEnabled === true, marked: pending.aiEnabled },
    theme: { value: store.theme, marked: pending.desktopTheme },
  };
}

// The settings step with the parts as it read them once the service had answered. It works on a
// read taken after the reply, never on the run's earlier copy.
export async function settingsStep() {
  const response = await judged(await signedInCall('GET', '/v1/settings'), SETTINGS_SYNC_FAILED);
  const reply = objectOf(await response.json());
  const remoteTime = timeValue(reply.updated_at);
  let store = getStore();
  const basis = settingsParts(store);
  if (store.settingsDirty && hasPendingSettings(store)) {
    mergePendingSpacesWithRemote(store, reply);
    store = await pushPendingSettings(store);
    return { store, basis };
  }
  if (store.settingsDirty) {
    store.settingsDirty = false;
    store.settingsPending = {};
  }
  if (remoteTime > 0) {
    const remoteSpaces = remoteSpacesFromSettings(reply);
    // With nothing pending, the local list is the one the service last gave or accepted. A category
    // of it that the service's list now lacks with no tombstone on either side was not deleted: a
    // concurrent push from another device replaced the list without it. It is kept and pushed back.
    const lastKnown = textOf(store.remoteSettingsUpdatedAt) !== '' ? store.spaces : null;
    applyRemoteSettings(store, reply);
    if (lastKnown && remoteSpaces) store.spaces = mergeSpacesForPush(store.spaces, lastKnown, store.spaceDeletedAt);
    if (remoteSpaces && !spacesEqual(store.spaces, remoteSpaces)) {
      store.settingsDirty = true;
      store.settingsPending = { spaces: true, spaceDeletedAt: true };
      store = await pushPendingSettings(store);
    }
  }
  return { store, basis };
}

// Writes the step's settings into a fresh read. A part that the user changed while the step waited
// for the service keeps the local value and its mark, so the next run pushes it; tombstones of both
// sides are kept whatever happened.
export function withSettingsOutcome(fresh, outcome, basis) {
  const now = settingsParts(fresh);
  const changed = (part) => now[part].value !== basis[part].value || (now[part].marked && !basis[part].marked);
  const local = { categories: changed('categories'), aiEnabled: changed('aiEnabled'), theme: changed('theme') };
  const mine = { spaces: fresh.spaces, spaceDeletedAt: fresh.spaceDeletedAt, aiEnabled: fresh.aiEnabled, theme: fresh.theme,
    settingsUpdatedAt: fresh.settingsUpdatedAt };
  for (const key of SETTINGS_STEP_FIELDS) fresh[key] = outcome[key];
  if (!local.categories && !local.aiEnabled && !local.theme) return fresh;
  const pending = normalizeSettingsPending(outcome.settingsPending);
  fresh.spaceDeletedAt = mergeSpaceDeletedAt(outcome.spaceDeletedAt, mine.spaceDeletedAt);
  fresh.spaces = filterDeletedSpaces(local.categories ? mine.spaces : outcome.spaces, fresh.spaceDeletedAt);
  if (local.categories) Object.assign(pending, { spaces: true, spaceDeletedAt: true });
  if (local.aiEnabled) {
    fresh.aiEnabled = mine.aiEnabled;
    pending.aiEnabled = true;
  }
  if (local.theme) {
    fresh.theme = mine.theme;
    pending.desktopTheme = true;
  }
  fresh.settingsPending = pending;
  fresh.settingsDirty = true;
  fresh.settingsUpdatedAt = mine.settingsUpdatedAt;
  return fresh;
}
