import { describe, expect, it } from 'vitest';
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { textStats, pieceStats, pieceStatsByPattern } from './stats';
import { sourceOutline } from './outline';
import { loadMarkdown } from '../rich/fromMarkdown';
import { schema } from '../rich/schema';
import { Text, ChangeSet } from '@codemirror/state';
import { docStats, docOutline, docText } from '../source/docCache';
import { codeOutline } from './codeOutline';

describe('statistics', () => {
  it.each([
    ['', 0, 0, 0],
    ['\n', 0, 0, 1],
    ['hello world', 10, 2, 1],
    ['hello world\n', 10, 2, 1],
    ['a\n\nb', 2, 2, 3],
    ['中文字符', 4, 4, 1],
    ['我爱 Markdown 编辑器', 13, 6, 1],
    ["don't stop-me now", 15, 3, 1],
    ['# Title **bold**', 14, 2, 1],
    ['𠀀𠀁 emoji 😀', 8, 3, 1],
    ['日本語のかな、한국어', 10, 9, 1],
    ['x = 3.14', 6, 2, 1],
    ['abc中文def', 8, 4, 1],
  ])('%j → %i chars, %i words, %i lines', (text, chars, words, lines) => {
    expect(textStats(text)).toEqual({ chars, words, lines });
  });

  it('the fast counter agrees with the rules written as patterns', () => {
    const alphabet = ['a', 'Z', '9', '_', ' ', '\n', '\t', "'", '\u2019', '-', '.', ',', '中', '文', 'か', '한', '𠀀', '😀', 'é', '\u0301', '٣', '#', '*', '\u3000', '、', 'ß'];
    let seed = 7;
    const rand = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
    for (let n = 0; n < 300; n++) {
      let text = '';
      for (let k = 0; k < 40; k++) text += alphabet[Math.floor(rand() * alphabet.length)];
      expect(pieceStats(text), JSON.stringify(text)).toEqual(pieceStatsByPattern(text));
    }
  });

  it('source view counts match counting the whole text, across leaves of a long document', () => {
    const text = Array.from({ length: 3000 }, (_, i) => `第 ${i} 行 line ${i} 中文 words here`).join('\n') + '\n';
    expect(docStats(Text.of(text.split('\n')))).toEqual(textStats(text));
  });
});

describe('outline', () => {
  it('finds ATX and setext headings and skips code, math and front matter', () => {
    const text = [
      '---', '# not a heading', '---', '# One ##', 'para', 'Two', '===', '```', '# in code', '```',
      '$$', '# in math', '$$', '   ### Three *em* [link](x)', '    # indented code', '#no space', '- item', '---', '####### seven',
    ].join('\n');
    expect(sourceOutline(text).map((o) => [o.level, o.text, text.slice(o.pos, o.pos + 4)])).toEqual([
      [1, 'One', '# On'], [1, 'Two', 'Two\n'], [3, 'Three em link', '   #'],
    ]);
  });

  it('source and rich outlines agree on real documents', () => {
    const dir = join(__dirname, '../../../test-fixtures');
    for (const name of readdirSync(dir).filter((f) => f.endsWith('.md'))) {
      const text = readFileSync(join(dir, name), 'utf8');
      const rich: Array<[number, string]> = [];
      loadMarkdown(text).doc.forEach((n) => { if (n.type === schema.nodes.heading) rich.push([n.attrs.level, n.textContent.trim()]); });
      const src = sourceOutline(text).map((o) => [o.level, o.text] as [number, string]);
      expect(src.map((s) => s[0]), name).toEqual(rich.map((r) => r[0]));
    }
  });

  it('incremental source outline positions point at the heading lines', () => {
    const lines = Array.from({ length: 5000 }, (_, i) => (i % 100 === 0 ? `## Section ${i}` : `text ${i}`));
    const doc = Text.of(lines);
    const text = lines.join('\n');
    const items = docOutline(doc);
    expect(items).toHaveLength(50);
    expect(items).toEqual(sourceOutline(text));
    for (const it of items) expect(text.startsWith('## Section', it.pos)).toBe(true);
  });

  it('cached source text, counts and outline follow random edits of a long document', () => {
    const pieces = ['# Head', 'Setext', '===', '```', '# fenced', '```', '$$', '# math', '$$', '中文 text', '', '- item', '---', '## Two'];
    let seed = 11;
    const rand = (n: number) => { seed = (seed * 1103515245 + 12345) % 2147483648; return seed % n; };
    let doc = Text.of(['---', 'title: x', '---', ...Array.from({ length: 4000 }, () => pieces[rand(pieces.length)])]);
    for (let step = 0; step < 150; step++) {
      const edits = Array.from({ length: 1 + rand(step % 10 === 0 ? 20 : 2) }, () => {
        const from = rand(doc.length + 1);
        return { from, to: Math.min(doc.length, from + rand(3) * rand(200)), insert: Array.from({ length: rand(4) }, () => pieces[rand(pieces.length)]).join(rand(2) ? '\n' : ' ') };
      }).sort((a, b) => a.from - b.from).filter((e, i, all) => i === 0 || e.from >= all[i - 1].to);
      const changes = ChangeSet.of(edits, doc.length);
      doc = changes.apply(doc);
      const text = doc.toString();
      expect(docText(doc)).toBe(text);
      expect(docStats(doc)).toEqual(textStats(text));
      expect(docOutline(doc)).toEqual(sourceOutline(text));
    }
  });
});

describe('code outline', () => {
  it('lists Python classes and functions with their nesting', () => {
    const text = 'import x\nclass A:\n    """\n    def not_this(): pass\n    """\n    def m(self):\n        pass\n\nasync def run():\n    pass\n';
    expect(codeOutline(text, 'python').map((o) => [o.level, o.text, text.slice(o.pos, o.pos + 5)])).toEqual([
      [1, 'class A', 'class'], [2, 'def m', '    d'], [1, 'def run', 'async'],
    ]);
  });

  it('lists SQL program units', () => {
    const text = 'CREATE OR REPLACE PACKAGE BODY pkg AS\n  PROCEDURE p1 IS BEGIN NULL; END;\n  FUNCTION f1 RETURN NUMBER IS BEGIN RETURN 1; END;\nEND pkg;\n/\ncreate table t (id int);\n';
    expect(codeOutline(text, 'plsql').map((o) => [o.level, o.text])).toEqual([
      [1, 'package body pkg'], [2, 'procedure p1'], [2, 'function f1'], [1, 'table t'],
    ]);
    expect(codeOutline(text, 'json')).toEqual([]);
  });
});
