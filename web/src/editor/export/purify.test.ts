// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { exportPurify } from './purify';

describe('the exported body', () => {
  it.each([
    // Local images resolved to file: addresses keep them.
    ['<img src="file:///home/u/docs/pic.png" alt="p">', '<img src="file:///home/u/docs/pic.png" alt="p">'],
    ['<img src="data:image/png;base64,AAAA">', '<img src="data:image/png;base64,AAAA">'],
    ['<a href="https://example.com">w</a>', '<a href="https://example.com">w</a>'],
    ['<a href="javascript:alert(1)">j</a>', '<a>j</a>'],
    ['<script>alert(1)</script><p>ok</p>', '<p>ok</p>'],
    ['<img src="x" onerror="alert(1)">', '<img src="x">'],
    ['<style>p{}</style><iframe src="https://x.example"></iframe>t', 't'],
  ])('%s', (input, expected) => {
    expect(exportPurify(input)).toBe(expected);
  });
});
