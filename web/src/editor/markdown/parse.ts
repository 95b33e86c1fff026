// The one Markdown parser of the page: the rich view, the outline of rich
// documents and every export payload start from the tree it produces.
import { unified } from 'unified';
import remarkParse from 'remark-parse';
import remarkGfm from 'remark-gfm';
import remarkMath from 'remark-math';
import remarkFrontmatter from 'remark-frontmatter';
import type { Root, RootContent } from 'mdast';
import type { Node } from 'unist';

const parser = unified().use(remarkParse).use(remarkFrontmatter, ['yaml', 'toml']).use(remarkGfm).use(remarkMath);

// The parser slows down more than linearly on long texts, so long documents
// are parsed in pieces cut where no construct can continue across the cut.
// The first piece is small so the rich view shows a long document at once.
export const CHUNK_SIZE = 12_000;
export const FIRST_CHUNK_SIZE = 6_000;
// The rich view reads a long document in smaller pieces after its first, each
// read and drawn between two keystrokes.
export const LOAD_CHUNK_SIZE = 3_000;

const DEFINITION = /^ {0,3}\[\^?(?:[^\]\\\n]|\\.)+\]:.*$/gm;
const FENCE = /^ {0,3}(`{3,}|~{3,})/;

// A line at the left margin after a blank line that can only begin a
// paragraph: nothing before the blank line continues into it (a list or a
// quote would need a marker or an indent, a definition a bracket).
const PARAGRAPH_START = /^[^\s#>\-+*|<[`~$=_:\d\\]/;
// HTML blocks that run on across blank lines, up to their closing tag.
const RAW_HTML = /^ {0,3}<(pre|script|style|textarea)(\s|>|$)/i;

// Offsets where the text may be cut, outside fences, math blocks, HTML
// comments and raw HTML blocks: the start of an ATX heading or thematic break
// at the left margin after a blank line, or else of a paragraph there (a long
// run of text without headings is cut too).
export function cutPoints(text: string, every: number, first = every): number[] {
  const cuts: number[] = [];
  let fence: string | null = null;
  let math = false;
  let comment = false;
  let raw: RegExp | null = null;
  let prevBlank = true;
  let last = 0;
  let pos = 0;
  while (pos < text.length) {
    let end = text.indexOf('\n', pos);
    if (end < 0) end = text.length;
    const line = text.slice(pos, end);
    if (fence !== null) {
      const m = FENCE.exec(line);
      if (m && m[1][0] === fence[0] && m[1].length >= fence.length && /^[`~\s]*$/.test(line)) fence = null;
    } else if (math) {
      if (/^\s*\$\$\s*$/.test(line)) math = false;
    } else if (comment) {
      if (line.includes('-->')) comment = false;
    } else if (raw) {
      if (raw.test(line)) raw = null;
    } else {
      const m = FENCE.exec(line);
      let html: RegExpExecArray | null;
      if (m) fence = m[1];
      else if ((html = RAW_HTML.exec(line))) { const close = new RegExp(`</${html[1]}>`, 'i'); if (!close.test(line)) raw = close; }
      else if (/^ {0,3}\$\$/.test(line) && !/\$\$.*\$\$/.test(line.trim().slice(2) ? line : '')) math = !/^ {0,3}\$\$.*\$\$\s*$/.test(line);
      else if (line.includes('<!--') && !line.includes('-->', line.indexOf('<!--'))) comment = true;
      else if (prevBlank && pos - last >= (cuts.length ? every : first) && (PARAGRAPH_START.test(line) || /^(#{1,6}(\s|$)|(\*\s*){3,}$|(-\s*){3,}$|(_\s*){3,}$)/.test(line))) {
        cuts.push(pos);
        last = pos;
      }
    }
    prevBlank = line.trim() === '';
    pos = end + 1;
  }
  return cuts;
}

function shift(node: Node, offset: number, lines: number): void {
  const p = node.position;
  if (p) {
    if (p.start.offset !== undefined) p.start.offset += offset;
    if (p.end.offset !== undefined) p.end.offset += offset;
    p.start.line += lines;
    p.end.line += lines;
  }
  const kids = (node as { children?: Node[] }).children;
  if (kids) for (const k of kids) shift(k, offset, lines);
}

export function definitionsOf(text: string): string {
  return (text.match(DEFINITION) ?? []).join('\n\n');
}

// Parses text[from, to) as its own document, positions relative to the whole
// text. `defs` are the document's reference definitions, so references to
// definitions outside the piece still resolve.
export function parsePiece(text: string, from: number, to: number, defs: string, lineOffset: number): RootContent[] {
  const piece = text.slice(from, to);
  const tree = parser.parse(defs ? piece + '\n\n' + defs + '\n' : piece) as Root;
  const out: RootContent[] = [];
  for (const child of tree.children as RootContent[]) {
    if ((child.position?.start.offset ?? 0) >= piece.length) break; // the borrowed definitions
    if (from || lineOffset) shift(child, from, lineOffset);
    out.push(child);
  }
  return out;
}

export function countLines(text: string, from: number, to: number): number {
  let n = 0;
  for (let k = text.indexOf('\n', from); k >= 0 && k < to; k = text.indexOf('\n', k + 1)) n++;
  return n;
}

// Where a long text is parsed in pieces; a short one is one piece.
export function pieceBounds(text: string, size = CHUNK_SIZE, first = FIRST_CHUNK_SIZE): number[] {
  const cuts = text.length > CHUNK_SIZE * 1.5 ? cutPoints(text, size, first) : [];
  return [0, ...cuts, text.length];
}

export function parseMarkdown(text: string): Root {
  const bounds = pieceBounds(text);
  if (bounds.length === 2) return parser.parse(text) as Root;
  const defs = definitionsOf(text);
  const root: Root = { type: 'root', children: [] };
  let line = 0;
  for (let i = 0; i < bounds.length - 1; i++) {
    root.children.push(...parsePiece(text, bounds[i], bounds[i + 1], defs, line));
    line += countLines(text, bounds[i], bounds[i + 1]);
  }
  root.position = { start: { line: 1, column: 1, offset: 0 }, end: { line: line + 1, column: 1, offset: text.length } };
  return root;
}
