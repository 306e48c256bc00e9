// The link dialog is one of the shared dialogs; opening the address itself is the text module's.
export {
  renderLinkDialog, bindLinkDialogEvents, closeLinkDialog, copyLinkDialogValue, openLinkDialogTarget, setLinkOpener,
} from '../dialogs/small-dialogs.js';
