// @vitest-environment jsdom
import { describe, expect, it, vi } from 'vitest';
import { EditorState, TextSelection, type Transaction } from 'prosemirror-state';
import { EditorView, type DecorationSet } from 'prosemirror-view';
import type { Node as PMNode } from 'prosemirror-model';
import { schema } from './schema';
import { editWindowPlugin, editableSpans, changedBlocks, revealSelection, CARET_MARGIN, SCREEN_MARGIN } from './editWindow';
import { spellScopePlugin, MARKED_MARGIN } from './spellPlugin';

const para = (t: string) => schema.nodes.paragraph.create(null, schema.text(t));
const docOf = (n: number, text = (i: number) => `block ${i}`) => schema.nodes.doc.create(null, Array.from({ length: n }, (_, i) => para(text(i))));
// The position inside block `i`.
function inBlock(doc: PMNode, i: number): number {
  let pos = 0;
  for (let k = 0; k < i; k++) pos += doc.child(k).nodeSize;
  return pos + 1;
}
const at = (doc: PMNode, block: number) => EditorState.create({ doc, selection: TextSelection.create(doc, inBlock(doc, block)) });

describe('editable spans', () => {
  const doc = docOf(1000);
  it.each([
    ['a short document: everything', docOf(299), 150, null, null],
    ['around the caret', doc, 500, null, [[500 - CARET_MARGIN, 500 + CARET_MARGIN]]],
    ['clipped at the ends', doc, 3, null, [[0, 3 + CARET_MARGIN]]],
    ['the screen far from the caret', doc, 500, [900, 920], [[500 - CARET_MARGIN, 500 + CARET_MARGIN], [900 - SCREEN_MARGIN, 920 + SCREEN_MARGIN]]],
    ['the screen next to the caret: one span', doc, 500, [540, 560], [[500 - CARET_MARGIN, 560 + SCREEN_MARGIN]]],
  ] as const)('%s', (_name, d, block, screen, want) => {
    expect(editableSpans(d, at(d, block), screen ? [...screen] : null, 300)).toEqual(want);
  });

  it.each([
    ['nothing changed', (d: PMNode) => d, null],
    ['one block rewritten', (d: PMNode) => d.replace(inBlock(d, 5), inBlock(d, 5) + 1, d.slice(inBlock(d, 7), inBlock(d, 7) + 1)), [5, 5]],
    ['a block inserted', (d: PMNode) => d.copy(d.content.addToStart(para('new'))), [0, 0]],
    ['the last block removed', (d: PMNode) => d.copy(d.content.cut(0, d.content.size - d.lastChild!.nodeSize)), null],
  ] as const)('changed blocks: %s', (_name, change, want) => {
    const d = docOf(10);
    expect(changedBlocks(d, change(d))).toEqual(want);
  });

  it('a selection across blocks: everything', () => {
    const state = EditorState.create({ doc, selection: TextSelection.create(doc, inBlock(doc, 10), inBlock(doc, 12)) });
    expect(editableSpans(doc, state, null, 300)).toBeNull();
  });
});

describe('in the editor', () => {
  function editor(doc: PMNode, block: number) {
    document.body.textContent = '';
    const view: EditorView = new EditorView(document.body, {
      state: EditorState.create({ doc, selection: TextSelection.create(doc, inBlock(doc, block)), plugins: [editWindowPlugin(300), spellScopePlugin(['Latn'])] }),
      dispatchTransaction(tr: Transaction) {
        const state = view.state.apply(tr);
        revealSelection(view, tr);
        view.updateState(state);
      },
    });
    return view;
  }
  const editable = (view: EditorView, i: number) => (view.dom.children[i] as HTMLElement).getAttribute('contenteditable') !== 'false';

  it('blocks far from the caret are not editable; a caret sent far makes its block editable at once', async () => {
    const view = editor(docOf(1000), 10);
    await vi.waitFor(() => expect(editable(view, 900)).toBe(false));
    expect(editable(view, 10 + CARET_MARGIN)).toBe(true);
    expect(editable(view, 10 + CARET_MARGIN + 1)).toBe(false);
    view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, inBlock(view.state.doc, 990))));
    expect(editable(view, 990)).toBe(true);  // before any frame
    await vi.waitFor(() => expect(editable(view, 10)).toBe(false));
    expect(editable(view, 990 - CARET_MARGIN)).toBe(true);
    view.destroy();
  });

  it('blocks drawn anew far from the caret are made non-editable; the rest keep their state', async () => {
    const view = editor(docOf(1000), 10);
    await vi.waitFor(() => expect(editable(view, 900)).toBe(false));
    const before = view.dom.children[950];
    // One block rewritten and one inserted, far away, in separate frames.
    view.dispatch(view.state.tr.insertText('x', inBlock(view.state.doc, 900)));
    await vi.waitFor(() => expect(editable(view, 900)).toBe(false));
    view.dispatch(view.state.tr.insert(inBlock(view.state.doc, 500) - 1, para('new')));
    await vi.waitFor(() => expect(editable(view, 500)).toBe(false));
    expect(view.dom.children[951]).toBe(before);
    expect(editable(view, 951)).toBe(false);
    expect(editable(view, 10 + CARET_MARGIN)).toBe(true);
    // Two changes before a frame: both blocks are looked at.
    view.dispatch(view.state.tr.insertText('y', inBlock(view.state.doc, 600)));
    view.dispatch(view.state.tr.insertText('z', inBlock(view.state.doc, 700)));
    await vi.waitFor(() => expect(editable(view, 600)).toBe(false));
    expect(editable(view, 700)).toBe(false);
    view.destroy();
  });

  it('a short document stays editable throughout', async () => {
    const view = editor(docOf(100), 0);
    await new Promise((r) => requestAnimationFrame(r));
    expect(view.dom.querySelectorAll('[contenteditable=false]')).toHaveLength(0);
    view.destroy();
  });

  it('marks scripts no dictionary covers only around the caret in a long document', () => {
    const view = editor(docOf(1000, (i) => `段落 ${i} 中文`), 10);
    const marked = () => {
      const set = view.someProp('decorations', (f) => f(view.state)) as DecorationSet | undefined;
      return new Set((set?.find() ?? []).map((d) => view.state.doc.resolve(d.from).index(0)));
    };
    expect(marked().has(10)).toBe(true);
    expect(marked().has(10 + MARKED_MARGIN + 1)).toBe(false);
    view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, inBlock(view.state.doc, 700))));
    expect(marked().has(700)).toBe(true);
    expect(marked().has(10)).toBe(false);
    // Typing there keeps its own run marked.
    view.dispatch(view.state.tr.insertText('新字', inBlock(view.state.doc, 700)));
    expect(marked().has(700)).toBe(true);
    view.destroy();
  });
});
