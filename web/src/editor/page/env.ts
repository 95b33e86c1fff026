// Page-wide facts set by the native side: where the document lives.
export const env = { docDir: '' };

const SCHEME = /^[a-zA-Z][a-zA-Z0-9+.-]*:/;

function fileBase(dir: string): string {
  // A folder whose name is not UTF-8 arrives as a file address, already escaped.
  if (dir.startsWith('file://')) return dir.endsWith('/') ? dir : dir + '/';
  const encoded = dir.split('/').map((seg) => encodeURIComponent(seg)).join('/');
  return 'file://' + (encoded.startsWith('/') ? '' : '/') + encoded + (encoded.endsWith('/') ? '' : '/');
}

// Where the page loads an image written as `src` in the document from.
export function resolveImageSrc(src: string, docDir = env.docDir): string {
  if (!src) return '';
  if (SCHEME.test(src)) return src;
  try {
    if (src.startsWith('/')) return new URL(src, 'file:///').href;
    if (!docDir) return src;
    return new URL(src, fileBase(docDir)).href;
  } catch {
    return src;
  }
}

export function hasScheme(href: string): boolean { return SCHEME.test(href); }
