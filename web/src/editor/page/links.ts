// Following a link from the document: web and mail links go to the system,
// document-relative ones to the native side, in-page anchors scroll here.
import { post } from './bridgeOut';
import { hasScheme } from './env';

export const FOLLOW_MODIFIER_TEXT = 'Ctrl+点击（或 ⌘+点击）打开链接';

export function isFollowClick(e: MouseEvent): boolean {
  return e.ctrlKey || e.metaKey;
}

export function followLink(href: string, scrollToAnchor: (id: string) => void): void {
  const h = href.trim();
  if (!h) return;
  if (h.startsWith('#')) { scrollToAnchor(decodeURIComponent(h.slice(1))); return; }
  if (hasScheme(h)) {
    const scheme = h.slice(0, h.indexOf(':')).toLowerCase();
    if (scheme === 'http' || scheme === 'https' || scheme === 'mailto') {
      post({ type: 'openExternal', url: scheme + h.slice(h.indexOf(':')) });
    }
    // Anything else (file:, javascript:, data:) is never followed from a document.
    return;
  }
  post({ type: 'openRelativeLink', href: h });
}

// GitHub-style heading slug, used for "#anchor" links.
export function slug(text: string): string {
  return text.trim().toLowerCase().replace(/[^\p{L}\p{N}\p{M}\s_-]/gu, '').replace(/\s/g, '-');
}
