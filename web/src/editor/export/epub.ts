// EPUB material: the document split into chapters at its top-level headings,
// each chapter body a well-formed XHTML 1.1 fragment.
import type { Root as MdRoot } from 'mdast';
import type { Element, ElementContent, Root, RootContent, Properties } from 'hast';
import { toHast, textOf } from './hast';
import { toHtmlString } from './serialize';

export interface EpubChapter { id: string; title: string; body: string }
export interface EpubToc { level: number; title: string; src: string }
export interface EpubPayload { title: string; language: string; author: string; chapters: EpubChapter[]; toc: EpubToc[] }

// Elements of XHTML 1.1 that reading systems and epubcheck accept in EPUB 2 content.
const ALLOWED = new Set(['a', 'abbr', 'acronym', 'address', 'b', 'big', 'blockquote', 'br', 'caption', 'cite', 'code', 'col', 'colgroup',
  'dd', 'del', 'dfn', 'div', 'dl', 'dt', 'em', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'hr', 'i', 'img', 'ins', 'kbd', 'li', 'ol', 'p',
  'pre', 'q', 'samp', 'small', 'span', 'strong', 'sub', 'sup', 'table', 'tbody', 'td', 'tfoot', 'th', 'thead', 'tr', 'tt', 'ul', 'var']);
const INLINE = new Set(['a', 'abbr', 'acronym', 'b', 'big', 'br', 'cite', 'code', 'del', 'dfn', 'em', 'i', 'img', 'ins', 'kbd', 'q',
  'samp', 'small', 'span', 'strong', 'sub', 'sup', 'tt', 'var']);
const BLOCK_ONLY_PARENT = new Set(['ul', 'ol', 'table', 'thead', 'tbody', 'tfoot', 'tr', 'dl', 'colgroup']);
const RENAME: Record<string, string> = { s: 'del', strike: 'del', u: 'span', mark: 'span', section: 'div', article: 'div', aside: 'div',
  nav: 'div', header: 'div', footer: 'div', figure: 'div', figcaption: 'p', details: 'div', summary: 'p', main: 'div', center: 'div' };
const KEEP_ATTRS = new Set(['id', 'className', 'href', 'title', 'alt', 'src', 'colSpan', 'rowSpan', 'style']);
const NCNAME = /^[A-Za-z_\u00c0-\uffff][-A-Za-z0-9_.\u00b7\u00c0-\uffff]*$/;

function cleanProps(el: Element, inlineContext: boolean): void {
  const p: Properties = {};
  for (const [k, v] of Object.entries(el.properties ?? {})) {
    if (!KEEP_ATTRS.has(k) || v === null || v === undefined || v === false) continue;
    if (k === 'id' && !NCNAME.test(String(v))) continue;
    p[k] = v;
  }
  const align = el.properties?.align;
  if ((el.tagName === 'td' || el.tagName === 'th') && typeof align === 'string') p.style = `text-align:${align}`;
  if (el.tagName === 'img') {
    p.alt = String(el.properties?.alt ?? '');
  }
  el.properties = p;
  void inlineContext;
}

// Rewrites a tree in place to XHTML 1.1 vocabulary.
function toXhtmlVocabulary(parent: { children: RootContent[] | ElementContent[] }, inlineContext: boolean): void {
  const kids = parent.children as RootContent[];
  for (let i = 0; i < kids.length; i++) {
    const n = kids[i];
    if (n.type === 'comment' || n.type === 'doctype' || n.type === 'raw') { kids.splice(i--, 1); continue; }
    if (n.type !== 'element') continue;
    let tag = RENAME[n.tagName] ?? n.tagName;
    if (!ALLOWED.has(tag)) tag = inlineContext ? 'span' : 'div';
    if (inlineContext && !INLINE.has(tag)) tag = 'span';
    n.tagName = tag;
    if (tag === 'img') {
      // The book carries no image files; keep the picture's description in its place.
      const alt = String(n.properties?.alt ?? '');
      kids[i] = { type: 'element', tagName: 'span', properties: { className: ['image-alt'] }, children: [{ type: 'text', value: `[${alt || '图片'}]` }] };
      continue;
    }
    cleanProps(n, inlineContext);
    toXhtmlVocabulary(n, inlineContext || INLINE.has(tag) || tag === 'p' || /^h[1-6]$/.test(tag) || tag === 'pre' || tag === 'dt');
    if (BLOCK_ONLY_PARENT.has(tag)) n.children = n.children.filter((c) => c.type === 'element');
  }
}

function collectIds(nodes: RootContent[], into: Set<string>): void {
  for (const n of nodes) {
    if (n.type !== 'element') continue;
    if (n.properties?.id) into.add(String(n.properties.id));
    collectIds(n.children as RootContent[], into);
  }
}

function fixLinks(nodes: RootContent[], own: Set<string>, where: Map<string, string>): void {
  for (const n of nodes) {
    if (n.type !== 'element') continue;
    const href = n.properties?.href;
    if (n.tagName === 'a' && typeof href === 'string' && !href.startsWith('#') && !/^(https?|mailto):/i.test(href)) {
      // Other documents and local files are not in the book: keep the text only.
      delete n.properties!.href;
    } else if (n.tagName === 'a' && typeof href === 'string' && href.startsWith('#')) {
      const id = decodeURIComponent(href.slice(1));
      if (own.has(id)) { /* stays a local anchor */ }
      else if (where.has(id)) n.properties!.href = `${where.get(id)}.xhtml#${id}`;
      else delete n.properties!.href;
    }
    fixLinks(n.children as RootContent[], own, where);
  }
}

export function bookTitle(md: MdRoot): string {
  let best: { depth: number; text: string } | null = null;
  for (const c of md.children) {
    if (c.type === 'heading' && (!best || c.depth < best.depth)) {
      const text = textOf(toHast({ type: 'root', children: [{ type: 'paragraph', children: c.children }] }, { target: 'epub', docDir: '' })).trim();
      if (text) best = { depth: c.depth, text };
    }
  }
  return best?.text ?? '';
}

export function epubPayload(md: MdRoot, opts: { docDir: string; title?: string }): EpubPayload {
  const title = (opts.title ?? '') || bookTitle(md) || '未命名';
  const tree: Root = toHast(md, { target: 'epub', docDir: opts.docDir });
  toXhtmlVocabulary(tree, false);
  const top = tree.children.filter((n) => n.type === 'element') as Element[];
  const headingDepths = top.filter((e) => /^h[1-6]$/.test(e.tagName)).map((e) => Number(e.tagName[1]));
  let splitDepth = headingDepths.length ? Math.min(...headingDepths) : 0;
  // A single top heading is the document's title: split at the next level instead.
  const deeper = headingDepths.filter((d) => d > splitDepth);
  if (headingDepths.filter((d) => d === splitDepth).length === 1 && deeper.length) splitDepth = Math.min(...deeper);
  const groups: Array<{ title: string; nodes: Element[] }> = [];
  for (const el of top) {
    if (splitDepth && el.tagName === `h${splitDepth}`) groups.push({ title: textOf(el).trim(), nodes: [el] });
    else {
      if (!groups.length) groups.push({ title: '', nodes: [] });
      groups[groups.length - 1].nodes.push(el);
    }
  }
  if (!groups.length) groups.push({ title: '', nodes: [] });
  const ids = groups.map((_g, i) => `chapter-${i + 1}`);
  const where = new Map<string, string>();
  const own = groups.map((g, i) => {
    const set = new Set<string>();
    collectIds(g.nodes, set);
    for (const id of set) if (!where.has(id)) where.set(id, ids[i]);
    return set;
  });
  const chapters: EpubChapter[] = groups.map((g, i) => {
    fixLinks(g.nodes, own[i], where);
    const chapterTitle = g.title || (i === 0 ? title : `第 ${i + 1} 章`);
    const body = g.nodes.map((n) => toHtmlString(n, 'xhtml')).join('\n');
    return { id: ids[i], title: chapterTitle, body: body || '<p></p>' };
  });
  const toc: EpubToc[] = chapters.map((c) => ({ level: 1, title: c.title, src: `${c.id}.xhtml` }));
  return { title, language: 'zh-CN', author: '', chapters, toc };
}
