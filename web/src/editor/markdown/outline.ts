// Heading outline of Markdown text read line by line. Used in source mode and
// for documents too large for the rich view, where a full parse on every
// keystroke would cost too much; positions are character offsets of the
// heading's line start, which the source view scrolls to.
export interface OutlineItem { level: number; text: string; pos: number }

export interface ScanState { fence: string | null; paraLine: string | null; front: boolean; math: boolean }

export const initialScanState = (): ScanState => ({ fence: null, paraLine: null, front: true, math: false });

const ATX = /^ {0,3}(#{1,6})(?:[ \t]+(.*?))?(?:[ \t]+#+)?[ \t]*$/;
const SETEXT = /^ {0,3}(=+|-+)[ \t]*$/;
const FENCE = /^ {0,3}(`{3,}|~{3,})/;
const BLOCK_START = /^ {0,3}(?:[-+*][ \t]|\d{1,9}[.)][ \t]|>|#{1,6}(?:[ \t]|$)|`{3}|~{3}|\$\$)|^(?: {4}|\t)/;

// Inline markup removed from heading text, so the outline reads like the heading.
export function plainHeadingText(raw: string): string {
  return raw
    .replace(/!\[([^\]]*)\]\([^)]*\)/g, '$1')
    .replace(/\[([^\]]*)\]\([^)]*\)/g, '$1')
    .replace(/\[([^\]]*)\]\[[^\]]*\]/g, '$1')
    .replace(/(\*\*|__|~~)(.+?)\1/g, '$2')
    .replace(/(\*|_)(.+?)\1/g, '$2')
    .replace(/`+([^`]*)`+/g, '$1')
    .replace(/\\([!-/:-@[-`{-~])/g, '$1')
    .trim();
}

// What a line is, as far as the scanner tells: used by the outline and by the
// light source highlighter of long documents.
export type LineKind = 'frontMatter' | 'fence' | 'code' | 'math' | 'heading' | 'setext' | 'blank' | 'text';

// Reads one line (without its line break) starting at `lineStart`, updating
// `state`; a heading it completes is added to `out`.
export function scanLine(rawLine: string, lineStart: number, state: ScanState, out: OutlineItem[] | null): LineKind {
  const line = rawLine.endsWith('\r') ? rawLine.slice(0, -1) : rawLine;
  if (state.front) {
    state.front = false;
    if (lineStart === 0 && /^(---|\+\+\+)\s*$/.test(line)) { state.fence = line.trim(); state.paraLine = null; return 'frontMatter'; }
  }
  if (state.fence !== null) {
    const f = state.fence;
    if (f === '---' || f === '+++') {
      if (line.trim() === f || (f === '---' && line.trim() === '...')) state.fence = null;
      return 'frontMatter';
    }
    const m = FENCE.exec(line);
    if (m && m[1][0] === f[0] && m[1].length >= f.length && line.trim().replace(/[`~]/g, '') === '') { state.fence = null; return 'fence'; }
    return 'code';
  }
  if (state.math) { if (/^\s*\$\$\s*$/.test(line)) state.math = false; return 'math'; }
  const fm = FENCE.exec(line);
  if (fm) { state.fence = fm[1]; state.paraLine = null; return 'fence'; }
  if (/^ {0,3}\$\$\s*$/.test(line)) { state.math = true; state.paraLine = null; return 'math'; }
  const atx = ATX.exec(line);
  if (atx) {
    out?.push({ level: atx[1].length, text: plainHeadingText(atx[2] ?? ''), pos: lineStart });
    state.paraLine = null;
    return 'heading';
  }
  const st = SETEXT.exec(line);
  if (st && state.paraLine !== null) {
    const prev = state.paraLine;
    out?.push({ level: st[1][0] === '=' ? 1 : 2, text: plainHeadingText(prev), pos: lineStart - prev.length - 1 });
    state.paraLine = null;
    return 'setext';
  }
  if (line.trim() === '') { state.paraLine = null; return 'blank'; }
  state.paraLine = BLOCK_START.test(line) ? null : rawLine; // raw, so a CRLF heading line is placed right
  return 'text';
}

// Scans lines starting at `offset`, updating `state`; returns the headings found.
export function scanLines(lines: readonly string[], offset: number, state: ScanState, out: OutlineItem[]): number {
  let pos = offset;
  for (const rawLine of lines) {
    scanLine(rawLine, pos, state, out);
    pos += rawLine.length + 1;
  }
  return pos;
}

export function sourceOutline(text: string): OutlineItem[] {
  const out: OutlineItem[] = [];
  scanLines(text.split('\n'), 0, initialScanState(), out);
  return out;
}
