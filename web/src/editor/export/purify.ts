import DOMPurify from 'dompurify';

// DOMPurify's own list of address schemes plus file:, which the document's
// local images are resolved to (without it every local picture lost its src).
const EXPORT_URI = /^(?:(?:(?:f|ht)tps?|file|mailto|tel|callto|sms|cid|xmpp):|[^a-z]|[a-z+.\-]+(?:[^a-z+.\-:]|$))/i;

// A second line of defence on the exported body; KaTeX needs its inline styles, which DOMPurify keeps.
export function exportPurify(html: string): string {
  return DOMPurify.sanitize(html, {
    FORBID_TAGS: ['form', 'button', 'textarea', 'select', 'iframe', 'object', 'embed', 'base', 'meta', 'link', 'style'],
    ALLOWED_URI_REGEXP: EXPORT_URI,
  });
}
