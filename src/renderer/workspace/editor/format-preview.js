// The formatting preview's frame is one of the shared dialogs; its two actions are the editor's, given with
// setFormatPreviewActions({ apply, close }).
export {
  renderFormatPreviewDialog, bindFormatPreviewEvents, closeFormatPreview, setFormatPreviewActions,
} from '../dialogs/small-dialogs.js';
