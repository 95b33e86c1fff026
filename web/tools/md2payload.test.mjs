import { describe, expect, it } from 'vitest';
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, writeFileSync, mkdirSync, symlinkSync } from 'node:fs';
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

  it('embeds no file from outside the document folder, and nothing that is not a picture', () => {
    // A cloned repository: docs/logo.png links to a private key, other pictures lie outside.
    const repo = mkdtempSync(join(tmpdir(), 'md2payload-hostile-'));
    mkdirSync(join(repo, 'docs'));
    mkdirSync(join(repo, 'private'));
    writeFileSync(join(repo, 'private', 'id_rsa'), '-----BEGIN OPENSSH PRIVATE KEY-----\nsecret\n');
    writeFileSync(join(repo, 'private', 'photo.png'), PNG);
    symlinkSync('../private/id_rsa', join(repo, 'docs', 'logo.png'));
    symlinkSync('../private/photo.png', join(repo, 'docs', 'photo.png'));
    writeFileSync(join(repo, 'docs', 'fake.png'), 'not a picture');
    writeFileSync(join(repo, 'docs', 'own.png'), PNG);
    const readme = join(repo, 'docs', 'README.md');
    writeFileSync(readme, `![own](own.png)\n\n![logo](logo.png)\n\n![photo](photo.png)\n\n![up](../private/photo.png)\n\n![abs](${join(repo, 'private', 'photo.png')})\n\n![fake](fake.png)\n`);
    const docx = JSON.parse(execFileSync('node', [tool, readme, '--docx'], { encoding: 'utf8' }));
    const srcs = docx.blocks.filter((b) => b.type === 'image').map((b) => b.src.startsWith('data:'));
    expect(srcs).toEqual([true, false, false, false, false, false]);
    const html = JSON.parse(execFileSync('node', [tool, readme, '--html'], { encoding: 'utf8' })).html;
    expect(html.match(/<img /g)?.length).toBe(1);
    expect(html).not.toContain('file:');
    expect(html).not.toContain(Buffer.from('-----BEGIN OPENSSH').toString('base64').slice(0, 16));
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
