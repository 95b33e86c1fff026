// Rich document → Markdown text. Blocks that were loaded and not touched since
// are written back as their original source, with their original spacing;
// only new or edited blocks go through the serialiser.
import type { Node as PMNode, Mark } from 'prosemirror-model';
import type * as md from 'mdast';
import { unified } from 'unified';
import remarkStringify from 'remark-stringify';
import remarkGfm from 'remark-gfm';
import remarkMath from 'remark-math';
import remarkFrontmatter from 'remark-frontmatter';
import { delimiterAligns, type Loaded, type Style } from './fromMarkdown';

// Put after spaces that end a block's text while it is serialised (see keepTrailingSpace).
const END_MARK = '\uE000';

const stringifiers = new Map<string, ReturnType<typeof makeStringifier>>();

function makeStringifier(style: Style, bullet: string, ordered: string) {
  return unified()
    .use(remarkStringify, {
      bullet: bullet as '-',
      bulletOther: bullet === '-' ? '*' : '-',
      bulletOrdered: ordered as '.',
      emphasis: style.emphasis,
      strong: style.strong,
      rule: style.rule,
      fence: style.fence,
      fences: true,
      listItemIndent: 'one',
      incrementListMarker: true,
      resourceLink: true,
      // A heading's closing "#" followed by typed spaces (see keepTrailingSpace).
      unsafe: [{ character: '#', inConstruct: 'headingAtx', after: `[ \\t]+${END_MARK}` }],
    })
    .use(remarkFrontmatter, ['yaml', 'toml'])
    .use(remarkGfm, { tablePipeAlign: false })
    .use(remarkMath);
}

function stringifier(style: Style, bullet: string, ordered: string) {
  const key = [style.emphasis, style.strong, style.rule, style.fence, bullet, ordered].join('');
  let s = stringifiers.get(key);
  if (!s) { s = makeStringifier(style, bullet, ordered); stringifiers.set(key, s); }
  return s;
}

const raw = (value: string): md.Html => ({ type: 'html', value });

function wrapMarks(node: md.PhrasingContent, marks: readonly Mark[]): md.PhrasingContent {
  let out = node;
  // Outermost marks come first in ProseMirror's order (link, em, strong, strike, code).
  for (let i = marks.length - 1; i >= 0; i--) {
    const m = marks[i];
    switch (m.type.name) {
      case 'em': out = { type: 'emphasis', children: [out] }; break;
      case 'strong': out = { type: 'strong', children: [out] }; break;
      case 'strike': out = { type: 'delete', children: [out] }; break;
      case 'link':
        if (m.attrs.ref) out = { type: 'linkReference', identifier: m.attrs.ref.identifier, label: m.attrs.ref.label, referenceType: m.attrs.ref.referenceType, children: [out] };
        else out = { type: 'link', url: m.attrs.href, title: m.attrs.title, children: [out] };
        break;
      case 'code': break;
    }
  }
  return out;
}

// A typed space is written as a space. The serialiser writes spaces and tabs
// that end a line as character references ("&#x20;"); to keep them literal,
// the text is given a marker after them (so whatever precedes them is escaped
// as it must be before a space: "- " stays text, not a list) and the marker
// is taken out of the result ("## a \# " keeps its "#" too). The spaces move
// out of any mark ("**a **" would not read back as strong).
// A final hard break has no Markdown form (a trailing backslash would read
// back as text) and is left out. The loader gives final spaces back to the
// block (see fromMarkdown).
function keepTrailingSpace(items: Array<{ node: md.PhrasingContent; marks: readonly Mark[]; hardBreak?: boolean }>): void {
  while (items.length && items[items.length - 1].hardBreak) items.pop();
  const last = items[items.length - 1];
  if (!last || last.node.type !== 'text') return;
  const m = /[ \t]+$/.exec(last.node.value);
  if (!m) return;
  if (!last.marks.length) { if (markEnds) last.node = { type: 'text', value: last.node.value + END_MARK }; return; }
  const rest = last.node.value.slice(0, m.index);
  items.pop();
  if (rest) items.push({ node: { type: 'text', value: rest }, marks: last.marks });
  items.push({ node: { type: 'text', value: markEnds ? m[0] + END_MARK : m[0] }, marks: [] });
}

// Groups adjacent inline pieces that share a mark, so **a b** stays one strong.
function inlineToMdast(parent: PMNode): md.PhrasingContent[] {
  type Item = { node: md.PhrasingContent; marks: readonly Mark[]; hardBreak?: boolean };
  const items: Item[] = [];
  parent.forEach((child) => {
    const marks = child.marks.filter((m) => m.type.name !== 'code');
    const isCode = child.marks.some((m) => m.type.name === 'code');
    let node: md.PhrasingContent;
    if (child.isText) node = isCode ? { type: 'inlineCode', value: child.text! } : { type: 'text', value: child.text! };
    else if (child.type.name === 'image') {
      const a = child.attrs;
      node = a.ref ? { type: 'imageReference', identifier: a.ref.identifier, label: a.ref.label, referenceType: a.ref.referenceType, alt: a.alt }
        : { type: 'image', url: a.src, alt: a.alt, title: a.title };
    } else if (child.type.name === 'hard_break') node = child.attrs.src ? raw(child.attrs.src) : { type: 'break' };
    else if (child.type.name === 'math_inline') node = { type: 'inlineMath', value: child.attrs.tex };
    else node = raw(child.attrs.value ?? child.textContent);
    items.push({ node, marks, hardBreak: child.type.name === 'hard_break' });
  });
  keepTrailingSpace(items);
  const build = (list: Item[], depth: number): md.PhrasingContent[] => {
    const out: md.PhrasingContent[] = [];
    let i = 0;
    while (i < list.length) {
      const m = list[i].marks[depth];
      if (!m) { out.push(list[i].node); i++; continue; }
      let j = i + 1;
      while (j < list.length && list[j].marks[depth] && list[j].marks[depth].eq(m)) j++;
      const inner = build(list.slice(i, j), depth + 1);
      const wrapped = wrapMarks({ type: 'text', value: '' }, [m]) as md.Parent & md.PhrasingContent;
      // Replace the placeholder child with the grouped content.
      let cur: md.Parent = wrapped;
      while (cur.children[0] && (cur.children[0] as md.Parent).children) cur = cur.children[0] as md.Parent;
      cur.children = inner as md.PhrasingContent[];
      out.push(wrapped);
      i = j;
    }
    return out;
  };
  return build(items, 0);
}

export function blockToMdast(node: PMNode): md.RootContent {
  switch (node.type.name) {
    case 'paragraph': return { type: 'paragraph', children: inlineToMdast(node) };
    case 'heading': return { type: 'heading', depth: node.attrs.level, children: inlineToMdast(node) };
    case 'horizontal_rule': return { type: 'thematicBreak' };
    case 'blockquote': {
      const children: md.BlockContent[] = [];
      node.forEach((c) => children.push(blockToMdast(c) as md.BlockContent));
      return { type: 'blockquote', children };
    }
    case 'list': {
      const items: md.ListItem[] = [];
      node.forEach((item) => {
        const children: md.BlockContent[] = [];
        item.forEach((c) => children.push(blockToMdast(c) as md.BlockContent));
        items.push({ type: 'listItem', spread: node.attrs.spread, checked: item.attrs.checked, children });
      });
      return { type: 'list', ordered: node.attrs.ordered, start: node.attrs.ordered ? node.attrs.start : undefined, spread: node.attrs.spread, children: items };
    }
    case 'code_block': return { type: 'code', lang: node.attrs.lang || null, meta: node.attrs.meta || null, value: node.textContent };
    case 'math_block': return { type: 'math', value: node.textContent };
    case 'table': {
      const rows: md.TableRow[] = [];
      const align: md.AlignType[] = [];
      node.forEach((row, _o, ri) => {
        const cells: md.TableCell[] = [];
        row.forEach((cell) => {
          if (ri === 0) align.push(cell.attrs.align ?? null);
          cells.push({ type: 'tableCell', children: inlineToMdast(cell) });
        });
        rows.push({ type: 'tableRow', children: cells });
      });
      return { type: 'table', align, children: rows };
    }
    default: return raw(node.textContent);
  }
}

const cache = new WeakMap<PMNode, Map<string, string>>();

let markEnds = true;

function serializeEncoded(node: PMNode, style: Style, bullet: string, ordered: string): string {
  markEnds = false;
  try {
    return String(stringifier(style, bullet, ordered).stringify({ type: 'root', children: [blockToMdast(node)] })).replace(/\n+$/, '');
  } finally { markEnds = true; }
}

export function serializeBlock(node: PMNode, style: Style): string {
  const bullet = node.type.name === 'list' && !node.attrs.ordered && node.attrs.bullet ? node.attrs.bullet : style.bullet;
  const ordered = node.type.name === 'list' && node.attrs.ordered && node.attrs.bullet === ')' ? ')' : '.';
  const key = bullet + ordered + style.emphasis + style.strong + style.rule + style.fence;
  let m = cache.get(node);
  const hit = m?.get(key);
  if (hit !== undefined) return hit;
  let text: string;
  if (node.type.name === 'raw_block') text = node.textContent;
  else if (node.type.name === 'paragraph' && node.childCount === 0) text = '';
  else {
    const root: md.Root = { type: 'root', children: [blockToMdast(node)] };
    text = String(stringifier(style, bullet, ordered).stringify(root)).replace(/\n+$/, '');
    // The marker after final spaces is the serialiser's only source of it
    // unless the text itself holds one; then the spaces stay encoded.
    if (text.includes(END_MARK)) text = node.textContent.includes(END_MARK) ? serializeEncoded(node, style, bullet, ordered) : text.split(END_MARK).join('');
    if (node.type.name === 'table') text = keepDelimiter(node, text);
  }
  if (!m) { m = new Map(); cache.set(node, m); }
  m.set(key, text);
  return text;
}

// An edited cell rewrites its table; the delimiter row stays as it was
// written while the table keeps its columns and their alignment.
function keepDelimiter(table: PMNode, text: string): string {
  const written = table.attrs.delimiter as string | null;
  const aligns = written ? delimiterAligns(written) : null;
  const lines = text.split('\n');
  if (!aligns || lines.length < 2 || !table.firstChild || aligns.length !== table.firstChild.childCount) return text;
  let same = true;
  table.firstChild.forEach((cell, _o, i) => { if ((cell.attrs.align ?? null) !== aligns[i]) same = false; });
  if (!same) return text;
  lines[1] = written!;
  return lines.join('\n');
}

// Block kinds whose end never depends on what follows, so an original single
// line break after them is still a block boundary.
const SELF_CLOSING = new Set(['heading', 'horizontal_rule', 'code_block', 'math_block', 'raw_block']);

export interface Piece { text: string; node: PMNode | null }

export type LoadedText = Pick<Loaded, 'origins' | 'tail' | 'style'> & { lead?: string };

// The text between block `index` (`node`) and the block before it (`prev`).
export function blockGap(node: PMNode, prev: PMNode | null, index: number, loaded: LoadedText): string {
  const o = loaded.origins.get(node);
  if (index === 0) return loaded.lead ?? (o && o.prev === null ? o.gap : '');
  if (o && (o.prev === prev || (o.prevType === prev!.type.name && (SELF_CLOSING.has(o.prevType) || /\n[ \t]*\n/.test(o.gap))))) return o.gap;
  if (o && /\n[ \t]*\n/.test(o.gap)) return o.gap;
  if (SELF_CLOSING.has(prev!.type.name) && o && o.gap.includes('\n')) return o.gap;
  return '\n\n';
}

// A block's own text: its original source while untouched, else serialised.
export function blockText(node: PMNode, loaded: LoadedText): string {
  const o = loaded.origins.get(node);
  return o ? o.src : serializeBlock(node, loaded.style);
}

// The document as a list of text pieces (gaps and blocks); joined they are the
// Markdown text.
export function serializePieces(doc: PMNode, loaded: LoadedText): Piece[] {
  const pieces: Piece[] = [];
  let prev: PMNode | null = null;
  doc.forEach((node, _off, i) => {
    const gap = blockGap(node, prev, i, loaded);
    if (gap) pieces.push({ text: gap, node: null });
    pieces.push({ text: blockText(node, loaded), node });
    prev = node;
  });
  if (loaded.tail) pieces.push({ text: loaded.tail, node: null });
  return pieces;
}

export function serializeDoc(doc: PMNode, loaded: LoadedText): string {
  return serializePieces(doc, loaded).map((p) => p.text).join('');
}
