// The dialogs and menus that `render` draws after the screen, gathered for it in one place.
export {
  renderConfirmDialog, bindConfirmDialogEvents, closeConfirmDialog, openConfirmDialog, runConfirmedAction,
  registerConfirmAction, renderCategoryDeleteControls,
} from './confirm.js';
export {
  renderCategoryContextMenu, bindCategoryContextMenuEvents, renderNoteContextMenu, bindNoteContextMenuEvents,
  openCategoryContextMenu, openNoteContextMenu, selectNoteForAction, openNoteMoveDialog,
} from './menus.js';
export {
  renderNoteMoveDialog, renderNoteMoveOption, bindNoteMoveDialogEvents, moveNoteToSpace,
  renderLinkDialog, bindLinkDialogEvents, closeLinkDialog, copyLinkDialogValue, openLinkDialogTarget,
  renderFormatPreviewDialog, bindFormatPreviewEvents, closeFormatPreview,
  renderVersionTapDialog, bindVersionTapDialogEvents,
} from './small-dialogs.js';
export { registerNoteMenuActions } from './actions.js';
