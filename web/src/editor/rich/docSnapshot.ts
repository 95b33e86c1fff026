// Text, statistics and outline of the rich document, kept per run of
// top-level blocks. ProseMirror shares unchanged blocks between versions of
// the document, so after a keystroke only the run holding the edited block is
// serialised and counted again; the rest is reused.
import type { Node as PMNode } from 'prosemirror-model';
import { blockGap, blockText, LoadedText } from './toMarkdown';
import { pieceStats, addPiece, finishStats, PieceStats, DocStats } from '../markdown/stats';
import type { OutlineItem } from '../markdown/outline';

// Blocks per run: small enough that recounting one run is cheap, large enough
// that joining the runs is.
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

export interface Snapshot { text: string; stats: DocStats; outline: OutlineItem[] }

export class DocSnapshotter {
  private runs: Run[] = [];
  private lastDoc: PMNode | null = null;
  private lastTail: string | null = null;
  private last: Snapshot | null = null;
  private tailStats: PieceStats = { chars: 0, words: 0, newlines: 0 };

  constructor(private heading: (node: PMNode) => boolean) {}

  snapshot(doc: PMNode, loaded: LoadedText): Snapshot {
    if (this.last && doc === this.lastDoc && loaded.tail === this.lastTail) return this.last;
    const n = doc.childCount;
    const runs: Run[] = [];
    let prev: PMNode | null = null;
    for (let start = 0, r = 0; start < n; start += RUN_BLOCKS, r++) {
      const end = Math.min(n, start + RUN_BLOCKS);
      let run: Run | undefined = this.runs[r];
      if (!run || !this.reusable(run, doc, start, end, prev, loaded)) run = this.build(doc, start, end, prev, loaded);
      runs.push(run);
      prev = doc.child(end - 1);
    }
    this.runs = runs;
    if (loaded.tail !== this.lastTail) {
      this.tailStats = pieceStats(loaded.tail);
      this.lastTail = loaded.tail;
    }
    let total: PieceStats = { chars: 0, words: 0, newlines: 0 };
    const texts: string[] = [];
    const outline: OutlineItem[] = [];
    let pos = 0;
    for (const run of runs) {
      total = addPiece(total, run.stats);
      texts.push(run.text);
      for (const h of run.headings) outline.push({ level: h.level, text: h.text, pos: h.pos + pos });
      pos += run.size;
    }
    texts.push(loaded.tail);
    total = addPiece(total, this.tailStats);
    const text = texts.join('');
    this.lastDoc = doc;
    this.last = { text, stats: finishStats(total, { length: text.length, endsWithNewline: text.endsWith('\n') }), outline };
    return this.last;
  }

  private reusable(run: Run, doc: PMNode, start: number, end: number, prev: PMNode | null, loaded: LoadedText): boolean {
    if (run.before !== prev || run.nodes.length !== end - start) return false;
    if (start === 0 && run.lead !== loaded.lead) return false;
    for (let i = start; i < end; i++) if (run.nodes[i - start] !== doc.child(i)) return false;
    return true;
  }

  private build(doc: PMNode, start: number, end: number, before: PMNode | null, loaded: LoadedText): Run {
    const nodes: PMNode[] = [];
    const parts: string[] = [];
    const headings: OutlineItem[] = [];
    let stats: PieceStats = { chars: 0, words: 0, newlines: 0 };
    let prev = before;
    let size = 0;
    for (let i = start; i < end; i++) {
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
    }
    return { nodes, before, lead: start === 0 ? loaded.lead : undefined, text: parts.join(''), stats, size, headings };
  }
}
