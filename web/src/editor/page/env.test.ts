import { describe, expect, it } from 'vitest';
import { resolveImageSrc } from './env';

describe('resolveImageSrc', () => {
  it.each([
    ['assets/a b.png', '/home/u/notes', 'file:///home/u/notes/assets/a%20b.png'],
    ['pic.png', '/home/u/笔记', 'file:///home/u/%E7%AC%94%E8%AE%B0/pic.png'],
    // A folder name in a legacy encoding arrives already escaped as a file address.
    ['pic.png', 'file:///home/u/%B1%CA%BC%C7', 'file:///home/u/%B1%CA%BC%C7/pic.png'],
    ['https://example.com/x.png', '/home/u', 'https://example.com/x.png'],
    ['/abs/x.png', '', 'file:///abs/x.png'],
    ['rel.png', '', 'rel.png'],
  ])('%s in %s', (src, dir, expected) => {
    expect(resolveImageSrc(src, dir)).toBe(expected);
  });
});
