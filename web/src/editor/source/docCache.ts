// Text, statistics, outline and scanner state of a CodeMirror document, cached
// per node of its document tree.
import type { Text } from '@codemirror/state';
import { pieceStats, addPiece, PieceStats, DocStats } from '../markdown/stats';
import { scanLines, scanLine, initialScanState, OutlineItem, ScanState } from '../markdown/outline';

// CodeMirror keeps its document as a tree of lines and shares every unchanged
// subtree between versions, so text, counts and headings are cached per tree
// node: after a keystroke only the nodes on the path to the edited leaf are
// visited again.
const leafStrings = new WeakMap<Text, string>();
const statsCache = new WeakMap<Text, PieceStats>();
interface OutlinePart { entry: ScanState; items: OutlineItem[]; exit: ScanState }
const outlineCache = new WeakMap<Text, OutlinePart>();

export function leafString(leaf: Text): string {
  let s = leafStrings.get(leaf);
  if (s === undefined) { s = leaf.sliceString(0); leafStrings.set(leaf, s); }
  return s;
}

function collectLeaves(node: Text, out: string[]): void {
  if (!node.children) { out.push(leafString(node)); return; }
  for (const child of node.children) collectLeaves(child, out);
}

export function docText(doc: Text): string {
  const parts: string[] = [];
  collectLeaves(doc, parts);
  return parts.join('\n');
}

function nodeStats(node: Text): PieceStats {
  let s = statsCache.get(node);
  if (s) return s;
  if (!node.children) s = pieceStats(leafString(node));
  else {
    // Children are separated by line breaks, so no word spans two of them.
    s = { chars: 0, words: 0, newlines: node.children.length - 1 };
    for (const child of node.children) s = addPiece(s, nodeStats(child));
  }
  statsCache.set(node, s);
  return s;
}

export function docStats(doc: Text): DocStats {
  if (doc.length === 0) return { chars: 0, words: 0, lines: 0 };
  const total = nodeStats(doc);
  const endsWithNewline = doc.line(doc.lines).length === 0;
  return { chars: total.chars, words: total.words, lines: endsWithNewline ? doc.lines - 1 : doc.lines };
}

function sameState(a: ScanState, b: ScanState): boolean {
  return a.fence === b.fence && a.paraLine === b.paraLine && a.front === b.front && a.math === b.math;
}

// Headings of a subtree entered in scanner state `entry`, positions relative to its start.
export function nodeOutline(node: Text, entry: ScanState): OutlinePart {
  const cached = outlineCache.get(node);
  if (cached && sameState(cached.entry, entry)) return cached;
  const items: OutlineItem[] = [];
  let exit: ScanState;
  if (!node.children) {
    exit = { ...entry };
    scanLines(leafString(node).split('\n'), 0, exit, items);
  } else {
    let state = entry;
    let pos = 0;
    for (const child of node.children) {
      const part = nodeOutline(child, state);
      for (const it of part.items) items.push(pos === 0 ? it : { level: it.level, text: it.text, pos: it.pos + pos });
      state = part.exit;
      pos += child.length + 1;
    }
    exit = state;
  }
  const part = { entry, items, exit };
  outlineCache.set(node, part);
  return part;
}

export function docOutline(doc: Text): OutlineItem[] {
  return nodeOutline(doc, initialScanState()).items;
}

// The scanner state at the start of line `lineNo` (1-based): whole subtrees
// before it are skipped through their cached exit states.
export function scanStateAt(doc: Text, lineNo: number): ScanState {
  let state = initialScanState();
  let node = doc;
  let first = 1;
  let pos = 0;
  while (node.children) {
    let next: Text | null = null;
    for (const child of node.children) {
      if (lineNo < first + child.lines) { next = child; break; }
      state = nodeOutline(child, state).exit;
      first += child.lines;
      pos += child.length + 1;
    }
    if (!next) return { ...state };
    node = next;
  }
  const st = { ...state };
  const lines = leafString(node).split('\n');
  for (let i = 0; i < lineNo - first && i < lines.length; i++) {
    scanLine(lines[i], pos, st, null);
    pos += lines[i].length + 1;
  }
  return st;
}
