import type { DocStats } from '../markdown/stats';
import type { OutlineItem } from '../markdown/outline';
import type { TextEdit } from './edits';

export interface FindOptions { caseSensitive: boolean; wholeWord: boolean; regexp: boolean }

export interface Searcher {
  // Highlights every match and returns how many there are.
  setQuery(query: string, opts: FindOptions): number;
  // Moves to the next or previous match; returns its 1-based index (0: none).
  next(): number;
  prev(): number;
  replace(replacement: string): number;
  replaceAll(replacement: string): number;
  clear(): void;
  // Makes the match of the current query that starts at `from` in the
  // Markdown text (UTF-16 code units; `to` is its end) the current one,
  // selected and scrolled into view; returns its 1-based index (0: no match
  // of the query there, the range itself is selected).
  revealAt(from: number, to: number): number;
}

export interface Surface {
  kind: 'rich' | 'source';
  getText(): string;
  stats(): DocStats;
  outline(): OutlineItem[];
  format(id: string, args: Record<string, unknown>): void;
  transform(op: string): void;
  scrollTo(pos: number): void;
  searcher: Searcher;
  selectedText(): string;
  focus(): void;
  destroy(): void;
  setSpellCheck(on: boolean): void;
  setTypewriter(on: boolean): void;
  setWrap(on: boolean): void;
  undo(): void;
  redo(): void;
  // Replaces the whole text with `text` as one step of the undo history.
  replaceText(text: string): void;
  // Reads into the document any input the browser has applied to the page
  // and the editor has not taken in yet.
  flush(): void;
  // What changed since the text last sent whole or since the last call (see
  // edits.ts); null when that is not known here.
  takeEdits(): TextEdit[] | null;
  // The current text is the one the window holds now.
  resetEdits(): void;
  // Length of the text, and a part of it, in UTF-16 code units.
  textLength(): number;
  slice(from: number, to: number): string;
  // The desktop's input method left (see keepComposed.ts).
  inputMethodLost(): void;
}

export interface SurfaceHooks {
  onChange(): void;
}

// Finds matches of a query in a string.
export function findAll(text: string, query: string, opts: FindOptions): Array<[number, number]> {
  if (!query) return [];
  let re: RegExp;
  try {
    const body = opts.regexp ? query : query.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
    re = new RegExp(opts.wholeWord ? `(?<![\\p{L}\\p{N}_])(?:${body})(?![\\p{L}\\p{N}_])` : body, opts.caseSensitive ? 'gu' : 'giu');
  } catch {
    return [];
  }
  const out: Array<[number, number]> = [];
  for (const m of text.matchAll(re)) {
    if (m[0].length === 0) continue;
    out.push([m.index!, m.index! + m[0].length]);
    if (out.length >= 10000) break;
  }
  return out;
}

// Where a new search starts: just before the first match at or after `head`
// (the first match when none follows), so that the next step lands on it; -1
// without matches.
export function indexBefore(matches: ReadonlyArray<[number, number]>, head: number): number {
  if (!matches.length) return -1;
  const idx = matches.findIndex(([a]) => a >= head);
  return (idx >= 0 ? idx : 0) - 1;
}

export function transformCase(text: string, op: string): string {
  return op === 'uppercase' ? text.toUpperCase() : op === 'lowercase' ? text.toLowerCase() : text;
}
