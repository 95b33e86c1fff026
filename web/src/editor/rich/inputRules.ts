// What typing Markdown's own marks does in the rich view: "# " makes a
// heading, "- " a list, "**word**" bold, "$x$" a formula, and so on.
import { inputRules, wrappingInputRule, textblockTypeInputRule, InputRule } from 'prosemirror-inputrules';
import type { MarkType } from 'prosemirror-model';
import { schema } from './schema';

export function inputRulesPlugin() {
  const s = schema.nodes;
  const rules: InputRule[] = [
    wrappingInputRule(/^\s*>\s$/, s.blockquote),
    wrappingInputRule(/^\s*([-+*])\s$/, s.list, (m) => ({ ordered: false, bullet: m[1] })),
    wrappingInputRule(/^(\d+)([.)])\s$/, s.list, (m) => ({ ordered: true, start: +m[1], bullet: m[2] }),
      (m, node) => node.childCount + node.attrs.start === +m[1]),
    textblockTypeInputRule(/^(#{1,6})\s$/, s.heading, (m) => ({ level: m[1].length })),
    textblockTypeInputRule(/^```([^\s`]*)\s$/, s.code_block, (m) => ({ lang: m[1] })),
    textblockTypeInputRule(/^\$\$\s$/, s.math_block),
    new InputRule(/^\[([ xX])\]\s$/, (state, m, start, end) => {
      const $s = state.doc.resolve(start);
      if ($s.depth < 2 || $s.node(-1).type !== s.list_item || $s.index(-1) !== 0) return null;
      const itemPos = $s.before(-1);
      return state.tr.delete(start, end).setNodeMarkup(itemPos, undefined, { checked: m[1] !== ' ' });
    }),
    new InputRule(/^(?:---|\*\*\*|___)$/, (state, _m, start, end) => {
      const $s = state.doc.resolve(start);
      if ($s.parent.type !== s.paragraph || $s.depth !== 1) return null;
      const tr = state.tr.replaceRangeWith($s.before(), $s.after() - (end - start === $s.parent.content.size ? 0 : 0), s.horizontal_rule.create());
      return tr;
    }),
    markRule(/(?:^|[^*])\*\*([^*\s](?:[^*]*[^*\s])?)\*\*$/, schema.marks.strong, 2),
    markRule(/(?:^|[^*\w])\*([^*\s](?:[^*]*[^*\s])?)\*$/, schema.marks.em, 1),
    markRule(/(?:^|[^~])~~([^~\s](?:[^~]*[^~\s])?)~~$/, schema.marks.strike, 2),
    markRule(/(?:^|[^`])`([^`]+)`$/, schema.marks.code, 1),
    new InputRule(/(?:^|[^$])\$([^$\s](?:[^$]*[^$\s])?)\$$/, (state, m, start, end) => {
      const full = m[0];
      const lead = full.length - (m[1].length + 2);
      return state.tr.replaceWith(start + lead, end, s.math_inline.create({ tex: m[1] }));
    }),
  ];
  return inputRules({ rules });
}

function markRule(re: RegExp, type: MarkType, markLen: number): InputRule {
  return new InputRule(re, (state, m, start, end) => {
    const inner = m[1];
    const prefix = m[0].length - inner.length - 2 * markLen;
    const openAt = start + prefix;
    if (state.doc.resolve(openAt).parent.type.spec.code) return null;
    const innerFrom = openAt + markLen;
    const innerTo = innerFrom + inner.length;
    const tr = state.tr;
    // The last character of the closing marker is being typed and is not in the document yet.
    tr.delete(innerTo, end);
    tr.delete(openAt, innerFrom);
    tr.addMark(openAt, openAt + inner.length, type.create());
    tr.removeStoredMark(type);
    return tr;
  });
}
