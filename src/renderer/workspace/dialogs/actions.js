// The actions that confirmations and the note menu run, given by the modules that own them (category
// operations, editor, sharing, reminders, gates). It imports only the table of kinds, so an owner may give
// its action while the modules around it are still loading.
import { CONFIRM_KINDS } from './confirm-requests.js';

const confirmActions = new Map();

// Gives the action of one kind of confirmation; it receives the request and redraws when it is done.
export function registerConfirmAction(type, action) {
  if (!CONFIRM_KINDS.has(type) || typeof action !== 'function') throw new Error(`no confirmation kind ${type}`);
  confirmActions.set(type, action);
}

export const confirmAction = (type) => confirmActions.get(type) || null;

// The note menu's actions. Until an owner gives its action, the menu item only redraws.
const noteMenuActions = new Map();

export const NOTE_MENU_ACTIONS = ['restore', 'delete-permanent', 'share', 'reminder', 'pin', 'important', 'delete'];

export function registerNoteMenuActions(entries) {
  for (const [name, action] of Object.entries(entries || {})) {
    if (!NOTE_MENU_ACTIONS.includes(name) || typeof action !== 'function') throw new Error(`no note menu action ${name}`);
    noteMenuActions.set(name, action);
  }
}

export const noteMenuAction = (name) => noteMenuActions.get(name) || null;
