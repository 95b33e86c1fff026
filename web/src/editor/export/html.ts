// The standalone HTML document for HTML, PDF and image export.
import type { Root as MdRoot } from 'mdast';
import { toHast } from './hast';
import { toHtmlString, escapeText } from './serialize';
import { EXPORT_CSS } from './styles';
import type { ImageResolver } from './images';

export interface HtmlExportOptions {
  docDir: string;
  title: string;
  katexCss: string;            // KaTeX's style sheet with its fonts inlined; only used when the document has math
  purify?: (html: string) => string;
  images?: ImageResolver;      // see toHast; without it only embedded pictures stay
  remoteImages?: boolean;      // the user allowed web pictures
}

export function hasMath(md: MdRoot): boolean {
  let found = false;
  const walk = (n: { type: string; children?: unknown[] }) => {
    if (found) return;
    if (n.type === 'math' || n.type === 'inlineMath') { found = true; return; }
    if (n.children) for (const c of n.children) walk(c as never);
  };
  walk(md as never);
  return found;
}

export function exportHtml(md: MdRoot, opts: HtmlExportOptions): string {
  let body = toHtmlString(toHast(md, { target: 'html', docDir: opts.docDir, images: opts.images }), 'html');
  if (opts.purify) body = opts.purify(body);
  const math = hasMath(md) ? `<style>${opts.katexCss}</style>\n` : '';
  return '<!DOCTYPE html>\n<html lang="zh-CN">\n<head>\n<meta charset="UTF-8">\n'
    + '<meta name="viewport" content="width=device-width, initial-scale=1">\n'
    // Pictures are embedded; the file (and the PDF or image made from it) loads nothing else.
    + `<meta http-equiv="Content-Security-Policy" content="default-src 'none'; img-src data:${opts.remoteImages ? ' https: http:' : ''}; style-src 'unsafe-inline'; font-src data:">\n`
    + `<title>${escapeText(opts.title || '未命名')}</title>\n`
    + `<style>${EXPORT_CSS}</style>\n${math}</head>\n<body>\n<article class="markdown-body">\n${body}\n</article>\n</body>\n</html>\n`;
}
