// Markdown text → rich document. Each top-level block remembers the exact
// source it came from, so unchanged blocks are written back byte for byte.
import type { Node as PMNode, Mark } from 'prosemirror-model';
import type * as md from 'mdast';
import { schema } from './schema';
import { parseMarkdown, parsePiece, pieceBounds, definitionsOf, countLines, LOAD_CHUNK_SIZE } from '../markdown/parse';
import { Fragment } from 'prosemirror-model';

export interface Origin {
  src: string;          // the block's own source text
  gap: string;          // text between the previous block (or the start) and this one
  prev: PMNode | null;  // the block that preceded it when loaded
  prevType: string | null;
}

export interface Style { bullet: '-' | '*' | '+'; emphasis: '*' | '_'; strong: '*' | '_'; rule: '-' | '*' | '_'; fence: '`' | '~' }

export interface Loaded {
  doc: PMNode;
  origins: WeakMap<PMNode, Origin>;
  tail: string;
  lead: string;         // text before the first block
  style: Style;
}

type Defs = Map<string, { url: string; title: string | null }>;

// The alignment of each column of a table's delimiter row ("| :-- | --: |"),
// or null when the line is not one.
export function delimiterAligns(line: string): (md.AlignType)[] | null {
  let t = line.trim();
  if (!t.includes('|')) return null;
  if (t.startsWith('|')) t = t.slice(1);
  if (t.endsWith('|')) t = t.slice(0, -1);
  const cells = t.split('|').map((c) => c.trim());
  if (!cells.every((c) => /^:?-+:?$/.test(c))) return null;
  return cells.map((c) => (c.startsWith(':') && c.endsWith(':') ? 'center' : c.endsWith(':') ? 'right' : c.startsWith(':') ? 'left' : null));
}

function slice(src: string, n: { position?: { start: { offset?: number }; end: { offset?: number } } }): string {
  const s = n.position?.start.offset, e = n.position?.end.offset;
  return s !== undefined && e !== undefined ? src.slice(s, e) : '';
}

function detectStyle(tree: md.Root, src: string): Style {
  const style: Style = { bullet: '-', emphasis: '*', strong: '*', rule: '-', fence: '`' };
  const seen = new Set<string>();
  const walk = (n: md.Node) => {
    const raw = slice(src, n as md.Literal);
    if (!seen.has(n.type) && raw) {
      if (n.type === 'list' && !(n as md.List).ordered) { const c = raw.trimStart()[0]; if (c === '-' || c === '*' || c === '+') style.bullet = c; seen.add('list'); }
      if (n.type === 'emphasis') { const c = raw[0]; if (c === '*' || c === '_') style.emphasis = c; seen.add(n.type); }
      if (n.type === 'strong') { const c = raw[0]; if (c === '*' || c === '_') style.strong = c; seen.add(n.type); }
      if (n.type === 'thematicBreak') { const c = raw.trim()[0]; if (c === '-' || c === '*' || c === '_') style.rule = c; seen.add(n.type); }
      if (n.type === 'code') { const c = raw.trimStart()[0]; if (c === '`' || c === '~') { style.fence = c; seen.add(n.type); } }
    }
    const kids = (n as md.Parent).children;
    if (kids) for (const k of kids) walk(k);
  };
  walk(tree);
  return style;
}

function collectDefs(tree: md.Root): Defs {
  const defs: Defs = new Map();
  const walk = (n: md.Node) => {
    if (n.type === 'definition') {
      const d = n as md.Definition;
      if (!defs.has(d.identifier)) defs.set(d.identifier, { url: d.url, title: d.title ?? null });
    }
    const kids = (n as md.Parent).children;
    if (kids) for (const k of kids) walk(k);
  };
  walk(tree);
  return defs;
}

class Converter {
  constructor(private src: string, private defs: Defs) {}

  inline(nodes: md.PhrasingContent[], marks: readonly Mark[], out: PMNode[]): void {
    for (const n of nodes) {
      switch (n.type) {
        case 'text':
          if (n.value) out.push(schema.text(n.value, marks));
          break;
        case 'emphasis': this.inline(n.children, schema.marks.em.create().addToSet(marks), out); break;
        case 'strong': this.inline(n.children, schema.marks.strong.create().addToSet(marks), out); break;
        case 'delete': this.inline(n.children, schema.marks.strike.create().addToSet(marks), out); break;
        case 'inlineCode':
          if (n.value) out.push(schema.text(n.value, schema.marks.code.create().addToSet(marks)));
          else out.push(schema.nodes.raw_inline.create({ value: slice(this.src, n) }));
          break;
        case 'link':
          this.inline(n.children, schema.marks.link.create({ href: n.url, title: n.title ?? null }).addToSet(marks), out);
          break;
        case 'linkReference': {
          const d = this.defs.get(n.identifier);
          if (!d) { out.push(schema.nodes.raw_inline.create({ value: slice(this.src, n) }, null, marks)); break; }
          const ref = { identifier: n.identifier, label: n.label ?? n.identifier, referenceType: n.referenceType };
          this.inline(n.children, schema.marks.link.create({ href: d.url, title: d.title, ref }).addToSet(marks), out);
          break;
        }
        case 'image':
          out.push(schema.nodes.image.create({ src: n.url, alt: n.alt ?? '', title: n.title ?? null }, null, marks));
          break;
        case 'imageReference': {
          const d = this.defs.get(n.identifier);
          if (!d) { out.push(schema.nodes.raw_inline.create({ value: slice(this.src, n) }, null, marks)); break; }
          const ref = { identifier: n.identifier, label: n.label ?? n.identifier, referenceType: n.referenceType };
          out.push(schema.nodes.image.create({ src: d.url, alt: n.alt ?? '', title: d.title, ref }, null, marks));
          break;
        }
        case 'break': {
          // Keep how the break was written ("  \n" or "\\\n") for when the paragraph is rewritten.
          const src = slice(this.src, n);
          out.push(schema.nodes.hard_break.create({ src: /^(?: {2,}|\\)\r?\n$/.test(src) ? src : null }, null, marks));
          break;
        }
        case 'inlineMath': out.push(schema.nodes.math_inline.create({ tex: n.value }, null, marks)); break;
        default:
          // Inline HTML, footnote references and anything unknown stay as their source.
          out.push(schema.nodes.raw_inline.create({ value: slice(this.src, n as md.Literal) || ((n as md.Literal).value ?? '') }, null, marks));
      }
    }
  }

  inlines(nodes: md.PhrasingContent[]): PMNode[] {
    const out: PMNode[] = [];
    this.inline(nodes, [], out);
    return out;
  }

  // Spaces and tabs that end a paragraph or heading are no part of it in
  // Markdown, but they were typed there: they stay in the block, so text typed
  // after them keeps them ("a " + "b" is "a b", not "ab"). Written back they
  // are spaces again (see toMarkdown).
  withFinalSpace(n: md.Paragraph | md.Heading, content: PMNode[]): PMNode[] {
    const last = n.children[n.children.length - 1];
    const from = last?.position?.end.offset, to = n.position?.end.offset;
    if (from === undefined || to === undefined || to <= from) return content;
    const rest = this.src.slice(from, to);
    return /^[ \t]+$/.test(rest) ? [...content, schema.text(rest)] : content;
  }

  raw(n: md.Node, kind: string): PMNode {
    const text = slice(this.src, n as md.Literal) || ((n as md.Literal).value ?? '');
    return schema.nodes.raw_block.create({ kind }, text ? schema.text(text) : null);
  }

  block(n: md.RootContent): PMNode {
    switch (n.type) {
      case 'paragraph': return schema.nodes.paragraph.create(null, this.withFinalSpace(n, this.inlines(n.children)));
      case 'heading': return schema.nodes.heading.create({ level: n.depth }, this.withFinalSpace(n, this.inlines(n.children)));
      case 'thematicBreak': return schema.nodes.horizontal_rule.create();
      case 'blockquote': {
        const kids = n.children.map((c) => this.block(c));
        return schema.nodes.blockquote.create(null, kids.length ? kids : [schema.nodes.paragraph.create()]);
      }
      case 'list': {
        const raw = slice(this.src, n).trimStart();
        const bullet = n.ordered ? (/^\d+\)/.test(raw) ? ')' : '.') : raw[0];
        const items = n.children.map((item) => {
          const kids = item.children.map((c) => this.block(c));
          return schema.nodes.list_item.create({ checked: item.checked ?? null }, kids.length ? kids : [schema.nodes.paragraph.create()]);
        });
        return schema.nodes.list.create({ ordered: !!n.ordered, start: n.start ?? 1, spread: !!n.spread, bullet }, items);
      }
      case 'code': {
        const raw = slice(this.src, n).trimStart();
        if (!raw.startsWith('```') && !raw.startsWith('~~~')) return this.raw(n, 'indented-code');
        return schema.nodes.code_block.create({ lang: n.lang ?? '', meta: n.meta ?? '' }, n.value ? schema.text(n.value) : null);
      }
      case 'math': return schema.nodes.math_block.create(null, n.value ? schema.text(n.value) : null);
      case 'table': {
        const width = Math.max(1, ...n.children.map((r) => r.children.length));
        const rows = n.children.map((row, ri) => {
          const cells: PMNode[] = [];
          for (let ci = 0; ci < width; ci++) {
            const c = row.children[ci];
            const type = ri === 0 ? schema.nodes.table_header : schema.nodes.table_cell;
            cells.push(type.create({ align: n.align?.[ci] ?? null }, c ? this.inlines(c.children) : null));
          }
          return schema.nodes.table_row.create(null, cells);
        });
        const second = slice(this.src, n).split('\n')[1]?.trim();
        const delimiter = second && !second.includes('\r') && delimiterAligns(second) ? second : null;
        return schema.nodes.table.create({ delimiter }, rows);
      }
      case 'html': return this.raw(n, 'html');
      case 'definition': return this.raw(n, 'definition');
      case 'footnoteDefinition': return this.raw(n, 'footnote');
      case 'yaml': return this.raw(n, 'frontmatter');
      default: return this.raw(n, (n as md.Node).type === 'toml' ? 'frontmatter' : 'other');
    }
  }
}

// Deeper nesting (quotes, lists, emphasis, links inside one another) is not
// taken into the rich view: building and drawing it recurses once per level,
// and a few thousand levels exhaust the stack. No real document comes near.
export const MAX_NESTING = 100;

// The deepest nesting of a Markdown tree, counted without recursion.
export function nestingDepth(tree: md.Root): number {
  let max = 0;
  const stack: Array<[md.Node, number]> = [[tree, 0]];
  while (stack.length) {
    const [node, depth] = stack.pop()!;
    if (depth > max) max = depth;
    const kids = (node as md.Parent).children;
    if (kids) for (const k of kids) stack.push([k, depth + 1]);
  }
  return max;
}

// Builds the rich document piece by piece, so a long document shows its
// beginning at once and the rest arrives in later steps. Until it is done the
// unread rest of the text is the document's tail, so the text written back is
// always the whole text.
export class MarkdownLoader {
  readonly loaded: Loaded;
  private bounds: number[];
  private index = 0;
  private line = 0;
  private last = 0;
  private prev: PMNode | null = null;
  private defs: string;

  constructor(private text: string) {
    this.bounds = pieceBounds(text, LOAD_CHUNK_SIZE);
    this.defs = this.bounds.length > 2 ? definitionsOf(text) : '';
    const origins = new WeakMap<PMNode, Origin>();
    let blocks: PMNode[] = [];
    let style: Style | null = null;
    while (!blocks.length && !this.done) {
      const { nodes, tree } = this.readPiece(origins);
      blocks = nodes;
      style = style ?? detectStyle(tree, text);
    }
    if (!blocks.length) {
      const empty = schema.nodes.paragraph.create();
      origins.set(empty, { src: '', gap: '', prev: null, prevType: null });
      blocks.push(empty);
    }
    const lead = origins.get(blocks[0])?.gap ?? '';
    this.loaded = { doc: schema.nodes.doc.create(null, blocks), origins, tail: this.text.slice(this.last), lead, style: style ?? detectStyle({ type: 'root', children: [] }, text) };
  }

  get done(): boolean { return this.index >= this.bounds.length - 1; }

  // Reads the next piece. Throws (and reads nothing) when the piece cannot be
  // taken: the parser or the converter ran out of stack, or it nests deeper
  // than the rich view is built for.
  private readPiece(origins: WeakMap<PMNode, Origin>): { nodes: PMNode[]; tree: md.Root } {
    const from = this.bounds[this.index], to = this.bounds[this.index + 1];
    const children = this.bounds.length === 2 ? parseMarkdown(this.text).children : parsePiece(this.text, from, to, this.defs, this.line);
    const tree: md.Root = { type: 'root', children };
    if (nestingDepth(tree) > MAX_NESTING) throw new Error(`Markdown nested deeper than ${MAX_NESTING} levels`);
    const converter = new Converter(this.text, collectDefs(tree));
    const read: Array<{ node: PMNode; start: number; end: number }> = [];
    for (const child of children) {
      const start = child.position?.start.offset ?? this.last;
      read.push({ node: converter.block(child), start, end: child.position?.end.offset ?? start });
    }
    this.line += this.bounds.length === 2 ? 0 : countLines(this.text, from, to);
    this.index++;
    const nodes: PMNode[] = [];
    for (const { node, start, end } of read) {
      origins.set(node, { src: this.text.slice(start, end), gap: this.text.slice(this.last, start), prev: this.prev, prevType: this.prev ? this.prev.type.name : null });
      nodes.push(node);
      this.prev = node;
      this.last = end;
    }
    return { nodes, tree };
  }

  // Reads the next piece; returns its blocks and moves the tail on.
  next(): PMNode[] {
    if (this.done) return [];
    const { nodes } = this.readPiece(this.loaded.origins);
    this.loaded.tail = this.text.slice(this.last);
    return nodes;
  }
}

export function loadMarkdown(text: string): Loaded {
  const loader = new MarkdownLoader(text);
  const more: PMNode[] = [];
  while (!loader.done) more.push(...loader.next());
  if (!more.length) return loader.loaded;
  const doc = loader.loaded.doc.copy(loader.loaded.doc.content.append(Fragment.from(more)));
  return { ...loader.loaded, doc, tail: loader.loaded.tail };
}

// Parses a piece of Markdown (pasted text) into blocks without origins.
export function markdownToBlocks(text: string): PMNode[] {
  const tree = parseMarkdown(text);
  if (nestingDepth(tree) > MAX_NESTING) throw new Error(`Markdown nested deeper than ${MAX_NESTING} levels`);
  const converter = new Converter(text, collectDefs(tree));
  return tree.children.map((c) => converter.block(c));
}
