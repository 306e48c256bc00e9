// Links found in the plain text of a text block: web addresses, bare "www." addresses and e-mail addresses.

export const MAX_DETECTED_LINKS = 8;
const LABEL_MAX_LENGTH = 42;
const LABEL_KEPT_LENGTH = 39;
const TRAILING_PUNCTUATION = /[),.;:!?]+$/;

const PASSES = [
  { pattern: /\bhttps?:\/\/[^\s<>"']+/giu, kind: 'url', target: (text) => text },
  { pattern: /\bwww\.[^\s<>"']+/giu, kind: 'url', target: (text) => `https://${text}` },
  { pattern: /\b[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,}\b/gu, kind: 'email', target: (text) => `mailto:${text}` },
];

export function compactLinkLabel(text) {
  const label = typeof text === 'string' ? text : '';
  return label.length > LABEL_MAX_LENGTH ? `${label.slice(0, LABEL_KEPT_LENGTH)}...` : label;
}

export function detectedLinks(text) {
  const source = typeof text === 'string' ? text : '';
  const accepted = [];
  for (const { pattern, kind, target } of PASSES) {
    for (const match of source.matchAll(pattern)) {
      const found = kind === 'email' ? match[0] : match[0].replace(TRAILING_PUNCTUATION, '');
      const label = found.trim().replace(TRAILING_PUNCTUATION, '');
      const href = target(found).trim();
      if (label === '' || href === '') continue;
      const start = match.index;
      const end = start + found.length;
      const clashes = accepted.some((link) => (start < link.end && end > link.start) || link.href === href);
      if (clashes) continue;
      accepted.push({ label: compactLinkLabel(label), href, start, end, kind });
    }
  }
  return accepted.sort((a, b) => a.start - b.start).slice(0, MAX_DETECTED_LINKS);
}

// What the link dialog offers for a target.
export function linkKind(target) {
  const href = typeof target === 'string' ? target : '';
  if (href.startsWith('mailto:')) return 'email';
  if (href.startsWith('tel:')) return 'phone';
  return 'url';
}
