// Markdown colouring for long documents in source mode. The full Markdown
// grammar re-parses everything up to the end of its parsed region (the screen
// plus up to a hundred thousand characters) after each keystroke, which on long
// documents costs more than a frame. This one reads only the lines on screen;
// whether a line sits inside a code fence, a math block or the front matter
// comes from the scanner state cached per node of the document tree.
import { Extension, Prec, RangeSetBuilder, Text } from '@codemirror/state';
import { Decoration, DecorationSet, EditorView, ViewPlugin, ViewUpdate, keymap } from '@codemirror/view';
import { scanLine, LineKind } from '../markdown/outline';
import { scanStateAt } from './docCache';

// Markdown longer than this (UTF-16 code units) gets the light colouring.
export const LIGHT_MARKDOWN_CHARS = 100_000;

// Inline markup is looked for in at most this much of a line.
const INLINE_SCAN_LIMIT = 10_000;

const mark = (cls: string) => Decoration.mark({ class: cls });
const M = {
  heading: mark('cm-md-heading'), mono: mark('cm-md-mono'), meta: mark('cm-md-meta'), quote: mark('cm-md-quote'),
  list: mark('cm-md-list'), link: mark('cm-md-link'), em: mark('cm-md-em'), strong: mark('cm-md-strong'), strike: mark('cm-md-strike'),
};

const QUOTE = /^ {0,3}(?:> ?)+/;
const LIST = /^(\s*)([-+*]|\d{1,9}[.)])(?=\s|$)/;
const RULE = /^ {0,3}([-*_])(?:[ \t]*\1){2,}[ \t]*$/;
const INLINE: Array<[RegExp, Decoration]> = [
  [/(\*\*|__)(?=\S)(?:.*?\S)\1/g, M.strong],
  [/(?<![*\w])\*(?=[^\s*])(?:[^*]*?[^\s*])?\*(?!\*)|(?<![_\w])_(?=[^\s_])(?:[^_]*?[^\s_])?_(?![_\w])/g, M.em],
  [/~~(?=\S)(?:.*?\S)~~/g, M.strike],
  [/!?\[[^\]\n]*\](?:\([^)\n]*\)|\[[^\]\n]*\])|<(?:https?|mailto):[^>\s]+>|https?:\/\/[^\s)>\]]+/g, M.link],
];

type Range = [number, number, Decoration];

// Inline marks of one line of ordinary text, in document order.
export function inlineRanges(text: string, from: number): Range[] {
  const out: Range[] = [];
  let body = text.length > INLINE_SCAN_LIMIT ? text.slice(0, INLINE_SCAN_LIMIT) : text;
  const quote = QUOTE.exec(body);
  if (quote) out.push([from, from + text.length, M.quote]);
  const rest = quote ? quote[0].length : 0;
  const tail = body.slice(rest);
  if (RULE.test(tail)) {
    out.push([from + rest, from + text.length, M.list]);
    return out;
  }
  const list = LIST.exec(tail);
  if (list) out.push([from + rest + list[1].length, from + rest + list[0].length, M.list]);
  // Code spans first; their insides are blanked so nothing else matches there.
  body = body.replace(/(?<!`)(`+)(?!`)(.+?)(?<!`)\1(?!`)/g, (m: string, _ticks: string, _inner: string, offset: number) => {
    out.push([from + offset, from + offset + m.length, M.mono]);
    return ' '.repeat(m.length);
  });
  for (const [re, deco] of INLINE) {
    for (const m of body.matchAll(re)) if (m[0].length) out.push([from + m.index!, from + m.index! + m[0].length, deco]);
  }
  return out.sort((a, b) => a[0] - b[0] || a[1] - b[1]);
}

function lineRanges(kind: LineKind, text: string, from: number): Range[] {
  if (!text.length) return [];
  switch (kind) {
    case 'heading': case 'setext': return [[from, from + text.length, M.heading]];
    case 'code': case 'math': return [[from, from + text.length, M.mono]];
    case 'fence': case 'frontMatter': return [[from, from + text.length, M.meta]];
    case 'blank': return [];
    default: return inlineRanges(text, from);
  }
}

export function buildDecorations(doc: Text, ranges: readonly { from: number; to: number }[]): DecorationSet {
  const b = new RangeSetBuilder<Decoration>();
  let done = 0; // last line already decorated
  for (const { from, to } of ranges) {
    let line = doc.lineAt(from);
    if (line.number <= done) {
      if (done >= doc.lines) break;
      line = doc.line(done + 1);
      if (line.from > to) continue;
    }
    const state = scanStateAt(doc, line.number);
    for (;;) {
      const kind = scanLine(line.text, line.from, state, null);
      for (const [a, z, deco] of lineRanges(kind, line.text, line.from)) b.add(a, z, deco);
      done = line.number;
      if (line.to >= to || line.number === doc.lines) break;
      line = doc.line(line.number + 1);
    }
  }
  return b.finish();
}

const highlighter = ViewPlugin.fromClass(class {
  decorations: DecorationSet;
  constructor(view: EditorView) { this.decorations = buildDecorations(view.state.doc, view.visibleRanges); }
  update(u: ViewUpdate) {
    if (u.docChanged || u.viewportChanged) this.decorations = buildDecorations(u.state.doc, u.view.visibleRanges);
  }
}, { decorations: (v) => v.decorations });

// Enter in a list item starts the next item (the same bullet, the next number,
// an open task box); Enter in an empty item ends the list.
export function continueListItem(view: EditorView): boolean {
  const { state } = view;
  const sel = state.selection;
  if (sel.ranges.length !== 1 || !sel.main.empty) return false;
  const pos = sel.main.head;
  const line = state.doc.lineAt(pos);
  const m = /^((?: {0,3}> ?)*)(\s*)([-+*]|\d{1,9}[.)])([ \t]+)(\[[ xX]\][ \t]+)?/.exec(line.text);
  if (!m || pos < line.from + m[0].length) return false;
  const st = scanStateAt(state.doc, line.number);
  if (st.fence !== null || st.math) return false;
  if (line.text.slice(m[0].length).trim() === '') {
    view.dispatch({ changes: { from: line.from, to: line.to, insert: m[1] }, selection: { anchor: line.from + m[1].length }, userEvent: 'input' });
    return true;
  }
  let marker = m[3];
  if (/^\d/.test(marker)) marker = String(parseInt(marker, 10) + 1) + marker.slice(-1);
  const insert = '\n' + m[1] + m[2] + marker + m[4] + (m[5] ? '[ ] ' : '');
  view.dispatch({ changes: { from: pos, insert }, selection: { anchor: pos + insert.length }, scrollIntoView: true, userEvent: 'input' });
  return true;
}

const theme = EditorView.baseTheme({
  '.cm-md-heading': { color: 'var(--hl-title)', fontWeight: '600' },
  '.cm-md-mono': { color: 'var(--hl-number)' },
  '.cm-md-meta, .cm-md-quote': { color: 'var(--hl-comment)' },
  '.cm-md-list': { color: 'var(--hl-number)' },
  '.cm-md-link': { color: 'var(--accent)', textDecoration: 'underline' },
  '.cm-md-em': { fontStyle: 'italic' },
  '.cm-md-strong': { fontWeight: '700' },
  '.cm-md-strike': { textDecoration: 'line-through' },
});

export function lightMarkdown(): Extension {
  return [highlighter, theme, Prec.high(keymap.of([{ key: 'Enter', run: continueListItem }]))];
}
