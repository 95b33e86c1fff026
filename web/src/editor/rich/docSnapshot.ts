// Text, statistics and outline of the rich document, kept per run of
// top-level blocks. ProseMirror shares unchanged blocks between versions of
// the document, so after a keystroke only the run holding the edited block is
// serialised and counted again; the rest is reused.
//
// Runs end at blocks chosen by their identity, not by their index: a block
// inserted or removed changes its own run only, and every later run is found
// again by its first block. That also gives the edits between two snapshots:
// the runs they share at both ends are unchanged text.
import type { Node as PMNode } from 'prosemirror-model';
import { blockGap, blockText, LoadedText } from './toMarkdown';
import { pieceStats, addPiece, finishStats, PieceStats, DocStats } from '../markdown/stats';
import type { OutlineItem } from '../markdown/outline';
import { diffText, type TextEdit } from '../page/edits';

// Blocks per run on average: small enough that recounting one run is cheap,
// large enough that walking the runs is.
export const RUN_BLOCKS = 48;

interface Run {
  nodes: PMNode[];
  before: PMNode | null;  // the block before the run: the first gap depends on it
  lead: string | undefined;
  text: string;
  stats: PieceStats;
  size: number;           // sum of the blocks' sizes, to place the next run's headings
  headings: OutlineItem[]; // positions relative to the run's start
}

export interface Snapshot { readonly text: string; stats: DocStats; outline: OutlineItem[]; length: number; slice(from: number, to: number): string }

// Whether a run ends after this block: drawn once per block, about one in RUN_BLOCKS.
const ends = new WeakMap<PMNode, boolean>();
let seed = 0x9e3779b9;
function endsRun(node: PMNode): boolean {
  let e = ends.get(node);
  if (e === undefined) {
    seed = (Math.imul(seed, 1664525) + 1013904223) >>> 0;
    e = (seed >>> 8) % RUN_BLOCKS === 0;
    ends.set(node, e);
  }
  return e;
}

export class RunSnapshot implements Snapshot {
  private joined: string | null = null;
  private starts: number[] | null = null;
  constructor(readonly runs: Run[], readonly tail: string, public stats: DocStats, public outline: OutlineItem[], public length: number) {}

  get text(): string {
    if (this.joined === null) this.joined = this.runs.map((r) => r.text).join('') + this.tail;
    return this.joined;
  }

  // The text in [from, to), without joining the rest.
  slice(from: number, to: number): string {
    if (this.joined !== null) return this.joined.slice(from, to);
    if (!this.starts) {
      let at = 0;
      this.starts = this.runs.map((r) => { const s = at; at += r.text.length; return s; });
      this.starts.push(at);
    }
    const starts = this.starts;
    const last = this.runs.length; // the tail's index
    let lo = 0, hi = last;
    while (lo < hi) { const mid = (lo + hi + 1) >> 1; if (starts[mid] <= from) lo = mid; else hi = mid - 1; }
    let out = '';
    for (let i = lo; i <= last && (i === lo || starts[i] < to); i++) {
      const piece = i < last ? this.runs[i].text : this.tail;
      out += piece.slice(Math.max(0, from - starts[i]), Math.max(0, to - starts[i]));
    }
    return out;
  }
}

export class DocSnapshotter {
  private runs: Run[] = [];
  private lastDoc: PMNode | null = null;
  private lastTail: string | null = null;
  private last: RunSnapshot | null = null;
  private tailStats: PieceStats = { chars: 0, words: 0, newlines: 0 };
  // The snapshot the last edits were taken against.
  private taken: RunSnapshot | null = null;

  constructor(private heading: (node: PMNode) => boolean) {}

  snapshot(doc: PMNode, loaded: LoadedText): RunSnapshot {
    if (this.last && doc === this.lastDoc && loaded.tail === this.lastTail) return this.last;
    const byFirst = new Map<PMNode, Run>();
    for (const run of this.runs) byFirst.set(run.nodes[0], run);
    const n = doc.childCount;
    const runs: Run[] = [];
    let prev: PMNode | null = null;
    for (let start = 0; start < n;) {
      let run = byFirst.get(doc.child(start));
      if (!run || !this.reusable(run, doc, start, prev, loaded)) run = this.build(doc, start, prev, loaded);
      runs.push(run);
      start += run.nodes.length;
      prev = run.nodes[run.nodes.length - 1];
    }
    this.runs = runs;
    if (loaded.tail !== this.lastTail) {
      this.tailStats = pieceStats(loaded.tail);
      this.lastTail = loaded.tail;
    }
    let total: PieceStats = { chars: 0, words: 0, newlines: 0 };
    const outline: OutlineItem[] = [];
    let pos = 0;
    let length = loaded.tail.length;
    let lastChar = loaded.tail;
    for (const run of runs) {
      total = addPiece(total, run.stats);
      length += run.text.length;
      for (const h of run.headings) outline.push({ level: h.level, text: h.text, pos: h.pos + pos });
      pos += run.size;
    }
    for (let i = runs.length - 1; !lastChar && i >= 0; i--) lastChar = runs[i].text;
    total = addPiece(total, this.tailStats);
    this.lastDoc = doc;
    this.last = new RunSnapshot(runs, loaded.tail, finishStats(total, { length, endsWithNewline: lastChar.endsWith('\n') }), outline, length);
    return this.last;
  }

  // The edits that turn the text of the snapshot last taken into the text of
  // `now` (one replacement spanning every change; none when equal), in UTF-16
  // code units of the text before. `now` becomes the one taken. Null the
  // first time: there is nothing to compare with.
  takeEdits(now: RunSnapshot): TextEdit[] | null {
    const before = this.taken;
    this.taken = now;
    if (!before) return null;
    if (before === now) return [];
    const a = before.runs, b = now.runs;
    let head = 0;
    while (head < a.length && head < b.length && a[head] === b[head]) head++;
    let tail = 0;
    if (before.tail === now.tail) {
      while (tail < a.length - head && tail < b.length - head && a[a.length - 1 - tail] === b[b.length - 1 - tail]) tail++;
    }
    let from = 0;
    for (let i = 0; i < head; i++) from += a[i].text.length;
    const middle = (runs: Run[], end: string) => runs.slice(head, runs.length - tail).map((r) => r.text).join('') + end;
    const old = middle(a, tail === 0 ? before.tail : '');
    const neu = middle(b, tail === 0 ? now.tail : '');
    return diffText(old, neu).map((e) => ({ from: e.from + from, to: e.to + from, text: e.text }));
  }

  // The next edits are taken against `now` (after the whole text was sent).
  resetEdits(now: RunSnapshot) { this.taken = now; }

  private reusable(run: Run, doc: PMNode, start: number, prev: PMNode | null, loaded: LoadedText): boolean {
    const n = doc.childCount;
    const end = start + run.nodes.length;
    if (run.before !== prev || end > n) return false;
    if (start === 0 && run.lead !== loaded.lead) return false;
    // A run that ended with the document grows when blocks follow it.
    if (end < n && !endsRun(run.nodes[run.nodes.length - 1])) return false;
    for (let i = start; i < end; i++) if (run.nodes[i - start] !== doc.child(i)) return false;
    return true;
  }

  private build(doc: PMNode, start: number, before: PMNode | null, loaded: LoadedText): Run {
    const nodes: PMNode[] = [];
    const parts: string[] = [];
    const headings: OutlineItem[] = [];
    let stats: PieceStats = { chars: 0, words: 0, newlines: 0 };
    let prev = before;
    let size = 0;
    for (let i = start; i < doc.childCount; i++) {
      const node = doc.child(i);
      // Counted piece by piece, as a whole-text count would split them.
      const gap = blockGap(node, prev, i, loaded);
      const own = blockText(node, loaded);
      if (gap) { parts.push(gap); stats = addPiece(stats, pieceStats(gap)); }
      parts.push(own);
      stats = addPiece(stats, pieceStats(own));
      if (this.heading(node)) headings.push({ level: node.attrs.level, text: node.textContent, pos: size });
      nodes.push(node);
      size += node.nodeSize;
      prev = node;
      if (endsRun(node)) break;
    }
    return { nodes, before, lead: start === 0 ? loaded.lead : undefined, text: parts.join(''), stats, size, headings };
  }
}
