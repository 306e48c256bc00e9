// The body format, rich text and text-block DOM functions the editor uses, from the shared body modules.
import { bodyFromBlocks, imageIdsFromBody, isValidImageId, parseBodyBlocks, parseRichText, renderRichEditorHtml as richEditorHtml } from '../../body/index.js';

export { bodyFromBlocks, imageIdsFromBody, isValidImageId, parseBodyBlocks };
export { updateRichTextRawValue, handleEditorKeydown, handleEditorPaste } from '../../body/editor-dom.js';
export { renderTextFormatPopover, bindTextFormatPopover, applyTextFormat } from '../../body/format-popover.js';
export { bindRichTextSelectionEvents } from '../../body/remembered-selection.js';
export { bindInlineLinkEvents, handleBodyLinkClick, handleBodyLinkHover } from '../../body/inline-links.js';

export const renderRichEditorHtml = (markup) => richEditorHtml(parseRichText(markup));
