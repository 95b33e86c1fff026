// Word material: the document as blocks and inline runs, the shape the native
// .docx writer reads. Local images are read and sent as Base64 data URLs so
// they are embedded.
import type * as md from 'mdast';
import { toHast, textOf } from './hast';

export interface Run { text?: string; bold?: boolean; italic?: boolean; strike?: boolean; underline?: boolean; code?: boolean; link?: string; br?: boolean }
export interface ListItem { runs: Run[]; depth: number; ordered: boolean }
export interface TableCell { runs: Run[]; header: boolean }
export interface Block {
  type: 'heading' | 'paragraph' | 'quote' | 'list' | 'code' | 'table' | 'hr' | 'image';
  level?: number; runs?: Run[]; ordered?: boolean; items?: ListItem[]; text?: string; rows?: { cells: TableCell[] }[]; src?: string; alt?: string;
}
export interface DocxPayload { blocks: Block[] }

// Turns an image address of the document into a data URL, or null when it
// cannot be read; the native writer shows such images as their alt text.
export type ImageLoader = (src: string) => Promise<string | null>;

type Style = Omit<Run, 'text' | 'br'>;
type Defs = Map<string, string>;

function htmlText(html: string): string {
  const tree = toHast({ type: 'root', children: [{ type: 'html', value: html }] }, { target: 'docx', docDir: '' });
  return textOf(tree);
}

class Builder {
  blocks: Block[] = [];
  images: Array<{ block: Block; src: string }> = [];
  constructor(private defs: Defs) {}

  runs(nodes: md.PhrasingContent[], style: Style, out: Run[], onImage?: (img: md.Image | md.ImageReference) => void): Run[] {
    for (const n of nodes) {
      switch (n.type) {
        case 'text': if (n.value) out.push({ ...style, text: n.value.replace(/\r?\n/g, ' ') }); break;
        case 'strong': this.runs(n.children, { ...style, bold: true }, out, onImage); break;
        case 'emphasis': this.runs(n.children, { ...style, italic: true }, out, onImage); break;
        case 'delete': this.runs(n.children, { ...style, strike: true }, out, onImage); break;
        case 'inlineCode': out.push({ ...style, code: true, text: n.value }); break;
        case 'inlineMath': out.push({ ...style, italic: true, text: n.value }); break;
        case 'break': out.push({ br: true }); break;
        case 'link': this.runs(n.children, { ...style, link: n.url }, out, onImage); break;
        case 'linkReference': {
          const url = this.defs.get(n.identifier);
          this.runs(n.children, url ? { ...style, link: url } : style, out, onImage);
          break;
        }
        case 'image': case 'imageReference':
          if (onImage) onImage(n);
          else out.push({ ...style, text: `[${n.alt || '图片'}]` });
          break;
        case 'footnoteReference': out.push({ ...style, text: `[${n.label ?? n.identifier}]` }); break;
        case 'html': {
          if (/^<br\s*\/?>$/i.test(n.value.trim())) out.push({ br: true });
          else { const t = htmlText(n.value); if (t) out.push({ ...style, text: t }); }
          break;
        }
        default: break;
      }
    }
    return out;
  }

  imageSrc(n: md.Image | md.ImageReference): string {
    return n.type === 'image' ? n.url : this.defs.get(n.identifier) ?? '';
  }

  // A paragraph, split around its images so each image becomes its own block.
  paragraph(nodes: md.PhrasingContent[], type: 'paragraph' | 'quote' | 'heading', level?: number): void {
    const runs: Run[] = [];
    const flush = () => {
      const done = runs.splice(0);
      if (done.some((r) => r.br || (r.text ?? '').trim())) this.blocks.push(level ? { type, level, runs: done } : { type, runs: done });
    };
    this.runs(nodes, {}, runs, (img) => {
      flush();
      const block: Block = { type: 'image', src: this.imageSrc(img), alt: img.alt ?? '' };
      this.blocks.push(block);
      this.images.push({ block, src: block.src! });
    });
    flush();
  }

  list(list: md.List, depth: number, acc: ListItem[]): void {
    for (const item of list.children) {
      let first = true;
      for (const child of item.children) {
        if (child.type === 'paragraph' || child.type === 'heading') {
          const runs = this.runs(child.children, {}, []);
          if (first && item.checked !== null && item.checked !== undefined) runs.unshift({ text: item.checked ? '\u2611 ' : '\u2610 ' });
          acc.push({ runs, depth, ordered: !!list.ordered });
          first = false;
        } else if (child.type === 'list') {
          if (first) { acc.push({ runs: [], depth, ordered: !!list.ordered }); first = false; }
          this.list(child, depth + 1, acc);
        } else {
          // Code, tables and the like cannot live in a list paragraph: close the list around them.
          if (acc.length) { this.blocks.push({ type: 'list', ordered: !!list.ordered, items: acc.splice(0) }); }
          this.block(child, false);
          first = false;
        }
      }
      if (first) acc.push({ runs: [], depth, ordered: !!list.ordered });
    }
  }

  block(n: md.RootContent, inQuote: boolean): void {
    switch (n.type) {
      case 'heading': this.paragraph(n.children, inQuote ? 'quote' : 'heading', inQuote ? undefined : n.depth); break;
      case 'paragraph': this.paragraph(n.children, inQuote ? 'quote' : 'paragraph'); break;
      case 'blockquote': for (const c of n.children) this.block(c, true); break;
      case 'list': {
        const items: ListItem[] = [];
        this.list(n, 0, items);
        if (items.length) this.blocks.push({ type: 'list', ordered: !!n.ordered, items });
        break;
      }
      case 'code': this.blocks.push({ type: 'code', text: n.value }); break;
      case 'math': this.blocks.push({ type: 'code', text: n.value }); break;
      case 'thematicBreak': this.blocks.push({ type: 'hr' }); break;
      case 'table':
        this.blocks.push({
          type: 'table',
          rows: n.children.map((row, ri) => ({ cells: row.children.map((cell) => ({ runs: this.runs(cell.children, {}, []), header: ri === 0 })) })),
        });
        break;
      case 'html': {
        const text = htmlText(n.value).trim();
        if (text) for (const line of text.split(/\n\s*\n/)) this.blocks.push({ type: inQuote ? 'quote' : 'paragraph', runs: [{ text: line.replace(/\s*\n\s*/g, ' ') }] });
        break;
      }
      case 'footnoteDefinition': {
        const runs: Run[] = [{ text: `[${n.label ?? n.identifier}] ` }];
        for (const c of n.children) if (c.type === 'paragraph') this.runs(c.children, {}, runs);
        this.blocks.push({ type: 'paragraph', runs });
        break;
      }
      default: break; // definitions and front matter are not part of the text
    }
  }
}

export async function docxPayload(tree: md.Root, loadImage: ImageLoader): Promise<DocxPayload> {
  const defs: Defs = new Map();
  const walk = (n: md.Node) => {
    if (n.type === 'definition') { const d = n as md.Definition; if (!defs.has(d.identifier)) defs.set(d.identifier, d.url); }
    const kids = (n as md.Parent).children;
    if (kids) kids.forEach(walk);
  };
  walk(tree);
  const b = new Builder(defs);
  for (const c of tree.children) b.block(c, false);
  await Promise.all(b.images.map(async ({ block, src }) => {
    if (/^data:image\//i.test(src)) return;
    try {
      const data = await loadImage(src);
      if (data) block.src = data;
    } catch { /* left as is: the writer falls back to the alt text */ }
  }));
  return { blocks: b.blocks };
}

export function mimeForPath(path: string): string | null {
  const ext = path.toLowerCase().replace(/[?#].*$/, '').split('.').pop() ?? '';
  return ({ png: 'image/png', jpg: 'image/jpeg', jpeg: 'image/jpeg', gif: 'image/gif' } as Record<string, string>)[ext] ?? null;
}
