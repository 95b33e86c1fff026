// Which pictures a document may show, and from where. A document written by
// someone else can name any local file (a symbolic link to a private key
// called logo.png) or any web address (to learn when it was opened). The page
// cannot see where a link leads, so local pictures are loaded only through the
// kestro-image: scheme, whose native handler resolves the real path, serves
// only files inside the document's folder or the workspace and checks their
// bytes; web pictures load only after the user allows them.
import { env } from './env';

export type ImageRef =
  | { kind: 'data'; url: string }
  | { kind: 'remote'; url: string }
  | { kind: 'local'; url: string }   // a kestro-image: address
  | { kind: 'none' };

export type ImageKind = 'png' | 'jpeg' | 'gif' | 'webp' | 'svg';
export const IMAGE_MIME: Record<ImageKind, string> = {
  png: 'image/png', jpeg: 'image/jpeg', gif: 'image/gif', webp: 'image/webp', svg: 'image/svg+xml',
};

const SCHEME = /^([a-zA-Z][a-zA-Z0-9+.-]*):/;

function fileBase(dir: string): string {
  // A folder whose name is not UTF-8 arrives as a file address, already escaped.
  if (dir.startsWith('file://')) return dir.endsWith('/') ? dir : dir + '/';
  const encoded = dir.split('/').map((seg) => encodeURIComponent(seg)).join('/');
  return 'file://' + (encoded.startsWith('/') ? '' : '/') + encoded + (encoded.endsWith('/') ? '' : '/');
}

// The kestro-image: address of a file: address's path (kept escaped, so names
// in legacy encodings survive), or null when it names another host.
function localFrom(url: URL): ImageRef {
  if (url.host && url.host !== 'localhost') return { kind: 'none' };
  return { kind: 'local', url: 'kestro-image://' + url.pathname };
}

// What `src`, written in a document in docDir, refers to.
export function classifyImageSrc(src: string, docDir = env.docDir): ImageRef {
  const s = src.trim();
  if (!s) return { kind: 'none' };
  const scheme = SCHEME.exec(s)?.[1].toLowerCase();
  try {
    if (scheme === 'data') return /^data:image\//i.test(s) ? { kind: 'data', url: s } : { kind: 'none' };
    if (scheme === 'https' || scheme === 'http') return { kind: 'remote', url: new URL(s).href };
    if (scheme === 'file') return localFrom(new URL(s));
    if (scheme === 'kestro-image') return localFrom(new URL('file:' + s.slice(scheme.length + 1)));
    if (scheme) return { kind: 'none' };
    if (s.startsWith('//')) return { kind: 'none' };
    if (s.startsWith('/')) return localFrom(new URL(s, 'file:///'));
    if (!docDir) return { kind: 'none' };
    return localFrom(new URL(s, fileBase(docDir)));
  } catch {
    return { kind: 'none' };
  }
}

// Whether web pictures may load: the setting, or the user's word for the document shown.
export const remoteImages = {
  setting: false,
  documentAllowed: false,
  get allowed(): boolean { return this.setting || this.documentAllowed; },
};

// The address the page loads a document picture from, or null while it must not load.
export function displaySrc(src: string, docDir = env.docDir): string | null {
  const ref = classifyImageSrc(src, docDir);
  switch (ref.kind) {
    case 'data': case 'local': return ref.url;
    case 'remote': return remoteImages.allowed ? ref.url : null;
    default: return null;
  }
}

export function sniffImage(b: Uint8Array): ImageKind | null {
  const starts = (...bytes: number[]) => bytes.every((v, i) => b[i] === v);
  if (starts(0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a)) return 'png';
  if (starts(0xff, 0xd8, 0xff)) return 'jpeg';
  if (starts(0x47, 0x49, 0x46, 0x38) && (b[4] === 0x37 || b[4] === 0x39) && b[5] === 0x61) return 'gif';
  if (b.length >= 12 && starts(0x52, 0x49, 0x46, 0x46) && b[8] === 0x57 && b[9] === 0x45 && b[10] === 0x42 && b[11] === 0x50) return 'webp';
  const head = b.subarray(0, 4096);
  if (head.includes(0)) return null;
  let text = new TextDecoder('utf-8', { fatal: false }).decode(head).replace(/^\uFEFF/, '');
  for (;;) {
    text = text.trimStart();
    const m = /^(<\?[\s\S]*?\?>|<!--[\s\S]*?-->|<!doctype[^>]*>)/i.exec(text);
    if (!m) break;
    text = text.slice(m[0].length);
  }
  return /^<svg[\s>/]/.test(text) ? 'svg' : null;
}

export function toBase64(bytes: Uint8Array): string {
  let bin = '';
  for (let i = 0; i < bytes.length; i += 0x8000) bin += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(bin);
}

// The picture's bytes as a data URL of the type its bytes show, or null.
export function dataUrlOf(bytes: Uint8Array): string | null {
  const kind = sniffImage(bytes);
  return kind ? `data:${IMAGE_MIME[kind]};base64,${toBase64(bytes)}` : null;
}

// Reads a local picture through the scheme (the native side decides).
export async function fetchLocalImage(url: string): Promise<Uint8Array | null> {
  try {
    const res = await fetch(url);
    if (!res.ok) return null;
    return new Uint8Array(await res.arrayBuffer());
  } catch {
    return null;
  }
}
