// The text colours a formatted span may carry: the configured ones, read when asked (never at import time).

// The markup reader knows exactly these names, whatever the configuration holds.
export const MARKUP_COLOR_NAMES = Object.freeze(['blue', 'red', 'green', 'yellow']);

// The configured text colours ({ id, label, value }), in their order; the markup names when the page has no
// configuration (node tests, a page that loads before it).
export function textFormatColors() {
  const config = globalThis.KORVANEL_CONFIG;
  const colors = config && Array.isArray(config.textFormatColors) ? config.textFormatColors : null;
  if (!colors) return MARKUP_COLOR_NAMES.map((id) => ({ id, label: id, value: '' }));
  return colors.filter((color) => color && typeof color.id === 'string' && color.id !== '');
}

export function configuredColorIds() {
  return textFormatColors().map((color) => color.id);
}
