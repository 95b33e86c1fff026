import { describe, expect, it } from 'vitest';
import { checkedScripts, nonProseRanges, uncheckedRuns } from './spellScope';

const cut = (text: string, ranges: Array<[number, number]>) => ranges.map(([a, z]) => text.slice(a, z));

describe('spell scope', () => {
  it.each([
    [['zh-CN'], ['Latin']],
    [['zh-CN', 'en-US'], ['Latin']],
    [['ja'], ['Latin']],
    [['ru-RU', 'en'], ['Latin', 'Cyrillic']],
    [['sr-Latn-RS'], ['Latin']],
    [['ko_KR'], ['Latin', 'Hangul']],
    [[], ['Latin']],
  ])('languages %j are checked in %j', (languages, scripts) => {
    expect(checkedScripts(languages)).toEqual(scripts);
  });

  const latin = ['Latin'];
  it.each([
    ['第一', latin, ['第一']],
    // A list item, a sentence, mixed Chinese and English: only the English is left to the checker.
    ['第一 项目 helo wrold', latin, ['第一 项目']],
    ['中文和English混排，再说teh。', latin, ['中文和', '混排，再说']],
    ['第1章', latin, ['第1章']],
    ['カタカナとひらがな、漢字', latin, ['カタカナとひらがな、漢字']],
    ['한국어 text', latin, ['한국어']],
    ['한국어 text', ['Latin', 'Hangul'], []],
    ['Привет, мир! hello', latin, ['Привет, мир']],
    ['Привет, мир! hello', ['Latin', 'Cyrillic'], []],
    ['plain ascii words', latin, []],
    ['café naïve façade e\u0301', latin, []],
    ['', latin, []],
  ])('in %j the unchecked runs are %j', (text, scripts, runs) => {
    expect(cut(text, uncheckedRuns(text, scripts))).toEqual(runs);
  });

  it('finds code, math and links in a source line', () => {
    const line = 'see `co$de` and $x^2$ at [a link](http://x.y/z) or https://a.b/c, not $5 or $6';
    expect(cut(line, nonProseRanges(line))).toEqual(['`co$de`', '$x^2$', '[a link](http://x.y/z)', 'https://a.b/c']);
  });
});
