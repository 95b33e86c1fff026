// Pictures in the exports. Every <img> of the exported tree is settled before
// the document is written: a local picture is read through the loader (which
// refuses files outside the document's folder or the workspace) and embedded
// as a data URL of the type its bytes show; a web picture stays only when the
// user allowed web pictures; anything else is left out with its alt text.
// The exported file then needs no access to any file to show its pictures.
import { classifyImageSrc, dataUrlOf, sniffImage } from '../page/images';

// The final src for a document's src, or null to leave the picture out.
export type ImageResolver = (src: string) => string | null;

// Reads a local picture named by its kestro-image: address; null when refused.
export type LocalLoader = (url: string) => Promise<Uint8Array | null>;

// Without a resolver only pictures carried in the document itself stay.
export const embeddedOnly: ImageResolver = (src) => {
  const ref = classifyImageSrc(src, '');
  return ref.kind === 'data' ? ref.url : null;
};

export async function resolveImages(srcs: Iterable<string>, docDir: string, load: LocalLoader, remoteAllowed: boolean): Promise<ImageResolver> {
  const settled = new Map<string, string | null>();
  await Promise.all([...new Set(srcs)].map(async (src) => {
    const ref = classifyImageSrc(src, docDir);
    let out: string | null = null;
    if (ref.kind === 'data') out = ref.url;
    else if (ref.kind === 'remote') out = remoteAllowed ? ref.url : null;
    else if (ref.kind === 'local') {
      const bytes = await load(ref.url).catch(() => null);
      out = bytes ? dataUrlOf(bytes) : null;
    }
    settled.set(src, out);
  }));
  return (src) => settled.get(src) ?? null;
}

export { sniffImage };
