// Source mode hands the engine only the prose of a Markdown text to check:
// code (fenced, indented and inline), math, links, the front matter and runs
// in scripts no spelling dictionary covers get spellcheck="false" (see
// page/spellScope). Only the lines on screen are looked at.
import { RangeSetBuilder, Text } from '@codemirror/state';
import { Decoration, DecorationSet, EditorView, ViewPlugin, ViewUpdate } from '@codemirror/view';
import { scanLine } from '../markdown/outline';
import { scanStateAt } from './docCache';
import { nonProseRanges, uncheckedRuns } from '../page/spellScope';

const unchecked = Decoration.mark({ attributes: { spellcheck: 'false' } });

export function buildSpellMarks(doc: Text, ranges: readonly { from: number; to: number }[], scripts: readonly string[]): DecorationSet {
  const b = new RangeSetBuilder<Decoration>();
  let done = 0; // last line already looked at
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
      if (line.text.length) {
        if (kind === 'code' || kind === 'math' || kind === 'fence' || kind === 'frontMatter') {
          b.add(line.from, line.to, unchecked);
        } else {
          const spans = [...nonProseRanges(line.text), ...uncheckedRuns(line.text, scripts)].sort((x, y) => x[0] - y[0] || x[1] - y[1]);
          for (const [a, z] of spans) b.add(line.from + a, line.from + z, unchecked);
        }
      }
      done = line.number;
      if (line.to >= to || line.number === doc.lines) break;
      line = doc.line(line.number + 1);
    }
  }
  return b.finish();
}

export function spellMarks(scripts: readonly string[]) {
  return ViewPlugin.fromClass(class {
    decorations: DecorationSet;
    constructor(view: EditorView) { this.decorations = buildSpellMarks(view.state.doc, view.visibleRanges, scripts); }
    update(u: ViewUpdate) {
      if (u.docChanged || u.viewportChanged) this.decorations = buildSpellMarks(u.state.doc, u.view.visibleRanges, scripts);
    }
  }, { decorations: (v) => v.decorations });
}
