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

function build(doc: PMNode): DecorationSet {
  const decos: Decoration[] = [];
  doc.descendants((node, pos) => {
    if (node.type.name === 'code_block') {
      for (const [from, to, cls] of ranges(node)) decos.push(Decoration.inline(pos + 1 + from, pos + 1 + to, { class: cls }));
      return false;
    }
    return node.isBlock && !node.isTextblock;
  });
  return DecorationSet.create(doc, decos);
}

export const highlightPlugin = new Plugin<DecorationSet>({
  key: new PluginKey('codeHighlight'),
  state: {
    init: (_c, state) => build(state.doc),
    apply(tr, set, _old, state) {
      if (!tr.docChanged) return set;
      // Only rebuild when a code block changed; otherwise map the old set.
      let touched = false;
      tr.steps.forEach((_s, i) => {
        if (touched) return;
        const map = tr.mapping.maps[i];
        map.forEach((_oldStart, _oldEnd, newStart, newEnd) => {
          const doc = tr.docs[i + 1] ?? state.doc;
          doc.nodesBetween(Math.max(0, newStart - 1), Math.min(doc.content.size, newEnd + 1), (n) => {
            if (n.type.name === 'code_block') touched = true;
            return !touched;
          });
        });
      });
      return touched ? build(state.doc) : set.map(tr.mapping, tr.doc);
    },
  },
  props: { decorations(state) { return this.getState(state); } },
});
