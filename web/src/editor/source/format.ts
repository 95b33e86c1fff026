// Formatting commands in Markdown source: they write the Markdown markup.
import { EditorSelection, EditorState } from '@codemirror/state';
import type { EditorView } from '@codemirror/view';

function wrapInline(view: EditorView, open: string, close = open, placeholder = '') {
  const state = view.state;
  view.dispatch(state.changeByRange((r) => {
    const text = state.sliceDoc(r.from, r.to);
    const before = state.sliceDoc(r.from - open.length, r.from);
    const after = state.sliceDoc(r.to, r.to + close.length);
    if (!r.empty && before === open && after === close) {
      return { changes: [{ from: r.from - open.length, to: r.from }, { from: r.to, to: r.to + close.length }], range: EditorSelection.range(r.from - open.length, r.to - open.length) };
    }
    const inner = text || placeholder;
    return {
      changes: { from: r.from, to: r.to, insert: open + inner + close },
      range: EditorSelection.range(r.from + open.length, r.from + open.length + inner.length),
    };
  }));
}

function lineRange(state: EditorState) {
  const { from, to } = state.selection.main;
  return { first: state.doc.lineAt(from).number, last: state.doc.lineAt(to).number };
}

const PREFIX = /^(\s*)(#{1,6}\s+|>\s?|[-+*]\s+\[[ xX]\]\s+|[-+*]\s+|\d+[.)]\s+)?/;

function setLinePrefix(view: EditorView, make: (i: number) => string, toggleTest: RegExp) {
  const state = view.state;
  const { first, last } = lineRange(state);
  const lines = [];
  for (let n = first; n <= last; n++) lines.push(state.doc.line(n));
  const allHave = lines.every((l) => toggleTest.test(l.text));
  const changes = lines.map((l, i) => {
    const m = PREFIX.exec(l.text)!;
    const start = l.from + m[1].length;
    const end = start + (m[2]?.length ?? 0);
    return { from: start, to: end, insert: allHave ? '' : make(i) };
  });
  view.dispatch({ changes });
}

function insertBlock(view: EditorView, text: string, cursorOffset?: number) {
  const state = view.state;
  const { from, to } = state.selection.main;
  const line = state.doc.lineAt(from);
  const needBefore = line.from === from && (line.number === 1 || state.doc.line(line.number - 1).text.trim() === '') ? '' : (from === line.from ? '\n' : '\n\n');
  const endLine = state.doc.lineAt(to);
  const needAfter = to === endLine.to && endLine.number < state.doc.lines && state.doc.line(endLine.number + 1).text.trim() === '' ? '\n' : '\n\n';
  const insert = needBefore + text + needAfter;
  const anchor = from + needBefore.length + (cursorOffset ?? text.length);
  view.dispatch({ changes: { from, to, insert }, selection: { anchor } });
}

export function sourceFormat(view: EditorView, id: string, args: Record<string, unknown>): void {
  const state = view.state;
  const sel = state.sliceDoc(state.selection.main.from, state.selection.main.to);
  switch (id) {
    case 'bold': wrapInline(view, '**'); break;
    case 'italic': wrapInline(view, '*'); break;
    case 'strike': wrapInline(view, '~~'); break;
    case 'code': wrapInline(view, '`'); break;
    case 'inlineMath': wrapInline(view, '$', '$', 'x'); break;
    case 'link': {
      const href = String(args.href ?? '').trim();
      if (!href) break;
      wrapInline(view, '[', `](${href})`, href);
      break;
    }
    case 'image': {
      const src = String(args.src ?? '');
      if (!src) break;
      const alt = String(args.alt ?? '');
      view.dispatch(state.replaceSelection(`![${alt}](${/[\s()]/.test(src) ? `<${src}>` : src})`));
      break;
    }
    case 'h1': case 'h2': case 'h3': case 'h4': case 'h5': case 'h6': {
      const hashes = '#'.repeat(Number(id[1])) + ' ';
      setLinePrefix(view, () => hashes, new RegExp(`^\\s*${hashes.trim()}\\s`));
      break;
    }
    case 'bulletList': setLinePrefix(view, () => '- ', /^\s*[-+*]\s+(?!\[[ xX]\])/); break;
    case 'orderedList': setLinePrefix(view, (i) => `${i + 1}. `, /^\s*\d+[.)]\s/); break;
    case 'taskList': setLinePrefix(view, () => '- [ ] ', /^\s*[-+*]\s+\[[ xX]\]\s/); break;
    case 'quote': setLinePrefix(view, () => '> ', /^\s*>/); break;
    case 'codeBlock': insertBlock(view, '```\n' + sel + '\n```', 4 + sel.length); break;
    case 'blockMath': insertBlock(view, '$$\n' + sel + '\n$$', 3 + sel.length); break;
    case 'hr': insertBlock(view, '---'); break;
    case 'table': insertBlock(view, '| 列 1 | 列 2 | 列 3 |\n| --- | --- | --- |\n|  |  |  |\n|  |  |  |', 2); break;
    case 'clearFormat':
      view.dispatch(state.changeByRange((r) => {
        const text = state.sliceDoc(r.from, r.to).replace(/(\*\*|__|~~|\*|_|`|\$)(.+?)\1/g, '$2').replace(/\[([^\]]*)\]\([^)]*\)/g, '$1');
        return { changes: { from: r.from, to: r.to, insert: text }, range: EditorSelection.range(r.from, r.from + text.length) };
      }));
      break;
  }
}
