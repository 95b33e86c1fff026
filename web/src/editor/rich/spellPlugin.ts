// The rich view hands runs of text in scripts no spelling dictionary covers to
// the engine with spellcheck="false" (see page/spellScope). Code, code blocks,
// links, math and the front matter say so in their own markup.
import { Plugin, PluginKey, Transaction } from 'prosemirror-state';
import { Decoration, DecorationSet } from 'prosemirror-view';
import type { Node as PMNode } from 'prosemirror-model';
import { uncheckedRuns } from '../page/spellScope';

const key = new PluginKey<Marks>('spellScope');
const unchecked = { spellcheck: 'false' };

function decorate(doc: PMNode, from: number, to: number, scripts: readonly string[]): Decoration[] {
  const out: Decoration[] = [];
  doc.nodesBetween(from, to, (node, pos) => {
    if (node.type.spec.code) return false; // checked by nobody: marked as a whole
    if (!node.isText) return true;
    for (const [a, z] of uncheckedRuns(node.text!, scripts)) out.push(Decoration.inline(pos + a, pos + z, unchecked));
    return false;
  });
  return out;
}

// The top-level blocks a transaction's steps touched, in the new document.
function touchedBlocks(tr: Transaction): Array<[number, number]> {
  const out: Array<[number, number]> = [];
  const size = tr.doc.content.size;
  tr.mapping.maps.forEach((map, i) => {
    const rest = tr.mapping.slice(i + 1);
    map.forEach((_oldFrom, _oldTo, from, to) => {
      const a = Math.min(size, rest.map(from, -1));
      const z = Math.min(size, Math.max(a, rest.map(to, 1)));
      const $a = tr.doc.resolve(a);
      const $z = tr.doc.resolve(z);
      out.push([$a.depth > 0 ? $a.before(1) : a, $z.depth > 0 ? $z.after(1) : z]);
    });
  });
  return out;
}

// In a long document only the blocks around the caret are marked: the engine
// checks the words where the caret goes, and marks on every run of a long
// document make each keystroke's redraw walk them all.
export const MARKED_MIN_BLOCKS = 300;
export const MARKED_MARGIN = 40;

interface Marks { set: DecorationSet; from: number; to: number } // the positions marked

function around(doc: PMNode, head: number): [number, number] {
  const i = doc.resolve(head).index(0);
  const first = Math.max(0, i - MARKED_MARGIN), last = Math.min(doc.childCount - 1, i + MARKED_MARGIN);
  let from = 0, to = doc.content.size;
  doc.forEach((node, offset, index) => {
    if (index === first) from = offset;
    if (index === last) to = offset + node.nodeSize;
  });
  return [from, to];
}

function markAll(doc: PMNode, head: number, scripts: readonly string[]): Marks {
  const [from, to] = doc.childCount < MARKED_MIN_BLOCKS ? [0, doc.content.size] : around(doc, head);
  return { set: DecorationSet.create(doc, decorate(doc, from, to, scripts)), from, to };
}

export function spellScopePlugin(scripts: readonly string[]): Plugin<Marks> {
  return new Plugin<Marks>({
    key,
    state: {
      init: (_config, state) => markAll(state.doc, state.selection.head, scripts),
      apply(tr, marks, _old, state) {
        if (!tr.docChanged && !tr.selectionSet) return marks;
        let next = marks;
        if (tr.docChanged) {
          let set = marks.set.map(tr.mapping, tr.doc);
          const from = tr.mapping.map(marks.from, -1), to = Math.min(tr.doc.content.size, tr.mapping.map(marks.to, 1));
          for (const [a, z] of touchedBlocks(tr)) {
            const a2 = Math.max(a, from), z2 = Math.min(z, to);
            if (a2 >= z2) continue;
            set = set.remove(set.find(a2, z2)).add(tr.doc, decorate(tr.doc, a2, z2, scripts));
          }
          next = { set, from, to };
        }
        // In a long document, a caret that left the marked blocks (or came
        // near their edge) has the blocks around it marked anew.
        const doc = state.doc;
        if (doc.childCount < MARKED_MIN_BLOCKS) return next.from === 0 && next.to === doc.content.size ? next : markAll(doc, 0, scripts);
        const i = doc.resolve(state.selection.head).index(0);
        const first = doc.resolve(next.from).index(0), last = doc.resolve(next.to).index(0);
        if (i - first >= MARKED_MARGIN / 2 && last - i >= MARKED_MARGIN / 2) return next;
        return markAll(doc, state.selection.head, scripts);
      },
    },
    props: { decorations: (state) => key.getState(state)!.set },
  });
}
