// Command-line converter: prints the export payload the editor page would
// send for a Markdown file, so packages can be built without a window.
import { readFileSync } from 'node:fs';
import { dirname, resolve, isAbsolute } from 'node:path';
import { fileURLToPath } from 'node:url';
import katexInlineCss from 'kestro:katex-inline-css';
import { parseMarkdown } from '../markdown/parse';
import { exportHtml } from '../export/html';
import { epubPayload, bookTitle } from '../export/epub';
import { docxPayload, mimeForPath } from '../export/docx';
import { resolveImageSrc } from '../page/env';

const USAGE = 'usage: md2payload FILE.md --docx|--epub|--html [--doc-dir DIR]';

async function loadImage(src: string, docDir: string): Promise<string | null> {
  const url = resolveImageSrc(src, docDir);
  let path: string;
  if (url.startsWith('file:')) path = fileURLToPath(url);
  else if (!/^[a-z][a-z0-9+.-]*:/i.test(url)) path = isAbsolute(url) ? url : resolve(docDir || '.', url);
  else return null;
  const mime = mimeForPath(path);
  if (!mime) return null;
  try {
    const data = readFileSync(path);
    if (data.length === 0 || data.length > 20 * 1024 * 1024) return null;
    return `data:${mime};base64,${data.toString('base64')}`;
  } catch {
    return null;
  }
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
    default: payload = { html: exportHtml(tree, { docDir: dir, title: bookTitle(tree), katexCss: katexInlineCss }) };
  }
  return { code: 0, out: JSON.stringify(payload), err: '' };
}
