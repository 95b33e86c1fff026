import { describe, expect, it } from 'vitest';
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { Fragment, type Node as PMNode } from 'prosemirror-model';
import { loadMarkdown, MarkdownLoader } from './fromMarkdown';
import { serializeDoc } from './toMarkdown';
import { schema } from './schema';
import { DocSnapshotter, RUN_BLOCKS } from './docSnapshot';
import { applyEdits } from '../page/edits';
import { textStats } from '../markdown/stats';
import type { OutlineItem } from '../markdown/outline';

const dir = join(__dirname, '../../../test-fixtures');
const isHeading = (n: PMNode) => n.type === schema.nodes.heading;

function fullOutline(doc: PMNode): OutlineItem[] {
  const out: OutlineItem[] = [];
  doc.forEach((n, pos) => { if (isHeading(n)) out.push({ level: n.attrs.level, text: n.textContent, pos }); });
  return out;
}

// Small deterministic generator, so a failure can be replayed.
function rng(seed: number) {
  let s = seed >>> 0;
  return (n: number) => { s = (s * 1664525 + 1013904223) >>> 0; return s % n; };
}

const WORDS = ['字', 'word', ' ', '中文', "don't", '3.14', '\n', 'x'];

// One random top-level edit of the kind typing produces: text added to a
// block, a block split off or removed, a heading made or changed.
function edit(doc: PMNode, r: (n: number) => number): PMNode {
  const blocks: PMNode[] = [];
  doc.forEach((n) => blocks.push(n));
  const i = r(blocks.length);
  const word = WORDS[r(WORDS.length)].replace('\n', ' ');
  switch (r(5)) {
    case 0: blocks.splice(i, 1); break;
    case 1: blocks.splice(i, 0, schema.nodes.paragraph.create(null, schema.text(`new ${word}`))); break;
    case 2: blocks.splice(i, 0, schema.nodes.heading.create({ level: 1 + r(6) }, schema.text(`标题 ${word}`))); break;
    default: {
      const b = blocks[i];
      if (b.isTextblock && !b.type.spec.code && b.type !== schema.nodes.raw_block) blocks[i] = b.copy(b.content.append(Fragment.from(schema.text(word))));
      else blocks[i] = schema.nodes.paragraph.create(null, schema.text(word));
    }
  }
  if (!blocks.length) blocks.push(schema.nodes.paragraph.create());
  return schema.nodes.doc.create(null, blocks);
}

function expectSame(snap: ReturnType<DocSnapshotter['snapshot']>, doc: PMNode, loaded: Parameters<typeof serializeDoc>[1]) {
  const text = serializeDoc(doc, loaded);
  expect(snap.text).toBe(text);
  expect(snap.stats).toEqual(textStats(text));
  expect(snap.outline).toEqual(fullOutline(doc));
}

describe('incremental text, statistics and outline of the rich document', () => {
  const long = readFileSync(join(dir, 'mixed-cjk.md'), 'utf8') + readdirSync(dir).filter((f) => f.endsWith('.md') && f !== 'crlf.md')
    .map((f) => '\n' + readFileSync(join(dir, f), 'utf8').replace(/^---[\s\S]*?---\n/, '')).join('');

  it('equal a full recomputation after every one of many random edits', () => {
    const loaded = loadMarkdown(long);
    expect(loaded.doc.childCount).toBeGreaterThan(RUN_BLOCKS * 4);
    const snap = new DocSnapshotter(isHeading);
    const r = rng(7);
    let doc = loaded.doc;
    expectSame(snap.snapshot(doc, loaded), doc, loaded);
    expect(snap.takeEdits(snap.snapshot(doc, loaded))).toBeNull();
    let held = serializeDoc(doc, loaded);
    for (let step = 0; step < 300; step++) {
      doc = edit(doc, r);
      const now = snap.snapshot(doc, loaded);
      expectSame(now, doc, loaded);
      // The edits turn the text taken last into this one, and stay local.
      const edits = snap.takeEdits(now)!;
      held = applyEdits(held, edits);
      expect(held).toBe(now.text);
      for (const e of edits) expect(e.to - e.from + e.text.length).toBeLessThan(now.length / 4);
      expect(now.slice(100, 260)).toBe(now.text.slice(100, 260));
    }
  });

  it('give back the same bytes for an untouched document, and follow a progressive load', () => {
    const base = readFileSync(join(dir, 'mixed-cjk.md'), 'utf8').replace(/^---[\s\S]*?---\n/, '');
    const text = Array.from({ length: 30 }, (_, i) => base.replace('# 第一章 概述', `# 第 ${i} 章`)).join('\n');
    const loader = new MarkdownLoader(text);
    const snap = new DocSnapshotter(isHeading);
    let doc = loader.loaded.doc;
    expect(loader.done).toBe(false);
    expect(snap.snapshot(doc, loader.loaded).text).toBe(text);
    const r = rng(3);
    while (!loader.done) {
      doc = doc.copy(doc.content.append(Fragment.from(loader.next())));
      expectSame(snap.snapshot(doc, loader.loaded), doc, loader.loaded);
      doc = edit(doc, r);
      expectSame(snap.snapshot(doc, loader.loaded), doc, loader.loaded);
    }
  });

  it('count an empty document as empty', () => {
    const loaded = loadMarkdown('');
    const { text, stats, outline } = new DocSnapshotter(isHeading).snapshot(loaded.doc, loaded);
    expect({ text, stats, outline }).toEqual({ text: '', stats: { chars: 0, words: 0, lines: 0 }, outline: [] });
  });
});
