import { Plugin, PluginKey } from 'prosemirror-state';
import { Decoration, DecorationSet } from 'prosemirror-view';
import type { Node as PMNode } from 'prosemirror-model';
import { highlightRanges } from '../markdown/highlight';

const cache = new WeakMap<PMNode, Array<[number, number, string]>>();

function ranges(node: PMNode) {
  let r = cache.get(node);
  if (!r) {
    r = node.textContent.length > 200000 ? [] : highlightRanges(node.textContent, node.attrs.lang);
    cache.set(node, r);
  }
  return r;
}

function decorations(node: PMNode, pos: number): Decoration[] {
  return ranges(node).map(([from, to, cls]) => Decoration.inline(pos + 1 + from, pos + 1 + to, { class: cls }));
}

export function build(doc: PMNode): DecorationSet {
  const decos: Decoration[] = [];
  doc.descendants((node, pos) => {
    if (node.type.name === 'code_block') {
      decos.push(...decorations(node, pos));
      return false;
    }
    return node.isBlock && !node.isTextblock;
  });
  return DecorationSet.create(doc, decos);
}

// The old set follows the edit; only the code blocks the edit touched are
// coloured again, so typing costs the same in a long document as in a short one.
export const highlightPlugin = new Plugin<DecorationSet>({
  key: new PluginKey('codeHighlight'),
  state: {
    init: (_c, state) => build(state.doc),
    apply(tr, set) {
      if (!tr.docChanged) return set;
      const doc = tr.doc;
      const touched = new Map<number, PMNode>();
      tr.mapping.maps.forEach((map, i) => {
        const after = tr.mapping.slice(i + 1);
        map.forEach((_oldStart, _oldEnd, newStart, newEnd) => {
          const from = Math.max(0, after.map(newStart, -1) - 1);
          const to = Math.min(doc.content.size, after.map(newEnd, 1) + 1);
          doc.nodesBetween(from, to, (n, pos) => {
            if (n.type.name === 'code_block') { touched.set(pos, n); return false; }
            return n.isBlock && !n.isTextblock;
          });
        });
      });
      let next = set.map(tr.mapping, doc);
      for (const [pos, node] of touched) {
        next = next.remove(next.find(pos, pos + node.nodeSize)).add(doc, decorations(node, pos));
      }
      return next;
    },
  },
  props: { decorations(state) { return this.getState(state); } },
});
