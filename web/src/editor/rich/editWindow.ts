// In a long document the engine's own work for each keystroke grows with the
// editable text around the caret: with every change it gathers that whole run
// of text for the input method. Top-level blocks that are neither on screen nor
// near the caret are therefore made non-editable (their text stays in the page,
// readable and selectable); the blocks on screen and a margin around the caret
// stay editable, and the window follows the caret and the scrolling.
// Documents of fewer blocks than `minBlocks` are left alone.
import { Plugin, type EditorState, type Transaction } from 'prosemirror-state';
import type { EditorView } from 'prosemirror-view';
import type { Node as PMNode } from 'prosemirror-model';

// Blocks kept editable either side of the caret, and beyond the screen's edges.
export const CARET_MARGIN = 30;
export const SCREEN_MARGIN = 30;
export const MIN_BLOCKS = 300;

// Node views that decide for themselves whether they can be edited.
const OWN_EDITABILITY = new Set(['math_block', 'raw_block']);

export type Span = [number, number]; // top-level block indices, inclusive



// The top-level index of a document position.
export function blockIndex(doc: PMNode, pos: number): number {
  return doc.resolve(Math.max(0, Math.min(pos, doc.content.size))).index(0);
}

// The spans that stay editable: around the selection's ends and the screen.
// null: everything (a short document, or a selection across blocks).
export function editableSpans(doc: PMNode, state: EditorState, screen: Span | null, minBlocks = MIN_BLOCKS): Span[] | null {
  const count = doc.childCount;
  if (count < minBlocks) return null;
  const { anchor, head } = state.selection;
  const a = blockIndex(doc, anchor), h = blockIndex(doc, head);
  if (a !== h) return null;
  const clamp = (s: Span): Span => [Math.max(0, s[0]), Math.min(count - 1, s[1])];
  const spans: Span[] = [clamp([h - CARET_MARGIN, h + CARET_MARGIN])];
  if (screen) spans.push(clamp([screen[0] - SCREEN_MARGIN, screen[1] + SCREEN_MARGIN]));
  spans.sort((x, y) => x[0] - y[0]);
  const merged: Span[] = [];
  for (const s of spans) {
    const last = merged.at(-1);
    if (last && s[0] <= last[1] + 1) last[1] = Math.max(last[1], s[1]);
    else merged.push([...s]);
  }
  return merged;
}

const sameSpans = (x: Span[] | null, y: Span[] | null) =>
  x === y || (!!x && !!y && x.length === y.length && x.every((s, i) => s[0] === y[i][0] && s[1] === y[i][1]));

// The top-level blocks on screen, found by halving over the blocks' boxes: a
// few boxes read instead of two hit tests through the whole document.
// null: nothing laid out (yet).
function screenSpan(view: EditorView, descs: BlockDesc[]): Span | null {
  const n = descs.length;
  if (!n || !view.dom.getBoundingClientRect().height) return null;
  const box = (i: number) => descs[i].dom.getBoundingClientRect();
  let lo = 0, hi = n - 1;
  while (lo < hi) { const mid = (lo + hi) >> 1; if (box(mid).bottom <= 0) lo = mid + 1; else hi = mid; }
  const first = lo;
  hi = n - 1;
  while (lo < hi) { const mid = (lo + hi + 1) >> 1; if (box(mid).top < window.innerHeight) lo = mid; else hi = mid - 1; }
  return [first, lo];
}

// The top-level blocks of `after` that are not those of `before`, by identity
// (the editor draws anew only these), or null when there are none.
export function changedBlocks(before: PMNode, after: PMNode): Span | null {
  const a = before.childCount, b = after.childCount;
  let head = 0;
  while (head < a && head < b && before.child(head) === after.child(head)) head++;
  let tail = 0;
  while (tail < a - head && tail < b - head && before.child(a - 1 - tail) === after.child(b - 1 - tail)) tail++;
  return head <= b - 1 - tail ? [head, b - 1 - tail] : null;
}

// The editor's own views of the top-level blocks, in order (widgets left out).
interface BlockDesc { node?: PMNode; dom: HTMLElement; widget?: unknown }
function blockDescs(view: EditorView): BlockDesc[] {
  return ((view as unknown as { docView: { children: BlockDesc[] } }).docView.children).filter((d) => d.node && !d.widget);
}

// The attribute is set on the blocks' elements directly: the editor leaves
// "contenteditable" changes of its elements alone, and marks of its own on
// every block would cost a walk of them all at each keystroke. A block the
// editor draws anew comes without it, editable, until the next pass.
// The islands of each editor, for `revealSelection`.
const islandsOf = new WeakMap<EditorView, Set<HTMLElement>>();

// Called with a transaction before the editor applies it: the blocks its
// selection ends in become editable at once, before the editor puts the
// caret there (the engine would move a caret put into a non-editable block).
export function revealSelection(view: EditorView, tr: Transaction) {
  const islands = islandsOf.get(view);
  if (!islands?.size || (!tr.selectionSet && !tr.docChanged)) return;
  const back = tr.docChanged ? tr.mapping.invert() : null;
  const doc = view.state.doc;
  const ends = [tr.selection.head, tr.selection.anchor].map((pos) => blockIndex(doc, back ? back.map(pos) : pos));
  // Typing stays in the caret's block, which is editable already: no walk of
  // the blocks at each keystroke.
  const caret = blockIndex(doc, view.state.selection.head);
  if (ends.every((i) => i === caret)) return;
  const descs = blockDescs(view);
  for (const i of ends) {
    const d = descs[i];
    if (d && islands.delete(d.dom)) d.dom.removeAttribute('contenteditable');
  }
}

export function editWindowPlugin(minBlocks = MIN_BLOCKS): Plugin {
  return new Plugin({
    view(view) {
      let frame = 0;
      let held: Span[] | null = null;
      const islands = new Set<HTMLElement>();
      islandsOf.set(view, islands);
      // Every block is looked at, or only those in `only` (blocks the editor
      // drew anew while the spans stayed where they were).
      const place = (descs: BlockDesc[], spans: Span[] | null, only?: Span) => {
        const [from, to] = only ?? [0, descs.length - 1];
        let s = 0;
        for (let i = from; i <= to && i < descs.length; i++) {
          const d = descs[i];
          if (spans) while (s < spans.length && spans[s][1] < i) s++;
          const island = !!spans && !(s < spans.length && spans[s][0] <= i && i <= spans[s][1]) && !OWN_EDITABILITY.has(d.node!.type.name);
          if (island === islands.has(d.dom)) continue;
          if (island) { d.dom.setAttribute('contenteditable', 'false'); islands.add(d.dom); }
          else { d.dom.removeAttribute('contenteditable'); islands.delete(d.dom); }
        }
        // Elements the editor has since dropped.
        if (!only) for (const dom of islands) if (!dom.isConnected) islands.delete(dom);
        held = spans;
      };
      // Measured once the engine has laid the change out. `drawn`: the blocks
      // drawn anew since the last pass; 'all' when unknown.
      let drawn: Span | 'all' | null = null;
      const refresh = (changed: Span | 'all' | null = null) => {
        if (changed) drawn = drawn ? 'all' : changed;
        if (frame) return;
        frame = requestAnimationFrame(() => {
          frame = 0;
          if (view.isDestroyed) return;
          const state = view.state;
          const long = state.doc.childCount >= minBlocks;
          // A short document with no islands left has nothing to place.
          if (!long && islands.size === 0) { held = null; drawn = null; return; }
          const descs = blockDescs(view);
          const spans = long ? editableSpans(state.doc, state, screenSpan(view, descs), minBlocks) : null;
          if (drawn === 'all' || !sameSpans(spans, held) || (spans && islands.size === 0)) place(descs, spans);
          else if (drawn) place(descs, spans, drawn);
          drawn = null;
        });
      };
      const onScroll = () => refresh();
      window.addEventListener('scroll', onScroll, { passive: true });
      refresh('all');
      return {
        update(_view, prev) {
          // A changed document may hold blocks drawn anew: those are looked at again.
          if (prev.doc !== view.state.doc) refresh(changedBlocks(prev.doc, view.state.doc) ?? 'all');
          else if (!prev.selection.eq(view.state.selection)) refresh();
        },
        destroy() {
          window.removeEventListener('scroll', onScroll);
          if (frame) cancelAnimationFrame(frame);
          for (const dom of islands) dom.removeAttribute('contenteditable');
        },
      };
    },
  });
}
