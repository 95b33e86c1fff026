import { describe, expect, it } from 'vitest';
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { loadMarkdown } from './fromMarkdown';
import { serializeDoc, serializeBlock } from './toMarkdown';
import { parseMarkdown } from '../markdown/parse';
import { schema } from './schema';
import { Fragment, type Node as PMNode } from 'prosemirror-model';

const dir = join(__dirname, '../../../test-fixtures');
const fixtures = readdirSync(dir).filter((f) => f.endsWith('.md'));

// Drops positions so trees can be compared by meaning.
function strip(node: unknown): unknown {
  if (Array.isArray(node)) return node.map(strip);
  if (node && typeof node === 'object') {
    const out: Record<string, unknown> = {};
    for (const [k, v] of Object.entries(node)) if (k !== 'position') out[k] = strip(v);
    return out;
  }
  return node;
}

// A code span's line break and a space render alike; so do the reference
// link forms "[a][]" and "[a][a]".
function normal(json: unknown): unknown {
  return JSON.parse(JSON.stringify(json, (k, v) => (k === 'referenceType' ? undefined : k === 'text' && typeof v === 'string' ? v.replace(/\n/g, ' ') : v)));
}

function replaceChild(doc: PMNode, index: number, node: PMNode): PMNode {
  return doc.copy(doc.content.replaceChild(index, node));
}

describe('rich round trip', () => {
  it.each(fixtures)('%s comes back byte for byte', (name) => {
    const text = readFileSync(join(dir, name), 'utf8');
    const loaded = loadMarkdown(text);
    expect(serializeDoc(loaded.doc, loaded)).toBe(text);
  });

  it.each(fixtures)('%s: every block serialised afresh means the same', (name) => {
    const text = readFileSync(join(dir, name), 'utf8');
    const loaded = loadMarkdown(text);
    const fresh = { origins: new WeakMap(), tail: '\n', style: loaded.style };
    const rewritten = serializeDoc(loaded.doc, fresh);
    const again = loadMarkdown(rewritten);
    expect(normal(again.doc.toJSON())).toEqual(normal(loaded.doc.toJSON()));
  });

  it('an edited block is the only part of the text that changes', () => {
    const text = '# Title\n\n*  item one\n*  item two\n\nSome __bold__ text.\n\n|a|b|\n|-|-|\n|1|2|\n';
    const loaded = loadMarkdown(text);
    const para = loaded.doc.child(2);
    const edited = para.copy(para.content.append(schema.text(' More.').content as never));
    const out = serializeDoc(replaceChild(loaded.doc, 2, schema.nodes.paragraph.create(null, [...(para.content as unknown as { content: PMNode[] }).content, schema.text(' More.')])), loaded);
    expect(edited).toBeTruthy();
    expect(out).toBe('# Title\n\n*  item one\n*  item two\n\nSome __bold__ text. More.\n\n|a|b|\n|-|-|\n|1|2|\n');
  });

  it('an edited paragraph keeps how its hard breaks and references were written', () => {
    const text = 'one  \ntwo\\\nthree [ref][r]\n\n[r]: https://x.org\n';
    const loaded = loadMarkdown(text);
    const para = loaded.doc.child(0);
    const kids: PMNode[] = [];
    para.forEach((n) => kids.push(n));
    const edited = schema.nodes.paragraph.create(null, [schema.text('0 '), ...kids]);
    expect(serializeDoc(replaceChild(loaded.doc, 0, edited), loaded)).toBe('0 one  \ntwo\\\nthree [ref][r]\n\n[r]: https://x.org\n');
  });

  it('a new block between two old ones is separated by a blank line', () => {
    const text = '# A\nfirst\n\nsecond\n';
    const loaded = loadMarkdown(text);
    const blocks: PMNode[] = [];
    loaded.doc.forEach((n) => blocks.push(n));
    blocks.splice(2, 0, schema.nodes.paragraph.create(null, schema.text('new')));
    const out = serializeDoc(schema.nodes.doc.create(null, blocks), loaded);
    expect(out).toBe('# A\nfirst\n\nnew\n\nsecond\n');
  });

  it('deleting a block keeps the neighbours intact', () => {
    const text = 'one\n\ntwo\n\n\nthree\n';
    const loaded = loadMarkdown(text);
    const doc = schema.nodes.doc.create(null, [loaded.doc.child(0), loaded.doc.child(2)]);
    expect(serializeDoc(doc, loaded)).toBe('one\n\n\nthree\n');
  });

  it('an edited table keeps its delimiter row while its columns and alignment stay', () => {
    const text = 'x\n\n|a|b|c|\n|---|---:|:-:|\n|1|2|3|\n';
    const loaded = loadMarkdown(text);
    const table = loaded.doc.child(1);
    const mapCells = (t: PMNode, f: (cell: PMNode, r: number, c: number) => PMNode) => {
      const rows: PMNode[] = [];
      t.forEach((row, _o, r) => {
        const cells: PMNode[] = [];
        row.forEach((cell, _p, c) => cells.push(f(cell, r, c)));
        rows.push(row.copy(Fragment.from(cells)));
      });
      return t.copy(Fragment.from(rows));
    };
    const typed = mapCells(table, (cell, r, c) => (r === 1 && c === 0 ? cell.type.create(cell.attrs, schema.text('QQQ1')) : cell));
    const realigned = mapCells(typed, (cell, _r, c) => (c === 0 ? cell.type.create({ ...cell.attrs, align: 'left' }, cell.content) : cell));
    const cases: [string, PMNode, boolean][] = [['a cell typed in', typed, true], ['a column realigned', realigned, false]];
    for (const [what, edited, kept] of cases) {
      const out = serializeDoc(replaceChild(loaded.doc, 1, edited), loaded);
      const delimiter = out.split('\n')[3];
      expect(delimiter === '|---|---:|:-:|', what).toBe(kept);
      expect(out.startsWith('x\n\n'), what).toBe(true);
      // Whatever the line, the text reads back as the edited table.
      expect(normal(loadMarkdown(out).doc.child(1).toJSON()), what).toEqual(normal({ ...edited.toJSON(), attrs: { delimiter } }));
    }
    // A table made in the editor has no delimiter row of its own.
    expect(serializeBlock(schema.nodes.table.create(null, typed.content), loaded.style).split('\n')[1]).not.toBe('|---|---:|:-:|');
  });

  it('serialises marks, lists and tables it creates', () => {
    const { style } = loadMarkdown('');
    const p = schema.nodes.paragraph.create(null, [
      schema.text('a '), schema.text('bold', [schema.marks.strong.create()]),
      schema.text(' and ', []), schema.text('link', [schema.marks.link.create({ href: 'https://x.org' })]),
      schema.text(' $5 * 3'),
    ]);
    expect(serializeBlock(p, style)).toBe('a **bold** and [link](https://x.org) \\$5 \\* 3');
    const list = schema.nodes.list.create({ ordered: false, bullet: '*' }, [
      schema.nodes.list_item.create({ checked: false }, schema.nodes.paragraph.create(null, schema.text('todo'))),
    ]);
    expect(serializeBlock(list, style)).toBe('* [ ] todo');
    const md = parseMarkdown('x');
    expect(strip(md)).toBeTruthy();
  });
});

describe('long documents', () => {
  const base = readFileSync(join(dir, 'mixed-cjk.md'), 'utf8').replace(/^---[\s\S]*?---\n/, '');
  const long = Array.from({ length: 30 }, (_, i) => base.replace('# 第一章 概述', `# 第 ${i} 章`)).join('\n');

  const parseWhole = async (text: string) => {
    const { unified } = await import('unified');
    const [p, g, m, f] = await Promise.all([import('remark-parse'), import('remark-gfm'), import('remark-math'), import('remark-frontmatter')]);
    return unified().use(p.default).use(f.default, ['yaml', 'toml']).use(g.default).use(m.default).parse(text);
  };

  it('are parsed in pieces into the same tree as in one go', async () => {
    const { CHUNK_SIZE, pieceBounds } = await import('../markdown/parse');
    expect(long.length).toBeGreaterThan(CHUNK_SIZE * 1.5);
    expect(pieceBounds(long).length).toBeGreaterThan(2);
    const whole = await parseWhole(long);
    expect(strip(parseMarkdown(long).children)).toEqual(strip(whole.children));
    expect(parseMarkdown(long).children.map((c) => c.position!.start.offset)).toEqual(whole.children.map((c) => c.position!.start.offset));
  });

  it('are cut without headings too, and never inside what runs on across a blank line', async () => {
    // Loose lists, quotes, fences, math and raw HTML holding blank lines, and
    // lines inside them that look like the start of a paragraph.
    const text = [
      '---\ntitle: x\n---\n\n',
      '一段没有标题的长文 with plain prose, [a link][ref] and $x^2$.\n\n',
      '- item one\n\n  still item one\n\n- item two, the same loose list\n\n',
      '> a quote\n>\n> on two paragraphs\n\n',
      '```\ncode\n\nPlain line inside a fence\n```\n\n',
      '$$\na + b\n\nc\n$$\n\n',
      '<pre>\nraw\n\nPlain line inside pre\n</pre>\n\n',
      '<!-- a comment\n\nPlain line inside a comment -->\n\n',
      '1. first\n\n2. second\n\n',
      '[^1]: a note\n\n    still the note\n\n',
      'Title\n=====\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n',
      '[ref]: https://example.org\n\nThe end.\n',
    ].join('');
    const { cutPoints, parsePiece, definitionsOf, countLines } = await import('../markdown/parse');
    // Every place a long text may be cut at, cut at once.
    const cuts = cutPoints(text, 1);
    expect(cuts.map((c) => text.slice(c, text.indexOf('\n', c)))).toEqual(['一段没有标题的长文 with plain prose, [a link][ref] and $x^2$.', 'Title', 'The end.']);
    const bounds = [0, ...cuts, text.length];
    const defs = definitionsOf(text);
    const pieces = [];
    for (let i = 0, line = 0; i < bounds.length - 1; line += countLines(text, bounds[i], bounds[i + 1]), i++) pieces.push(...parsePiece(text, bounds[i], bounds[i + 1], defs, line));
    const whole = await parseWhole(text);
    expect(strip(pieces)).toEqual(strip(whole.children));
  });

  it('give back the whole text at every step of a progressive load, edits included', async () => {
    const { MarkdownLoader } = await import('./fromMarkdown');
    const loader = new MarkdownLoader(long);
    let doc = loader.loaded.doc;
    expect(loader.done).toBe(false);
    expect(serializeDoc(doc, loader.loaded)).toBe(long);
    const first = doc.child(0);
    doc = replaceChild(doc, 0, schema.nodes.heading.create({ level: 1 }, schema.text('改过的标题')));
    while (!loader.done) {
      doc = doc.copy(doc.content.append(Fragment.from(loader.next())));
      expect(serializeDoc(doc, loader.loaded)).toBe(long.replace(first.textContent, '改过的标题'));
    }
  });
});

describe('spaces typed at the end of a block', () => {
  const { style } = loadMarkdown('');
  const p = (...kids: PMNode[]) => schema.nodes.paragraph.create(null, kids);
  const t = (text: string, ...marks: string[]) => schema.text(text, marks.map((m) => schema.marks[m].create()));
  const br = () => schema.nodes.hard_break.create();

  // Block as typed, its Markdown, and what reads back (plain text of the block).
  it.each<[string, PMNode, string, string]>([
    ['a final space', p(t('edit0 ')), 'edit0 ', 'edit0 '],
    ['two spaces and a tab', p(t('a  \t')), 'a  \t', 'a  \t'],
    ['a space after a list marker', p(t('- ')), '\\- ', '- '],
    ['a space after a number', p(t('1. ')), '1\\. ', '1. '],
    ['a space inside strong', p(t('a '), t('b ', 'strong')), 'a **b** ', 'a b '],
    ['a heading ending in "#"', schema.nodes.heading.create({ level: 2 }, t('T # ')), '## T \\# ', 'T # '],
    ['a final hard break', p(t('a'), br()), 'a', 'a'],
    ['a hard break inside', p(t('a '), br(), t('b ')), 'a \\\nb ', 'a \nb '],
  ])('%s', (_name, block, markdown, back) => {
    expect(serializeBlock(block, style)).toBe(markdown);
    const again = loadMarkdown(markdown).doc.child(0);
    expect(again.textBetween(0, again.content.size, '\n', (n) => (n.type === schema.nodes.hard_break ? '\n' : ''))).toBe(back);
  });

  // Types at the end of the last paragraph of a document written back and
  // loaded again, as switching documents does.
  function typeAtEnd(text: string, typed: string): string {
    const loaded = loadMarkdown(text);
    const i = loaded.doc.childCount - 1;
    const para = loaded.doc.child(i);
    return serializeDoc(replaceChild(loaded.doc, i, para.copy(para.content.append(Fragment.from(schema.text(typed))))), loaded);
  }

  it('survive being written and loaded again before the next word', () => {
    let text = '# Notes\n\nx';
    for (const word of ['edit0 ', 'edit1 ', 'edit2 ', 'END']) text = typeAtEnd(text, word);
    expect(text).toBe('# Notes\n\nxedit0 edit1 edit2 END');
    // Also when another editor wrote the space.
    expect(typeAtEnd('one  \ntwo \n', 'three')).toBe('one  \ntwo three\n');
  });

  it('come back byte for byte while the block is untouched', () => {
    const text = 'a \n\n# T  \n\n- x \n- y\t\n\n> q \n';
    const loaded = loadMarkdown(text);
    expect(serializeDoc(loaded.doc, loaded)).toBe(text);
    const fresh = { origins: new WeakMap(), tail: '\n', style: loaded.style };
    expect(serializeDoc(loaded.doc, fresh)).toBe('a \n\n# T  \n\n- x \n- y\t\n\n> q \n');
  });
});
