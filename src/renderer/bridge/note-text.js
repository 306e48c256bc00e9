// Note text: what the bridge reads from a note body (placeholders, plain text, attachment markers, titles and
// previews). The body format is the shared one of the workspace and quick capture, read by the same code, so a
// title or preview shows a body exactly as the editor wrote it.
export {
  EDITOR_PLACEHOLDERS, fileIdsFromBody, imageIdsFromBody, isEditorPlaceholderText, isValidFileId, isValidImageId,
  stripEditorPlaceholders,
} from '../body/body-format.js';
export { stripTextFormatMarkers } from '../body/rich-text.js';
export {
  IMAGE_NOTE_TITLE, TITLE_MAX_LENGTH, UNTITLED_NOTE_TITLE, bodyPreviewText, titleFromBody,
} from '../body/derive.js';
