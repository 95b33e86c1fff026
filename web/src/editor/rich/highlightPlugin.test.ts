import { describe, expect, it } from 'vitest';
import { EditorState } from 'prosemirror-state';
import type { DecorationSet } from 'prosemirror-view';
import { schema } from './schema';
import { loadMarkdown } from './fromMarkdown';
import { build, highlightPlugin } from './highlightPlugin';

const list = (set: DecorationSet) => set.find().map((d) => [d.from, d.to, (d as unknown as { type: { attrs: { class: string } } }).type.attrs.class].join(':')).sort();

describe('code colouring while typing', () => {
  it('matches colouring the whole document after edits in, around and of code blocks', () => {
    const text = Array.from({ length: 20 }, (_, i) => `段落 ${i}\n\n\`\`\`js\nconst a${i} = "s";\n// note\n\`\`\`\n`).join('\n');
    let state = EditorState.create({ doc: loadMarkdown(text).doc, plugins: [highlightPlugin] });
    const codeAt = (k: number) => { let found = -1, n = 0; state.doc.forEach((node, pos) => { if (node.type === schema.nodes.code_block && n++ === k) found = pos; }); return found; };
    expect(list(highlightPlugin.getState(state)!).length).toBeGreaterThan(40);
    const steps: Array<() => void> = [
      () => { state = state.apply(state.tr.insertText(' let x = 1; // c', codeAt(3) + 5)); },
      () => { state = state.apply(state.tr.insertText('"', codeAt(7) + 2)); },
      () => { const p = codeAt(5); state = state.apply(state.tr.delete(p, p + state.doc.nodeAt(p)!.nodeSize)); },
      () => { state = state.apply(state.tr.setNodeMarkup(codeAt(1), undefined, { ...state.doc.nodeAt(codeAt(1))!.attrs, lang: 'python' })); },
      () => { state = state.apply(state.tr.insertText('typed', 3)); },
      () => { state = state.apply(state.tr.insert(codeAt(2), schema.nodes.code_block.create({ lang: 'js' }, schema.text('var y = 2;')))); },
    ];
    for (const step of steps) {
      step();
      expect(list(highlightPlugin.getState(state)!)).toEqual(list(build(state.doc)));
    }
  });
});
