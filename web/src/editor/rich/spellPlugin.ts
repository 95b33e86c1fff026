// The rich view hands runs of text in scripts no spelling dictionary covers to
// the engine with spellcheck="false" (see page/spellScope). Code, code blocks,
// links, math and the front matter say so in their own markup.
import { Plugin, PluginKey, Transaction } from 'prosemirror-state';
import { Decoration, DecorationSet } from 'prosemirror-view';
import type { Node as PMNode } from 'prosemirror-model';
import { uncheckedRuns } from '../page/spellScope';

const key = new PluginKey<DecorationSet>('spellScope');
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

export function spellScopePlugin(scripts: readonly string[]): Plugin<DecorationSet> {
  return new Plugin<DecorationSet>({
    key,
    state: {
      init: (_config, state) => DecorationSet.create(state.doc, decorate(state.doc, 0, state.doc.content.size, scripts)),
      apply(tr, set) {
        if (!tr.docChanged) return set;
        let next = set.map(tr.mapping, tr.doc);
        for (const [from, to] of touchedBlocks(tr)) {
          next = next.remove(next.find(from, to)).add(tr.doc, decorate(tr.doc, from, to, scripts));
        }
        return next;
      },
    },
    props: { decorations: (state) => key.getState(state) },
  });
}
