// What the spell checker may look at. WebKit checks every word against the
// dictionaries the window gave it (English, and the desktop's language where
// one is installed) and marks whatever none of them knows. There is no such
// dictionary for Chinese or Japanese, so every run of them would be marked;
// runs of letters in a script no dictionary covers go to the engine with
// spellcheck="false", which it honours per element. Code, math, links and the
// front matter are not prose: they are never checked either.

// The script each dictionary language is written in, where it is not Latin.
const SCRIPT_OF_LANGUAGE: Record<string, string> = {
  ru: 'Cyrillic', uk: 'Cyrillic', be: 'Cyrillic', bg: 'Cyrillic', sr: 'Cyrillic', mk: 'Cyrillic', kk: 'Cyrillic',
  mn: 'Cyrillic', el: 'Greek', he: 'Hebrew', yi: 'Hebrew', ar: 'Arabic', fa: 'Arabic', ur: 'Arabic', ko: 'Hangul',
  hy: 'Armenian', ka: 'Georgian', th: 'Thai', hi: 'Devanagari', mr: 'Devanagari', ne: 'Devanagari', bn: 'Bengali',
  gu: 'Gujarati', pa: 'Gurmukhi', ta: 'Tamil', te: 'Telugu', kn: 'Kannada', ml: 'Malayalam', si: 'Sinhala',
  am: 'Ethiopic', lo: 'Lao', km: 'Khmer', my: 'Myanmar', bo: 'Tibetan',
};
// Languages written in scripts without word lists to check against.
const NO_DICTIONARY = new Set(['zh', 'ja', 'yue', 'wuu']);

// The scripts the dictionaries cover: Latin (English is always asked for)
// and the script of each of the page's languages that has a dictionary.
export function checkedScripts(languages: readonly string[]): string[] {
  const scripts = new Set(['Latin']);
  for (const tag of languages) {
    const primary = tag.toLowerCase().split(/[-_]/)[0];
    if (NO_DICTIONARY.has(primary)) continue;
    // Serbian and a few more are written in Latin letters as well.
    if (/-latn\b/i.test(tag)) continue;
    const script = SCRIPT_OF_LANGUAGE[primary];
    if (script) scripts.add(script);
  }
  return [...scripts];
}

const patterns = new Map<string, RegExp>();

// A run that starts and ends with a letter of a script none of the
// dictionaries covers, and holds no letter of one they do: "第一 项目" in
// "第一 项目 helo", "中文和" and "混排" in "中文和English混排".
function runPattern(scripts: readonly string[]): RegExp {
  const key = scripts.join(',');
  let re = patterns.get(key);
  if (!re) {
    const covered = scripts.map((s) => `\\p{Script=${s}}`).join('');
    const foreign = `[^\\P{L}${covered}]`;
    re = new RegExp(`${foreign}(?:[^${covered}]*${foreign})?`, 'gu');
    patterns.set(key, re);
  }
  return re;
}

// The [start, end) ranges (UTF-16 offsets) of text that is not to be checked
// because no dictionary covers its script.
export function uncheckedRuns(text: string, scripts: readonly string[]): Array<[number, number]> {
  const out: Array<[number, number]> = [];
  // Plain ASCII text is all covered: the common case costs one test.
  if (!/[^\x00-\x7f]/.test(text)) return out;
  const re = runPattern(scripts);
  re.lastIndex = 0;
  for (const m of text.matchAll(re)) out.push([m.index!, m.index! + m[0].length]);
  return out;
}

// The scripts of this page's languages (the desktop's, as WebKit reports them).
export function pageScripts(): string[] {
  const langs = typeof navigator !== 'undefined' ? (navigator.languages?.length ? navigator.languages : [navigator.language]) : [];
  return checkedScripts(langs.filter((l): l is string => typeof l === 'string'));
}

// Markdown source lines: the ranges (offsets within the line) that are not
// prose: code spans, inline math, links and bare addresses.
const CODE_SPAN = /(?<!`)(`+)(?!`).+?(?<!`)\1(?!`)/g;
const INLINE_MATH = /(?<![\\$])\$(?!\s)[^$\n]*?[^\s\\$]\$(?!\d)|(?<![\\$])\$[^\s$\\]\$(?!\d)/g;
const LINK = /!?\[[^\]\n]*\]\([^)\n]*\)|!?\[[^\]\n]*\]\[[^\]\n]*\]|<(?:https?|mailto):[^>\s]+>|(?:https?|ftp):\/\/[^\s)>\]]*[^\s)>\].,;:!?'"]|www\.[^\s)>\]]*[^\s)>\].,;:!?'"]/g;

export function nonProseRanges(line: string): Array<[number, number]> {
  const out: Array<[number, number]> = [];
  // Code spans first, blanked, so that a "$" or "[" inside one starts nothing.
  const blanked = line.replace(CODE_SPAN, (m: string, _t: string, offset: number) => {
    out.push([offset, offset + m.length]);
    return ' '.repeat(m.length);
  });
  for (const re of [INLINE_MATH, LINK]) {
    for (const m of blanked.matchAll(re)) if (m[0].length) out.push([m.index!, m.index! + m[0].length]);
  }
  return out.sort((a, b) => a[0] - b[0] || a[1] - b[1]);
}
