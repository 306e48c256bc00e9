// The table of actions that a module runs but may not import, because the module that does the work imports
// it back: the confirmation dialog runs what the editor, the panels, the categories and the gates do once the
// user confirms (they all open that dialog); the editor draws and wires the parts of the media, the checklists
// and its actions menu (which save through the editor); the sidebar's footer borrows the sign-in and the
// storage gauge of the account modules (whose screens use the sidebar's brand). Every action is named here;
// `wiring.js` provides them all at start-up, in one place. Running an action that nobody provided throws.
// Where no such tie exists, a module imports the function it runs: the table is not a second way of calling.
import { CONFIRM_TYPES } from './dialogs/confirm-requests.js';

const GROUPS = {
  // The action of each kind of confirmation, given the confirmed request; it redraws when it is done.
  confirm: CONFIRM_TYPES,
  // The editor's parts that other modules draw (block, position, archived) and wire (root, options), and the
  // two insertions of its bottom row.
  editor: ['imageBlockHTML', 'fileBlockHTML', 'checklistBlockHTML', 'actionMenuHTML', 'bindMedia', 'insertImage', 'insertChecklist'],
  // The sidebar footer's sign-in buttons and the storage gauge it shows beside the settings button.
  account: ['openAuthChoice', 'signInWithGoogle', 'storageHTML'],
};

const provided = new Map();
const nameOf = (group, entry) => `${group}.${entry}`;

export const ACTION_NAMES = Object.freeze(Object.entries(GROUPS).flatMap(([group, entries]) => entries.map((entry) => nameOf(group, entry))));

function caller(name) {
  return (...args) => {
    const action = provided.get(name);
    if (!action) throw new Error(`action ${name} was not provided`);
    return action(...args);
  };
}

// `actions.confirm['delete-note'](request)`, `actions.editor.insertImage()`, … Each entry runs the action
// provided under its name.
export const actions = Object.freeze(Object.fromEntries(Object.entries(GROUPS).map(([group, entries]) =>
  [group, Object.freeze(Object.fromEntries(entries.map((entry) => [entry, caller(nameOf(group, entry))])))])));

// Provides actions by group, e.g. `provideActions({ editor: { insertImage } })`; a name the table does not hold,
// or something that is not a function, is refused.
export function provideActions(table) {
  for (const [group, entries] of Object.entries(table)) {
    for (const [entry, action] of Object.entries(entries)) {
      const name = nameOf(group, entry);
      if (!ACTION_NAMES.includes(name)) throw new Error(`no action named ${name}`);
      if (typeof action !== 'function') throw new Error(`action ${name} is not a function`);
      provided.set(name, action);
    }
  }
}

export const unprovidedActions = () => ACTION_NAMES.filter((name) => !provided.has(name));
