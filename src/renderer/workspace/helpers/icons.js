// The icon set of icons.js, which the page loads as a classic script before the workspace.
export const icon = (name) => (typeof globalThis.icon === 'function' ? globalThis.icon(name) : '');
export const googleIcon = () => (typeof globalThis.googleIcon === 'function' ? globalThis.googleIcon() : '');
