// Markdown tree → sanitised HTML tree for the exports. Raw HTML in documents
// is parsed and cleaned here (no scripts, handlers, frames, styles or forms),
// the same way for every export and under Node.
import type { Root as MdRoot } from 'mdast';
import type { Root, Element, ElementContent, RootContent, Parent } from 'hast';
import { unified } from 'unified';
import remarkRehype from 'remark-rehype';
import rehypeRaw from 'rehype-raw';
import rehypeSanitize, { defaultSchema } from 'rehype-sanitize';
import katex from 'katex';
import { highlightTree } from '../markdown/highlight';
import { embeddedOnly, type ImageResolver } from './images';
import { slug } from '../page/links';

const schema = {
  ...defaultSchema,
  attributes: {
    ...defaultSchema.attributes,
    code: [['className', /^language-./, 'math-inline', 'math-display']],
    img: [...(defaultSchema.attributes?.img ?? []), 'title'],
  },
};

const pipeline = unified()
  .use(remarkRehype, { allowDangerousHtml: true, clobberPrefix: '', footnoteLabel: '脚注', footnoteBackLabel: '返回正文' })
  .use(rehypeRaw)
  .use(rehypeSanitize, schema as never);

export type Target = 'html' | 'epub' | 'wechat' | 'docx';

// images: where each picture's src leads in the output (null leaves it out);
// by default only pictures carried in the document as data URLs stay.
export interface HastOptions { target: Target; docDir: string; images?: ImageResolver }

export function classes(el: Element): string[] {
  const c = el.properties?.className as unknown;
  return Array.isArray(c) ? c.map(String) : typeof c === 'string' ? c.split(/\s+/) : [];
}

export function textOf(node: RootContent | Root): string {
  if (node.type === 'text') return node.value;
  if ('children' in node) return (node.children as RootContent[]).map(textOf).join('');
  return '';
}

function katexHtml(tex: string, display: boolean): string {
  try {
    return katex.renderToString(tex, { displayMode: display, throwOnError: false, strict: 'ignore', output: 'html' });
  } catch {
    return '';
  }
}

// The sanitiser prefixes ids (so a document cannot clobber page globals) but
// not the links that point at them; point those links at the prefixed ids.
function fixFragmentLinks(tree: Root): void {
  const ids = new Set<string>();
  const links: Element[] = [];
  const walk = (n: Root | Element) => {
    for (const c of n.children) {
      if (c.type !== 'element') continue;
      if (c.properties?.id) ids.add(String(c.properties.id));
      if (c.tagName === 'a' && typeof c.properties?.href === 'string' && c.properties.href.startsWith('#')) links.push(c);
      walk(c);
    }
  };
  walk(tree);
  for (const a of links) {
    const id = decodeURIComponent((a.properties!.href as string).slice(1));
    if (!ids.has(id) && ids.has('user-content-' + id)) a.properties!.href = '#user-content-' + id;
  }
}

export function toHast(md: MdRoot, opts: HastOptions): Root {
  const tree = pipeline.runSync(structuredClone(md)) as Root;
  const usedIds = new Set<string>();
  const visit = (parent: Parent) => {
    const kids = parent.children as RootContent[];
    for (let i = 0; i < kids.length; i++) {
      const n = kids[i];
      if (n.type !== 'element') continue;
      const el = n;
      const cls = classes(el);
      if (el.tagName === 'pre' && el.children[0]?.type === 'element' && (el.children[0] as Element).tagName === 'code') {
        const code = el.children[0] as Element;
        const ccls = classes(code);
        const text = textOf(code);
        if (ccls.includes('math-display')) {
          if (opts.target === 'html') {
            kids[i] = { type: 'element', tagName: 'div', properties: { className: ['math-display'] }, children: [{ type: 'raw', value: katexHtml(text, true) } as unknown as ElementContent] };
          } else {
            kids[i] = { type: 'element', tagName: 'pre', properties: { className: ['math'] }, children: [{ type: 'element', tagName: 'code', properties: {}, children: [{ type: 'text', value: text }] }] };
          }
          continue;
        }
        const lang = (ccls.find((c) => c.startsWith('language-')) ?? '').slice(9);
        const hl = highlightTree(text, lang);
        if (hl) {
          code.children = hl.children as ElementContent[];
          code.properties = { ...code.properties, className: [...ccls, 'hljs'] };
        }
        continue;
      }
      if (el.tagName === 'code' && cls.includes('math-inline')) {
        const tex = textOf(el);
        if (opts.target === 'html') kids[i] = { type: 'element', tagName: 'span', properties: { className: ['math-inline'] }, children: [{ type: 'raw', value: katexHtml(tex, false) } as unknown as ElementContent] };
        else el.properties = { className: ['math'] };
        continue;
      }
      if (el.tagName === 'source') { kids.splice(i--, 1); continue; }  // its srcset would load behind the resolver's back
      if (el.tagName === 'img' && (opts.target === 'html' || opts.target === 'wechat')) {
        const p = el.properties ?? {};
        const alt = String(p.alt ?? '');
        const src = (opts.images ?? embeddedOnly)(String(p.src ?? ''));
        if (src === null) {
          kids[i] = { type: 'text', value: `[${alt || '图片'}]` };
          continue;
        }
        // Only what draws the picture itself: no srcset or other address that would load something else.
        const kept: Element['properties'] = { src, alt };
        for (const k of ['title', 'width', 'height']) if (p[k] !== undefined && p[k] !== null) kept[k] = p[k];
        el.properties = kept;
      }
      if (el.tagName === 'input' && opts.target !== 'html') {
        kids[i] = { type: 'text', value: el.properties?.checked ? '\u2611 ' : '\u2610 ' };
        continue;
      }
      if (/^h[1-6]$/.test(el.tagName) && !el.properties?.id) {
        const base = 'h-' + (slug(textOf(el)) || 'section');
        let id = base;
        for (let k = 2; usedIds.has(id); k++) id = base + '-' + k;
        usedIds.add(id);
        el.properties = { ...el.properties, id };
      }
      visit(el);
    }
  };
  visit(tree);
  fixFragmentLinks(tree);
  return tree;
}

// Every image address an export of md would meet, raw HTML included.
export function collectImageSrcs(md: MdRoot, target: Target = 'html'): string[] {
  const seen: string[] = [];
  toHast(md, { target, docDir: '', images: (src) => { seen.push(src); return null; } });
  return seen;
}
