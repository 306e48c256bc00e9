// Links inside text blocks: the pointer hand over them, a click opening the link dialog, and opening a link
// through the page interface. The dialog itself is the workspace's; `openLinkDialog` only fills its request.
import { linkKind } from './links.js';

const LINK_SELECTOR = '[data-inline-link]';
export const OPEN_LINK_FAILED = 'Не удалось открыть ссылку';

function linkElementOf(target) {
  return target && target.closest ? target.closest(LINK_SELECTOR) : null;
}

// Sets the link dialog request and lets the workspace draw it.
export function openLinkDialog(state, link, render) {
  const href = typeof link.href === 'string' ? link.href : '';
  const label = typeof link.label === 'string' && link.label !== '' ? link.label : href;
  state.linkDialog = { label, href, kind: link.kind || linkKind(href) };
  if (typeof render === 'function') render();
}

function openFromElement(element, event, state, render) {
  event.preventDefault();
  const href = element.getAttribute('data-inline-link') || '';
  openLinkDialog(state, { label: element.textContent || href, href, kind: linkKind(href) }, render);
}

// A click in a text block on a link made after the editor was built (after a format was applied, for instance).
export function handleBodyLinkClick(event, state, render) {
  const element = linkElementOf(event.target);
  if (!element || !event.currentTarget.contains(element)) return false;
  openFromElement(element, event, state, render);
  return true;
}

export function handleBodyLinkHover(event) {
  const block = event.currentTarget;
  block.style.cursor = event.type !== 'pointerleave' && linkElementOf(event.target) ? 'pointer' : '';
}

// Wires the links present now; each handles its own click.
export function bindInlineLinkEvents(scope, state, render, signal) {
  for (const element of scope.querySelectorAll(LINK_SELECTOR)) {
    element.addEventListener('click', (event) => {
      event.stopPropagation();
      openFromElement(element, event, state, render);
    }, { signal });
  }
}

// "Open" of the link dialog: the page interface opens the target; a refusal is shown with its own text.
export async function openDetectedLink(korvanel, href, toast) {
  try {
    await korvanel.openExternalLink(href);
    return true;
  } catch (error) {
    const message = error && typeof error === 'object' ? error.message : error;
    if (typeof toast === 'function') toast(typeof message === 'string' && message !== '' ? message : OPEN_LINK_FAILED);
    return false;
  }
}
