// Command-line converter: prints the export payload the editor page would
// send for a Markdown file, so packages can be built without a window.
import { readFileSync, realpathSync, statSync } from 'node:fs';
import { dirname, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import katexInlineCss from 'kestro:katex-inline-css';
import { parseMarkdown } from '../markdown/parse';
import { exportHtml } from '../export/html';
import { epubPayload, bookTitle } from '../export/epub';
import { docxPayload } from '../export/docx';
import { resolveImages } from '../export/images';
import { collectImageSrcs } from '../export/hast';
import { classifyImageSrc, dataUrlOf } from '../page/images';

const USAGE = 'usage: md2payload FILE.md --docx|--epub|--html [--doc-dir DIR]';
const MAX_IMAGE = 50 * 1024 * 1024;

// A local picture named by its kestro-image: address, read only when its real
// path (links resolved) lies inside the document's folder; null otherwise.
export function readLocalImage(url: string, docDir: string): Uint8Array | null {
  try {
    const path = fileURLToPath('file:' + url.slice('kestro-image:'.length));
    const real = realpathSync(path);
    const root = realpathSync(docDir);
    if (real !== root && !real.startsWith(root.endsWith(sep) ? root : root + sep)) return null;
    const info = statSync(real);
    if (!info.isFile() || info.size === 0 || info.size > MAX_IMAGE) return null;
    return readFileSync(real);
  } catch {
    return null;
  }
}

async function loadImage(src: string, docDir: string): Promise<string | null> {
  const ref = classifyImageSrc(src, docDir);
  if (ref.kind !== 'local') return null;
  const bytes = readLocalImage(ref.url, docDir);
  return bytes ? dataUrlOf(bytes) : null;
}

export async function run(argv: string[]): Promise<{ code: number; out: string; err: string }> {
  const args = [...argv];
  let docDir: string | null = null;
  const di = args.indexOf('--doc-dir');
  if (di >= 0) { docDir = args[di + 1] ?? null; if (docDir === null) return { code: 2, out: '', err: USAGE }; args.splice(di, 2); }
  const modes = args.filter((a) => a === '--docx' || a === '--epub' || a === '--html');
  const files = args.filter((a) => !a.startsWith('--'));
  if (modes.length !== 1 || files.length !== 1 || args.length !== 2) return { code: 2, out: '', err: USAGE };
  let text: string;
  try {
    text = readFileSync(files[0], 'utf8');
  } catch (e) {
    return { code: 1, out: '', err: `md2payload: cannot read ${files[0]}: ${(e as Error).message}` };
  }
  if (text.charCodeAt(0) === 0xfeff) text = text.slice(1);
  const dir = resolve(docDir ?? dirname(resolve(files[0])));
  const tree = parseMarkdown(text);
  let payload: unknown;
  switch (modes[0]) {
    case '--docx': payload = await docxPayload(tree, (src) => loadImage(src, dir)); break;
    case '--epub': payload = epubPayload(tree, { docDir: dir }); break;
    default: {
      const images = await resolveImages(collectImageSrcs(tree), dir, async (url) => readLocalImage(url, dir), false);
      payload = { html: exportHtml(tree, { docDir: dir, title: bookTitle(tree), katexCss: katexInlineCss, images }) };
    }
  }
  return { code: 0, out: JSON.stringify(payload), err: '' };
}
