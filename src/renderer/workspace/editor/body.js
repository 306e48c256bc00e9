// The body format and rich text functions the editor uses: the shared body modules (src/renderer/body/).
import { parseRichText } from '../../body/rich-text.js';
import { renderRichEditorHtml as richTextHtml } from '../../body/segments.js';

export { bodyFromBlocks, imageIdsFromBody, isValidFileId, isValidImageId, parseBodyBlocks } from '../../body/body-format.js';
export { updateRichTextRawValue } from '../../body/editor-dom.js';

// A text block is drawn from its stored markup.
export const renderRichEditorHtml = (markup) => richTextHtml(parseRichText(markup));
