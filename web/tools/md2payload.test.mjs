import { describe, expect, it } from 'vitest';
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, writeFileSync, mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';

const tool = join(dirname(fileURLToPath(import.meta.url)), 'md2payload.mjs');
// A 2 × 1 PNG.
const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAIAAAABCAYAAAD0In+KAAAAEUlEQVR4nGP8z8DwnwEIGAEAHQMCAH+Vm0YAAAAASUVORK5CYII=', 'base64');

describe('md2payload', () => {
  const dir = mkdtempSync(join(tmpdir(), 'md2payload-test-'));
  mkdirSync(join(dir, 'img'));
  writeFileSync(join(dir, 'img', 'dot.png'), PNG);
  const file = join(dir, 'doc.md');
  writeFileSync(file, '# 标题\n\n正文 **粗体**\n\n![点](img/dot.png)\n\n![缺](img/missing.png)\n\n## 第二章\n\n$a^2$\n');

  it('prints the Word payload with local images embedded', () => {
    const out = JSON.parse(execFileSync('node', [tool, file, '--docx'], { encoding: 'utf8' }));
    const images = out.blocks.filter((b) => b.type === 'image');
    expect(images[0].src).toBe(`data:image/png;base64,${PNG.toString('base64')}`);
    expect(images[1].src).toBe('img/missing.png');
    expect(out.blocks[0]).toEqual({ type: 'heading', level: 1, runs: [{ text: '标题' }] });
  }, 60000);

  it('prints EPUB chapters and a standalone HTML document', () => {
    const epub = JSON.parse(execFileSync('node', [tool, file, '--epub', '--doc-dir', dir], { encoding: 'utf8' }));
    expect(epub.chapters.map((c) => c.title)).toEqual(['标题', '第二章']);
    expect(epub.toc.map((t) => t.src)).toEqual(['chapter-1.xhtml', 'chapter-2.xhtml']);
    const html = JSON.parse(execFileSync('node', [tool, file, '--html'], { encoding: 'utf8' })).html;
    expect(html).toMatch(/^<!DOCTYPE html>/);
    expect(html).toContain('data:font/woff2;base64,');
  }, 60000);

  it('rejects bad arguments with the usage line', () => {
    for (const args of [[], [file], [file, '--docx', '--epub'], [file, '--pdf'], [file, '--docx', '--doc-dir']]) {
      const r = spawnSync('node', [tool, ...args], { encoding: 'utf8' });
      expect(r.status).toBe(2);
      expect(r.stderr).toContain('usage: md2payload');
    }
    const missing = spawnSync('node', [tool, join(dir, 'nope.md'), '--docx'], { encoding: 'utf8' });
    expect(missing.status).toBe(1);
  }, 60000);
});
