import { describe, expect, it } from 'vitest';
import { EditorState, Text, TransactionSpec } from '@codemirror/state';
import type { EditorView, DecorationSet } from '@codemirror/view';
import { buildDecorations, inlineRanges, continueListItem } from './lightMarkdown';

function classes(set: DecorationSet, doc: Text): Array<[string, string]> {
  // Overlapping marks sit in separate layers of the set; listed in document order.
  const out: Array<[number, number, string, string]> = [];
  set.between(0, doc.length, (from, to, deco) => { out.push([from, to, deco.spec.class as string, doc.sliceString(from, to)]); });
  return out.sort((a, b) => a[0] - b[0] || b[1] - a[1]).map(([, , cls, text]) => [cls, text]);
}

describe('light Markdown colouring', () => {
  it('tells code, math, front matter and headings apart and marks inline markup', () => {
    const doc = Text.of(['---', 'title: x', '---', '# Head', '```js', '# not a heading', '```', '$$', 'a*b*c', '$$',
      '> quoted **bold** and `co*de*` with [link](x.md)', '- item _em_ ~~gone~~', '***']);
    expect(classes(buildDecorations(doc, [{ from: 0, to: doc.length }]), doc)).toEqual([
      ['cm-md-meta', '---'], ['cm-md-meta', 'title: x'], ['cm-md-meta', '---'], ['cm-md-heading', '# Head'],
      ['cm-md-meta', '```js'], ['cm-md-mono', '# not a heading'], ['cm-md-meta', '```'],
      ['cm-md-mono', '$$'], ['cm-md-mono', 'a*b*c'], ['cm-md-mono', '$$'],
      ['cm-md-quote', '> quoted **bold** and `co*de*` with [link](x.md)'], ['cm-md-strong', '**bold**'], ['cm-md-mono', '`co*de*`'], ['cm-md-link', '[link](x.md)'],
      ['cm-md-list', '-'], ['cm-md-em', '_em_'], ['cm-md-strike', '~~gone~~'],
      ['cm-md-list', '***'],
    ]);
  });

  it('colours a stretch in the middle of a long document as a scan from the top would', () => {
    const blocks = ['```', 'code # x', '```', '## Title', 'text *em*', '$$', 'x', '$$', '- item', 'Setext', '---', ''];
    let seed = 5;
    const rand = (n: number) => { seed = (seed * 1103515245 + 12345) % 2147483648; return seed % n; };
    const doc = Text.of(Array.from({ length: 20000 }, () => blocks[rand(blocks.length)]));
    const whole = buildDecorations(doc, [{ from: 0, to: doc.length }]);
    for (const startLine of [1, 777, 9000, 19950]) {
      const from = doc.line(startLine).from;
      const to = doc.line(Math.min(doc.lines, startLine + 40)).to;
      const part: Array<[number, number, string]> = [];
      buildDecorations(doc, [{ from, to }]).between(0, doc.length, (a, b, d) => { part.push([a, b, d.spec.class]); });
      const expected: Array<[number, number, string]> = [];
      whole.between(from, to, (a, b, d) => { if (a >= from) expected.push([a, b, d.spec.class]); });
      const order = (x: [number, number, string], y: [number, number, string]) => x[0] - y[0] || x[1] - y[1] || x[2].localeCompare(y[2]);
      expect(part.sort(order), `from line ${startLine}`).toEqual(expected.sort(order));
    }
  });

  it.each([
    ['plain words', []],
    ['`a` and `b`', ['`a`', '`b`']],
    ['``a ` b``', ['``a ` b``']],
    ['snake_case_word', []],
    ['2 * 3 * 4', []],
    ['see https://example.com/x) now', ['https://example.com/x']],
  ])('inline marks of %j', (text, expected) => {
    expect(inlineRanges(text, 0).map(([a, z]) => text.slice(a, z))).toEqual(expected);
  });
});

describe('Enter in a list item', () => {
  function press(text: string, at = text.length): string | null {
    let state = EditorState.create({ doc: text, selection: { anchor: at } });
    const view = { get state() { return state; }, dispatch(spec: TransactionSpec) { state = state.update(spec).state; } } as unknown as EditorView;
    if (!continueListItem(view)) return null;
    const head = state.selection.main.head;
    return state.doc.sliceString(0, head) + '|' + state.doc.sliceString(head);
  }

  it.each([
    ['- one', '- one\n- |'],
    ['  * nested', '  * nested\n  * |'],
    ['9. nine', '9. nine\n10. |'],
    ['3) three', '3) three\n4) |'],
    ['- [x] done', '- [x] done\n- [ ] |'],
    ['> - quoted', '> - quoted\n> - |'],
    ['- ', '|'],
    ['> - ', '> |'],
    ['plain text', null],
    ['```\n- in code', null],
  ])('%j', (text, expected) => {
    expect(press(text)).toBe(expected);
  });

  it('leaves Enter alone before the item text starts', () => {
    expect(press('- one', 1)).toBeNull();
  });
});
