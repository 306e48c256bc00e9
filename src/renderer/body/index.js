// The note body and its formatted text, shared by the bridge, the workspace and the quick-capture page.
// Nothing here touches the page: the DOM-facing pieces are editor-dom.js, selection.js, remembered-selection.js,
// format-popover.js and inline-links.js.
export * from './colors.js';
export * from './rich-text.js';
export * from './links.js';
export * from './segments.js';
export * from './body-format.js';
export * from './derive.js';
export * from './search-match.js';
