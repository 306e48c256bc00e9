// Update check: the latest release of this platform, asked of the built-in service address without a session.

import { API_BASE_URL, DESKTOP_VERSION } from './constants.js';
import { objectOf, textOf } from './values.js';
import { invoke } from './host.js';
import { nativeRequest } from './request.js';

export const RELEASE_PLATFORM = 'linux';
export const UPDATE_CHECK_FAILED = 'Update check failed.';
export const UPDATE_URL_EMPTY = 'Update URL is empty.';

// Each dotted part counts as the number its leading digits form, so 1.10 is newer than 1.9,
// 1.2 equals 1.2.0 and 2.0-beta equals 2.0.
export function versionNumbers(value) {
  const text = textOf(value) === '' ? '0' : textOf(value);
  return text.split('.').map((part) => {
    const number = parseInt(part, 10);
    return Number.isFinite(number) ? number : 0;
  });
}

export function compareVersions(left, right) {
  const first = versionNumbers(left);
  const second = versionNumbers(right);
  for (let index = 0; index < Math.max(first.length, second.length); index += 1) {
    const difference = (first[index] || 0) - (second[index] || 0);
    if (difference !== 0) return difference;
  }
  return 0;
}

export async function checkForUpdate() {
  const response = await nativeRequest(API_BASE_URL + '/v1/releases/latest', { method: 'GET' });
  if (!response.ok) throw new Error(UPDATE_CHECK_FAILED);
  const reply = await response.json();
  if (reply === null) throw new Error(UPDATE_CHECK_FAILED);
  const entry = objectOf(objectOf(reply)[RELEASE_PLATFORM]);
  const version = textOf(entry.version);
  const url = textOf(entry.url);
  return {
    currentVersion: DESKTOP_VERSION,
    available: version !== '' && url !== '' && compareVersions(version, DESKTOP_VERSION) > 0,
    version,
    url,
    notes: textOf(entry.notes),
  };
}

export function updateAddress(url) {
  const address = textOf(url).trim();
  if (address === '') throw new Error(UPDATE_URL_EMPTY);
  return address;
}

// On success the host is already ending the program.
export async function installUpdate(url, version) {
  await invoke('install_update', { url: updateAddress(url), version: textOf(version) });
}

export async function openUpdate(url) {
  await invoke('open_url', { url: updateAddress(url) });
}
