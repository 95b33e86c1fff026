// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { sanitizeHtml } from './nodeViews';

describe('raw HTML shown in the rich view', () => {
  it.each([
    ['<script>alert(1)</script><p>ok</p>', '<p>ok</p>'],
    ['<img src="x" onerror="alert(1)">', '<img src="x">'],
    ['<a href="javascript:alert(1)">j</a>', '<a>j</a>'],
    ['<iframe src="https://evil.example"></iframe>x', 'x'],
    ['<div style="position:fixed" onclick="x()">s</div>', '<div>s</div>'],
    ['<svg><script>alert(1)</script><circle r="1"/></svg>', '<svg><circle r="1"></circle></svg>'],
    ['<form><input autofocus onfocus="x()"></form>', ''],
    ['<meta http-equiv="refresh" content="0"><base href="x"><link rel="stylesheet" href="x">t', 't'],
    ['<details open><summary>s</summary>d</details>', '<details open=""><summary>s</summary>d</details>'],
  ])('%s', (input, expected) => {
    expect(sanitizeHtml(input)).toBe(expected);
  });
});
