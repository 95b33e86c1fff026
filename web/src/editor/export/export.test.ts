import { describe, expect, it } from 'vitest';
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { JSDOM } from 'jsdom';
import { parseMarkdown } from '../markdown/parse';
import { docxPayload, Block, Run } from './docx';
import { epubPayload } from './epub';
import { exportHtml } from './html';
import { wechatArticle, wechatThemes } from './wechat';
import { resolveImages } from './images';
import { collectImageSrcs } from './hast';

const PNG = new Uint8Array(Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAIAAAABCAYAAAD0In+KAAAAEUlEQVR4nGP8z8DwnwEIGAEAHQMCAH+Vm0YAAAAASUVORK5CYII=', 'base64'));

const dir = join(__dirname, '../../../test-fixtures');
const fixtures = readdirSync(dir).filter((f) => f.endsWith('.md'));
const read = (name: string) => readFileSync(join(dir, name), 'utf8');

const HOSTILE = [
  '# Hostile',
  '<script>alert(1)</script>',
  '<img src="x" onerror="alert(2)">',
  '<a href="javascript:alert(3)">click</a> [md](javascript:alert(4))',
  '<iframe src="https://evil.example"></iframe>',
  '<div style="background:url(javascript:alert(5))" onclick="alert(6)">styled</div>',
  '<svg><script>alert(7)</script></svg>',
  '<form action="https://evil.example"><input name="q"></form>',
  '<object data="x.swf"></object><embed src="x.swf">',
  '<meta http-equiv="refresh" content="0;url=https://evil.example">',
  '<base href="https://evil.example/">',
  '',
].join('\n\n');

function scriptSurface(html: string): string[] {
  const found: string[] = [];
  if (/<script/i.test(html)) found.push('script');
  if (/\son[a-z]+\s*=/i.test(html)) found.push('handler');
  if (/javascript:/i.test(html)) found.push('javascript-url');
  if (/<(iframe|object|embed|form|meta|base)\b/i.test(html)) found.push('embedding');
  return found;
}

// Checks a payload against the rules the native .docx decoder applies.
function checkDocx(blocks: Block[]) {
  const runKeys = new Set(['text', 'bold', 'italic', 'strike', 'underline', 'code', 'link', 'br']);
  const checkRuns = (runs: Run[]) => {
    for (const r of runs) {
      for (const [k, v] of Object.entries(r)) {
        expect(runKeys.has(k), k).toBe(true);
        expect(typeof v).toBe(k === 'text' || k === 'link' ? 'string' : 'boolean');
      }
    }
  };
  for (const b of blocks) {
    expect(typeof b.type).toBe('string');
    if (b.level !== undefined) expect(Number.isInteger(b.level)).toBe(true);
    if (b.runs) checkRuns(b.runs);
    for (const it of b.items ?? []) { checkRuns(it.runs); expect(Number.isInteger(it.depth)).toBe(true); expect(typeof it.ordered).toBe('boolean'); }
    for (const row of b.rows ?? []) for (const c of row.cells) { checkRuns(c.runs); expect(typeof c.header).toBe('boolean'); }
    if (b.type === 'code') expect(typeof b.text).toBe('string');
    if (b.type === 'image') { expect(typeof b.src).toBe('string'); expect(typeof b.alt).toBe('string'); }
  }
}

describe('Word payload', () => {
  it('maps Markdown structure to blocks and runs', async () => {
    const md = parseMarkdown([
      '# Title', '', 'Some **bold _both_** and `code` [link](https://x.org)  ', 'next', '',
      '> quoted', '', '- a', '  - b', '1. one', '', '- [x] done', '',
      '```js', 'let x = 1;\r', '```', '', '| h1 | h2 |', '|---|---|', '| c | d |', '', '---', '',
      'text ![pic](img/a.png) after', '',
    ].join('\n'));
    const loaded: string[] = [];
    const { blocks } = await docxPayload(md, async (src) => { loaded.push(src); return 'data:image/png;base64,AAAA'; });
    checkDocx(blocks);
    expect(blocks.map((b) => b.type)).toEqual(['heading', 'paragraph', 'quote', 'list', 'list', 'list', 'code', 'table', 'hr', 'paragraph', 'image', 'paragraph']);
    expect(blocks[0]).toEqual({ type: 'heading', level: 1, runs: [{ text: 'Title' }] });
    expect(blocks[1].runs).toEqual([
      { text: 'Some ' }, { bold: true, text: 'bold ' }, { bold: true, italic: true, text: 'both' }, { text: ' and ' },
      { code: true, text: 'code' }, { text: ' ' }, { link: 'https://x.org', text: 'link' }, { br: true }, { text: 'next' },
    ]);
    expect(blocks[3].items).toEqual([{ runs: [{ text: 'a' }], depth: 0, ordered: false }, { runs: [{ text: 'b' }], depth: 1, ordered: false }]);
    expect(blocks[5].items![0].runs[0].text).toBe('\u2611 ');
    expect(blocks[7].rows![0].cells[0]).toEqual({ runs: [{ text: 'h1' }], header: true });
    expect(blocks[7].rows![1].cells[0].header).toBe(false);
    expect(blocks[10]).toEqual({ type: 'image', src: 'data:image/png;base64,AAAA', alt: 'pic' });
    expect(loaded).toEqual(['img/a.png']);
  });

  it.each(fixtures)('%s gives a payload the native decoder accepts', async (name) => {
    const { blocks } = await docxPayload(parseMarkdown(read(name)), async () => null);
    checkDocx(blocks);
    expect(JSON.parse(JSON.stringify({ blocks })).blocks).toHaveLength(blocks.length);
  });

  it('carries no markup from raw HTML', async () => {
    const { blocks } = await docxPayload(parseMarkdown(HOSTILE), async () => null);
    expect(scriptSurface(JSON.stringify(blocks)).filter((f) => f !== 'javascript-url')).toEqual([]);
  });
});

describe('EPUB payload', () => {
  const parseXhtml = (body: string) => {
    const doc = new JSDOM(`<?xml version="1.0" encoding="UTF-8"?><html xmlns="http://www.w3.org/1999/xhtml"><head><title>t</title></head><body>${body}</body></html>`, { contentType: 'application/xhtml+xml' });
    return doc.window.document;
  };

  it.each([...fixtures, '(empty)', '(hostile)', '(control characters)'])('%s: chapters are well-formed and the toc points at them once each', (name) => {
    const text = name === '(empty)' ? '' : name === '(hostile)' ? HOSTILE : name === '(control characters)' ? '# A\u0007B\n\nterminal \u001b[31mred\u001b[0m &nbsp; &copy;\n' : read(name);
    const p = epubPayload(parseMarkdown(text), { docDir: '/docs' });
    expect(p.chapters.length).toBeGreaterThanOrEqual(1);
    const ids = p.chapters.map((c) => c.id);
    expect(new Set(ids).size).toBe(ids.length);
    for (const c of p.chapters) {
      expect(c.id).toMatch(/^[A-Za-z0-9_-]+$/);
      expect(c.body.length).toBeGreaterThan(0);
      // Only XML's own entities and numeric references.
      expect(c.body).not.toMatch(/&(?!(?:amp|lt|gt|quot|apos|#\d+|#x[0-9a-fA-F]+);)/);
      // eslint-disable-next-line no-control-regex
      expect(c.body).not.toMatch(/[\u0000-\u0008\u000b\u000c\u000e-\u001f]/);
      const doc = parseXhtml(c.body);
      expect(doc.getElementsByTagName('parsererror').length, c.body.slice(0, 300)).toBe(0);
      expect(scriptSurface(c.body)).toEqual([]);
      expect(doc.querySelectorAll('img, input, section, script').length).toBe(0);
    }
    const targets = p.toc.map((t) => t.src);
    expect(new Set(targets).size).toBe(targets.length);
    for (const t of targets) expect(ids.map((i) => `${i}.xhtml`)).toContain(t);
    for (const c of p.chapters) {
      for (const m of c.body.matchAll(/href="([^"]*)"/g)) {
        const href = m[1];
        expect(href).toMatch(/^(#|chapter-\d+\.xhtml#|https?:|mailto:)/);
        if (href.startsWith('#')) expect(c.body).toContain(`id="${href.slice(1)}"`);
        const file = /^(chapter-\d+)\.xhtml#(.+)$/.exec(href);
        if (file) expect(p.chapters.find((x) => x.id === file[1])!.body).toContain(`id="${file[2]}"`);
      }
    }
  });

  it('splits at the top heading level and titles chapters by their heading', () => {
    const p = epubPayload(parseMarkdown('intro\n\n## One\n\ntext[^1]\n\n### Sub\n\n## Two\n\n[^1]: note\n'), { docDir: '' });
    expect(p.chapters.map((c) => c.title)).toEqual(['One', 'One', 'Two']);
    expect(p.title).toBe('One');
    expect(p.toc).toEqual([
      { level: 1, title: 'One', src: 'chapter-1.xhtml' }, { level: 1, title: 'One', src: 'chapter-2.xhtml' }, { level: 1, title: 'Two', src: 'chapter-3.xhtml' },
    ]);
    expect(p.chapters[1].body).toContain('href="chapter-3.xhtml#');
  });
});

describe('HTML export', () => {
  it('is a complete document with styles, highlighted code, math and embedded images', async () => {
    const md = parseMarkdown('# T\n\n```js\nlet a = 1;\n```\n\n$x^2$\n\n![p](<img/a b.png>)\n');
    const asked: string[] = [];
    const images = await resolveImages(collectImageSrcs(md), '/home/u/my docs', async (url) => { asked.push(url); return PNG; }, false);
    const html = exportHtml(md, { docDir: '/home/u/my docs', title: 'T', katexCss: '.katex{}', images });
    expect(html).toMatch(/^<!DOCTYPE html>/);
    expect(html).toContain('<style>.katex{}</style>');
    expect(html).toContain('hljs-keyword');
    expect(html).toContain('class="katex"');
    expect(asked).toEqual(['kestro-image:///home/u/my%20docs/img/a%20b.png']);
    expect(html).toContain(`src="data:image/png;base64,${Buffer.from(PNG).toString('base64')}"`);
  });

  it('leaves out the math style sheet when there is no math, and removes script from hostile documents', () => {
    const html = exportHtml(parseMarkdown(HOSTILE), { docDir: '', title: '', katexCss: '.katex{}' });
    expect(html).not.toContain('.katex{}');
    expect(scriptSurface(html.slice(html.indexOf('<body>')))).toEqual([]);
    expect(html).toContain('styled');
  });
});

describe('WeChat article', () => {
  it('offers at least four themes with swatches', () => {
    const themes = wechatThemes();
    expect(themes.length).toBeGreaterThanOrEqual(4);
    for (const t of themes) {
      expect(t.key && t.name && t.desc).toBeTruthy();
      for (const c of t.swatch) expect(c).toMatch(/^#[0-9a-f]{6}$/);
    }
  });

  it.each(wechatThemes().map((t) => t.key))('%s lays out with inline styles only', (key) => {
    const html = wechatArticle(parseMarkdown(read('mixed-cjk.md') + '\n\n' + HOSTILE), key, '/docs')!;
    expect(html).not.toMatch(/<style|<link|\sclass=/i);
    expect(scriptSurface(html)).toEqual([]);
    expect(html).toMatch(/<h1 style="[^"]+"/);
    expect(html).toMatch(/<span style="color:#[0-9a-f]{6};">def<\/span>/);
  });

  it('reports an unknown theme', () => {
    expect(wechatArticle(parseMarkdown('x'), 'no-such-theme', '')).toBeNull();
  });
});
