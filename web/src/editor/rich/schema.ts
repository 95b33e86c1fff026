// Document model of the rich view. Everything Markdown can say has a place:
// constructs the rich view cannot edit structurally are kept as raw source
// ("raw_block" / "raw_inline") so they survive editing untouched.
import { Schema, NodeSpec, MarkSpec } from 'prosemirror-model';
import { tableNodes } from 'prosemirror-tables';

const table = tableNodes({
  tableGroup: 'block',
  cellContent: 'inline*',
  cellAttributes: {
    align: {
      default: null,
      getFromDOM: (dom) => (dom as HTMLElement).style.textAlign || null,
      setDOMAttr: (value, attrs) => { if (value) attrs.style = `text-align:${value}`; },
    },
  },
});

const nodes: Record<string, NodeSpec> = {
  doc: { content: 'block+' },
  paragraph: {
    content: 'inline*', group: 'block',
    parseDOM: [{ tag: 'p' }], toDOM: () => ['p', 0],
  },
  heading: {
    attrs: { level: { default: 1 } }, content: 'inline*', group: 'block', defining: true,
    parseDOM: [1, 2, 3, 4, 5, 6].map((level) => ({ tag: `h${level}`, attrs: { level } })),
    toDOM: (n) => ['h' + n.attrs.level, 0],
  },
  blockquote: {
    content: 'block+', group: 'block', defining: true,
    parseDOM: [{ tag: 'blockquote' }], toDOM: () => ['blockquote', 0],
  },
  horizontal_rule: { group: 'block', parseDOM: [{ tag: 'hr' }], toDOM: () => ['hr'] },
  code_block: {
    attrs: { lang: { default: '' }, meta: { default: '' } },
    content: 'text*', marks: '', group: 'block', code: true, defining: true,
    parseDOM: [{
      tag: 'pre', preserveWhitespace: 'full',
      getAttrs: (dom) => ({ lang: ((dom as HTMLElement).querySelector('code')?.className.match(/language-(\S+)/) ?? [])[1] ?? '' }),
    }],
    // Code, links and math are not prose: the spell checker leaves them alone.
    toDOM: (n) => ['pre', { 'data-lang': n.attrs.lang, spellcheck: 'false' }, ['code', 0]],
  },
  math_block: {
    content: 'text*', marks: '', group: 'block', code: true, defining: true,
    parseDOM: [{ tag: 'div.math-block', preserveWhitespace: 'full' }],
    toDOM: () => ['div', { class: 'math-block' }, ['pre', 0]],
  },
  raw_block: {
    attrs: { kind: { default: 'html' } },
    content: 'text*', marks: '', group: 'block', code: true, defining: true,
    parseDOM: [{ tag: 'div.raw-block', preserveWhitespace: 'full' }],
    toDOM: (n) => ['div', { class: 'raw-block', 'data-kind': n.attrs.kind }, ['pre', 0]],
  },
  list: {
    attrs: { ordered: { default: false }, start: { default: 1 }, spread: { default: false }, bullet: { default: null } },
    content: 'list_item+', group: 'block',
    parseDOM: [
      { tag: 'ul', getAttrs: () => ({ ordered: false }) },
      { tag: 'ol', getAttrs: (dom) => ({ ordered: true, start: Number((dom as HTMLElement).getAttribute('start') ?? 1) || 1 }) },
    ],
    toDOM: (n) => n.attrs.ordered ? ['ol', { start: n.attrs.start }, 0] : ['ul', 0],
  },
  list_item: {
    attrs: { checked: { default: null } },
    content: 'block+', defining: true,
    parseDOM: [{ tag: 'li' }],
    toDOM: (n) => ['li', n.attrs.checked === null ? {} : { class: 'task', 'data-checked': String(n.attrs.checked) }, 0],
  },
  ...table,
  // `delimiter`: the table's second line as it was written ("|---|:-:|"),
  // written again while the columns and their alignment stay as they were.
  table: { ...table.table, attrs: { delimiter: { default: null } } },
  // A caret between cells would make a cell of whatever is typed there (a
  // row longer than the others): the gap before or after a table stays.
  table_row: { ...table.table_row, allowGapCursor: false },
  text: { group: 'inline' },
  image: {
    inline: true, group: 'inline', draggable: true,
    attrs: { src: { default: '' }, alt: { default: '' }, title: { default: null }, ref: { default: null } },
    parseDOM: [{ tag: 'img[src]', getAttrs: (dom) => ({ src: (dom as HTMLElement).getAttribute('data-src') ?? (dom as HTMLElement).getAttribute('src'), alt: (dom as HTMLElement).getAttribute('alt') ?? '' }) }],
    toDOM: (n) => ['img', { src: n.attrs.src, alt: n.attrs.alt }],
  },
  hard_break: {
    inline: true, group: 'inline', selectable: false,
    attrs: { src: { default: null } },
    parseDOM: [{ tag: 'br' }], toDOM: () => ['br'],
  },
  math_inline: {
    inline: true, group: 'inline', atom: true,
    attrs: { tex: { default: '' } },
    parseDOM: [{ tag: 'span.math-inline', getAttrs: (dom) => ({ tex: (dom as HTMLElement).getAttribute('data-tex') ?? '' }) }],
    toDOM: (n) => ['span', { class: 'math-inline', 'data-tex': n.attrs.tex }, n.attrs.tex],
  },
  raw_inline: {
    inline: true, group: 'inline', atom: true,
    attrs: { value: { default: '' } },
    parseDOM: [{ tag: 'span.raw-inline', getAttrs: (dom) => ({ value: (dom as HTMLElement).textContent ?? '' }) }],
    toDOM: (n) => ['span', { class: 'raw-inline' }, n.attrs.value],
  },
};

const marks: Record<string, MarkSpec> = {
  link: {
    attrs: { href: { default: '' }, title: { default: null }, ref: { default: null } },
    inclusive: false,
    parseDOM: [{ tag: 'a[href]', getAttrs: (dom) => ({ href: (dom as HTMLElement).getAttribute('href') }) }],
    toDOM: (m) => ['a', { href: m.attrs.href, title: m.attrs.title, spellcheck: 'false' }, 0],
  },
  em: { parseDOM: [{ tag: 'em' }, { tag: 'i' }], toDOM: () => ['em', 0] },
  strong: { parseDOM: [{ tag: 'strong' }, { tag: 'b' }], toDOM: () => ['strong', 0] },
  strike: { parseDOM: [{ tag: 'del' }, { tag: 's' }], toDOM: () => ['del', 0] },
  code: { parseDOM: [{ tag: 'code' }], toDOM: () => ['code', { spellcheck: 'false' }, 0], excludes: 'em strong strike' },
};

export const schema = new Schema({ nodes, marks });
