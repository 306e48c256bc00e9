// The shared confirmation, the context menus, the move dialog and the version tap dialog
// (placeholders until the dialogs land). Each renderer answers '' while its dialog is closed.
import { state } from '../state.js';
import { render } from '../render.js';

export const renderConfirmDialog = () => '';
export function bindConfirmDialogEvents({ signal } = {}) {}
export function closeConfirmDialog() {
  state.confirmDialog = null;
  render();
}

export const renderCategoryContextMenu = () => '';
export function bindCategoryContextMenuEvents({ signal } = {}) {}
export const renderNoteContextMenu = () => '';
export function bindNoteContextMenuEvents({ signal } = {}) {}
export const renderNoteMoveDialog = () => '';
export function bindNoteMoveDialogEvents({ signal } = {}) {}
export const renderVersionTapDialog = () => '';
export function bindVersionTapDialogEvents({ signal } = {}) {}
