// The formatting commands of the rich view: the menu's and the toolbar's
// "format" ids, and changing the case of the selected text.
import { EditorState, TextSelection, NodeSelection, Transaction, Selection } from 'prosemirror-state';
import type { EditorView } from 'prosemirror-view';
import type { Node as PMNode, NodeType } from 'prosemirror-model';
import { toggleMark, setBlockType, wrapIn, lift } from 'prosemirror-commands';
import { wrapInList, liftListItem } from 'prosemirror-schema-list';
import { schema } from './schema';
import { transformCase } from '../page/surface';

function blockActive(state: EditorState, type: NodeType, attrs: Record<string, unknown> = {}): boolean {
  const { $from } = state.selection;
  const parent = $from.parent;
  return parent.type === type && Object.entries(attrs).every(([k, v]) => parent.attrs[k] === v);
}

function findListAncestor(state: EditorState): { node: PMNode; pos: number } | null {
  const { $from } = state.selection;
  for (let d = $from.depth; d > 0; d--) {
    const n = $from.node(d);
    if (n.type === schema.nodes.list) return { node: n, pos: $from.before(d) };
  }
  return null;
}

export function applyFormat(view: EditorView, id: string, args: Record<string, unknown>) {
  const state = view.state;
  const dispatch = (tr: Transaction) => view.dispatch(tr);
  const s = schema.nodes, m = schema.marks;
  const run = (cmd: (st: EditorState, d?: (tr: Transaction) => void) => boolean) => cmd(view.state, dispatch);
  // Raw source blocks (HTML, definitions, front matter) keep their kind.
  const inRaw = state.selection.$from.parent.type === s.raw_block;
  if (inRaw && /^(h[1-6]|codeBlock|clearFormat|bulletList|orderedList|taskList|quote)$/.test(id)) return;
  switch (id) {
    case 'bold': run(toggleMark(m.strong)); break;
    case 'italic': run(toggleMark(m.em)); break;
    case 'strike': run(toggleMark(m.strike)); break;
    case 'code': run(toggleMark(m.code)); break;
    case 'link': {
      const href = String(args.href ?? '').trim();
      if (!href) break;
      const { from, to, empty } = state.selection;
      const mark = m.link.create({ href });
      if (empty) dispatch(state.tr.insert(from, schema.text(href, [mark])));
      else dispatch(state.tr.removeMark(from, to, m.link).addMark(from, to, mark));
      break;
    }
    case 'image': {
      const src = String(args.src ?? '');
      if (!src) break;
      dispatch(state.tr.replaceSelectionWith(s.image.create({ src, alt: String(args.alt ?? '') })).scrollIntoView());
      break;
    }
    case 'h1': case 'h2': case 'h3': case 'h4': case 'h5': case 'h6': {
      const level = Number(id[1]);
      if (blockActive(state, s.heading, { level })) run(setBlockType(s.paragraph));
      else run(setBlockType(s.heading, { level }));
      break;
    }
    case 'bulletList': case 'orderedList': case 'taskList': {
      const ordered = id === 'orderedList';
      const checked = id === 'taskList' ? false : null;
      const found = findListAncestor(state);
      if (found) {
        const sameKind = found.node.attrs.ordered === ordered && ((found.node.firstChild?.attrs.checked ?? null) === null) === (checked === null);
        if (sameKind) { run(liftListItem(s.list_item)); break; }
        const tr = state.tr.setNodeMarkup(found.pos, undefined, { ...found.node.attrs, ordered, bullet: null });
        found.node.forEach((item, off) => { tr.setNodeMarkup(found.pos + 1 + off, undefined, { checked }); });
        dispatch(tr);
        break;
      }
      const before = view.state.doc;
      run(wrapInList(s.list, { ordered }));
      if (checked !== null && view.state.doc !== before) {
        const again = findListAncestor(view.state);
        if (again) {
          const tr = view.state.tr;
          again.node.forEach((_item, off) => { tr.setNodeMarkup(again.pos + 1 + off, undefined, { checked: false }); });
          dispatch(tr);
        }
      }
      break;
    }
    case 'quote': {
      const { $from } = state.selection;
      let inQuote = false;
      for (let d = $from.depth; d > 0; d--) if ($from.node(d).type === s.blockquote) inQuote = true;
      run(inQuote ? lift : wrapIn(s.blockquote));
      break;
    }
    case 'codeBlock':
      if (blockActive(state, s.code_block)) run(setBlockType(s.paragraph));
      else run(setBlockType(s.code_block));
      break;
    case 'hr': dispatch(state.tr.replaceSelectionWith(s.horizontal_rule.create()).scrollIntoView()); break;
    case 'table': {
      const cell = (t: NodeType, label = '') => t.create(null, label ? schema.text(label) : null);
      const rows = [
        s.table_row.create(null, [cell(s.table_header, '列 1'), cell(s.table_header, '列 2'), cell(s.table_header, '列 3')]),
        s.table_row.create(null, [cell(s.table_cell), cell(s.table_cell), cell(s.table_cell)]),
        s.table_row.create(null, [cell(s.table_cell), cell(s.table_cell), cell(s.table_cell)]),
      ];
      dispatch(state.tr.replaceSelectionWith(s.table.create(null, rows)).scrollIntoView());
      break;
    }
    case 'inlineMath': {
      const { from, to } = state.selection;
      const tex = state.doc.textBetween(from, to, ' ') || 'x';
      const tr = state.tr.replaceSelectionWith(s.math_inline.create({ tex }));
      dispatch(tr.setSelection(NodeSelection.create(tr.doc, from)));
      break;
    }
    case 'blockMath': {
      const { from, to } = state.selection;
      const tex = state.doc.textBetween(from, to, '\n');
      const node = s.math_block.create(null, tex ? schema.text(tex) : null);
      const tr = state.tr.replaceSelectionWith(node);
      const pos = tr.selection.from;
      dispatch(tr.setSelection(Selection.near(tr.doc.resolve(Math.max(0, pos - 1)), -1)).scrollIntoView());
      break;
    }
    case 'clearFormat': {
      const { from, to } = state.selection;
      const tr = state.tr.removeMark(from, to);
      const $f = tr.doc.resolve(from);
      if ($f.parent.type !== s.paragraph && $f.parent.isTextblock && $f.parent.type !== s.table_cell && $f.parent.type !== s.table_header) tr.setBlockType(from, to, s.paragraph);
      tr.setStoredMarks([]);
      dispatch(tr);
      break;
    }
  }
  view.focus();
}

export function transformSelection(view: EditorView, op: string) {
  const { state } = view;
  const { from, to, empty } = state.selection;
  if (empty) return;
  const tr = state.tr;
  state.doc.nodesBetween(from, to, (node, pos) => {
    if (!node.isText) return true;
    const s = Math.max(from, pos), e = Math.min(to, pos + node.nodeSize);
    const text = node.text!.slice(s - pos, e - pos);
    const next = transformCase(text, op);
    if (next !== text) tr.replaceWith(tr.mapping.map(s), tr.mapping.map(e), schema.text(next, node.marks));
    return false;
  });
  if (tr.docChanged) view.dispatch(tr.setSelection(TextSelection.create(tr.doc, tr.mapping.map(from, -1), tr.mapping.map(to))));
}
