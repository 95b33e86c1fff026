import { describe, expect, it } from 'vitest';
import { applyEdits, diffText, editsCheck } from './edits';

describe('the edits of a report', () => {
  it.each<[string, string, string]>([
    ['equal', 'abc', 'abc'],
    ['typed at the end', 'abc', 'abcd'],
    ['deleted at the start', 'abc', 'bc'],
    ['replaced inside', '中文字符', '中文本字符'],
    ['a pair changed in its low half', 'x😀y', 'x😁y'],
    ['a pair inserted next to a pair', '😀😀', '😀😀😀'],
    ['long common ends', 'a'.repeat(10000) + 'X' + 'b'.repeat(9000), 'a'.repeat(10000) + 'YZ' + 'b'.repeat(9000)],
    ['everything', 'abc', '字'],
  ])('%s: one replacement, whole characters', (_name, a, b) => {
    const edits = diffText(a, b);
    expect(applyEdits(a, edits)).toBe(b);
    if (a === b) expect(edits).toEqual([]);
    for (const e of edits) {
      // Neither end of a replacement falls inside a surrogate pair.
      expect(/^[\udc00-\udfff]/.test(a.slice(e.from)) && e.from > 0).toBe(false);
      expect(/^[\udc00-\udfff]/.test(a.slice(e.to)) && e.to > e.from).toBe(false);
    }
  });

  // The window's side computes the same values over UTF-8 (its tests hold these numbers).
  it.each<[string, string, Array<{ from: number; to: number; text: string }>, number]>([
    ['two edits, one astral', 'héllo 😀 world', [{ from: 0, to: 0, text: 'h' }, { from: 5, to: 6, text: '😀' }], 0xd552f675],
    ['context widened over a whole pair', 'x'.repeat(50) + '😀' + 'y'.repeat(31) + '中' + 'z'.repeat(50), [{ from: 83, to: 83, text: '中' }], 0xa15c3394],
    ['nothing', 'abc', [], 0x811c9dc5],
  ])('check their neighbourhood in the text after: %s', (_name, after, edits, check) => {
    expect(editsCheck(edits, after.length, (a, b) => after.slice(a, b))).toBe(check);
  });
  it('cover exactly the context either side', () => {
    const after = 'a'.repeat(40) + 'X' + 'b'.repeat(40);
    const at = (t: string) => editsCheck([{ from: 40, to: 40, text: 'X' }], t.length, (a, b) => t.slice(a, b));
    expect(at(after)).toBe(fnv('a'.repeat(32) + 'X' + 'b'.repeat(32)));
  });
});

function fnv(s: string): number {
  let h = 0x811c9dc5;
  for (let i = 0; i < s.length; i++) h = Math.imul(h ^ s.charCodeAt(i), 16777619) >>> 0;
  return h >>> 0;
}
