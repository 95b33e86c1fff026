// @vitest-environment jsdom
// Documents written by someone else: no picture outside what the native side
// serves may reach an export, and nothing may load from the web unasked.
import { describe, expect, it } from 'vitest';
import { parseMarkdown } from '../markdown/parse';
import { exportHtml } from './html';
import { wechatArticle } from './wechat';
import { resolveImages } from './images';
import { collectImageSrcs } from './hast';
import { classifyImageSrc, sniffImage } from '../page/images';

const PNG = new Uint8Array(Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAIAAAABCAYAAAD0In+KAAAAEUlEQVR4nGP8z8DwnwEIGAEAHQMCAH+Vm0YAAAAASUVORK5CYII=', 'base64'));
const KEY = new TextEncoder().encode('-----BEGIN OPENSSH PRIVATE KEY-----\nsecret\n');

describe('where a document picture leads', () => {
  it.each([
    ['logo.png', '/repo/docs', { kind: 'local', url: 'kestro-image:///repo/docs/logo.png' }],
    ['../../home/u/.ssh/id_rsa', '/repo/docs', { kind: 'local', url: 'kestro-image:///home/u/.ssh/id_rsa' }],
    ['/home/u/x.jpg', '', { kind: 'local', url: 'kestro-image:///home/u/x.jpg' }],
    ['file:///home/u/x.jpg', '/d', { kind: 'local', url: 'kestro-image:///home/u/x.jpg' }],
    ['file://server/share/x.png', '/d', { kind: 'none' }],
    ['//evil.example/x.png', '/d', { kind: 'none' }],
    ['kestro-image:///etc/x.png', '/d', { kind: 'local', url: 'kestro-image:///etc/x.png' }],
    ['https://evil.example/t.png?who', '/d', { kind: 'remote', url: 'https://evil.example/t.png?who' }],
    ['data:image/png;base64,AAAA', '/d', { kind: 'data', url: 'data:image/png;base64,AAAA' }],
    ['data:text/html,<b>', '/d', { kind: 'none' }],
    ['javascript:alert(1)', '/d', { kind: 'none' }],
    ['rel.png', '', { kind: 'none' }],
    ['a b/图.png', '/笔记', { kind: 'local', url: 'kestro-image:///%E7%AC%94%E8%AE%B0/a%20b/%E5%9B%BE.png' }],
  ])('%s in %s', (src, dir, expected) => {
    expect(classifyImageSrc(src, dir)).toEqual(expected);
  });

  it.each([
    [[0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a], 'png'],
    [[0xff, 0xd8, 0xff, 0xe0], 'jpeg'],
    [[...new TextEncoder().encode('GIF89a')], 'gif'],
    [[...new TextEncoder().encode('RIFF\0\0\0\0WEBPVP8 ')], 'webp'],
    [[...new TextEncoder().encode('<?xml version="1.0"?><!-- x --><svg xmlns="http://www.w3.org/2000/svg"/>')], 'svg'],
    [[...new TextEncoder().encode('<html><svg/></html>')], null],
    [[...KEY], null],
    [[], null],
  ])('sniffs %j as %s', (bytes, kind) => {
    expect(sniffImage(new Uint8Array(bytes))).toBe(kind);
  });
});

// A README in a cloned repository: its own picture, a link to a private key
// named like a picture, pictures outside its folder and web pictures.
const README = [
  '![own](assets/own.png)', '', '![logo](logo.png)', '', '![abs](/home/u/x.jpg)', '', '![up](../../x.png)', '',
  '![web](https://tracker.example/pixel.png)', '',
  '<img src="assets/own.png" srcset="https://tracker.example/2x.png 2x">',
  '<picture><source srcset="https://tracker.example/p.png"><img src="logo.png" alt="raw"></picture>',
].join('\n');

// What the native side serves: only assets/own.png is inside and a picture.
async function served(url: string): Promise<Uint8Array | null> {
  if (url === 'kestro-image:///repo/docs/assets/own.png') return PNG;
  if (url === 'kestro-image:///repo/docs/logo.png') return KEY; // a link the scheme would refuse; even if read, no picture
  return null;
}

describe('exports of a hostile README', () => {
  it.each([false, true])('HTML with web pictures allowed: %s', async (remote) => {
    const md = parseMarkdown(README);
    const images = await resolveImages(collectImageSrcs(md), '/repo/docs', served, remote);
    const html = exportHtml(md, { docDir: '/repo/docs', title: 'R', katexCss: '', images, remoteImages: remote });
    const body = html.slice(html.indexOf('<body>'));
    expect(body).not.toContain('kestro-image:');
    expect(body).not.toContain('file:');
    expect(body).not.toContain('srcset');
    expect(body).not.toContain('2x.png');
    expect(body).not.toContain('p.png');
    expect(body).not.toContain(Buffer.from(KEY).toString('base64').slice(0, 20));
    expect((body.match(/src="data:image\/png;base64,/g) ?? []).length).toBe(2);
    expect(body).toContain('[logo]');
    expect(body).toContain('[abs]');
    expect(body).toContain('[up]');
    expect(body.includes('src="https://tracker.example/pixel.png"')).toBe(remote);
    expect(body.includes('[web]')).toBe(!remote);
    expect(html).toContain(`img-src data:${remote ? ' https: http:' : ''};`);
  });

  it('WeChat article', async () => {
    const md = parseMarkdown(README);
    const images = await resolveImages(collectImageSrcs(md, 'wechat'), '/repo/docs', served, false);
    const html = wechatArticle(md, 'default', '/repo/docs', images)!;
    expect(html).not.toMatch(/kestro-image:|file:|tracker\.example|srcset/);
    expect((html.match(/src="data:image\/png;base64,/g) ?? []).length).toBe(2);
  });

  it('keeps nothing local without a resolver', () => {
    const html = exportHtml(parseMarkdown(README), { docDir: '/repo/docs', title: 'R', katexCss: '' });
    expect(html.slice(html.indexOf('<body>'))).not.toMatch(/<img/);
  });
});
