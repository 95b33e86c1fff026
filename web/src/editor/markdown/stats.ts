// Document statistics, counted over the Markdown text itself:
//  - chars: Unicode code points that are not whitespace;
//  - words: every CJK ideograph, kana or hangul syllable counts as one word,
//    and every other maximal run of letters, digits, marks, "_" and
//    word-internal apostrophes or hyphens counts as one word;
//  - lines: the number of lines; an empty text has 0 lines and a final line
//    break does not start a new line.
export interface DocStats { chars: number; words: number; lines: number }

// Counts for one piece of text; newlines lets pieces be summed cheaply.
export interface PieceStats { chars: number; words: number; newlines: number }

const CJK_CLASS = '[\\u1100-\\u11ff\\u2e80-\\u2fdf\\u3040-\\u30ff\\u3100-\\u312f\\u3130-\\u318f\\u3190-\\u31ff\\u3400-\\u4dbf\\u4e00-\\u9fff\\uac00-\\ud7af\\uf900-\\ufaff\\uff66-\\uff9f\\u{20000}-\\u{3134f}]';
const WORD_CHAR = `(?:(?!${CJK_CLASS})[\\p{L}\\p{N}\\p{M}_])`;
const CJK = new RegExp(CJK_CLASS, 'u');
const TOKEN = new RegExp(`${CJK_CLASS}|${WORD_CHAR}+(?:(?:['\\u2019\\-]|(?<=\\p{N})[.,](?=\\p{N}))${WORD_CHAR}+)*`, 'gu');
const NON_SPACE = /\S/gu;

function isSpaceCode(c: number): boolean {
  return c === 32 || (c >= 9 && c <= 13) || c === 0xa0 || c === 0x1680 || (c >= 0x2000 && c <= 0x200a)
    || c === 0x2028 || c === 0x2029 || c === 0x202f || c === 0x205f || c === 0x3000 || c === 0xfeff;
}

function isCjkCode(c: number): boolean {
  return (c >= 0x4e00 && c <= 0x9fff) || (c >= 0x3040 && c <= 0x30ff) || (c >= 0xac00 && c <= 0xd7af) || (c >= 0x3400 && c <= 0x4dbf)
    || (c >= 0x1100 && c <= 0x11ff) || (c >= 0x2e80 && c <= 0x2fdf) || (c >= 0x3100 && c <= 0x31ff) || (c >= 0xf900 && c <= 0xfaff)
    || (c >= 0xff66 && c <= 0xff9f) || (c >= 0x20000 && c <= 0x3134f);
}

const LETTER = /[\p{L}\p{N}\p{M}]/u;

function isWordCode(c: number): boolean {
  if (c < 128) return (c >= 97 && c <= 122) || (c >= 65 && c <= 90) || (c >= 48 && c <= 57) || c === 95;
  return !isCjkCode(c) && LETTER.test(String.fromCodePoint(c));
}

function isDigitCode(c: number): boolean {
  return (c >= 48 && c <= 57) || (c >= 128 && /\p{N}/u.test(String.fromCodePoint(c)));
}

function codeAt(text: string, i: number): number {
  const c = text.charCodeAt(i);
  if (c >= 0xd800 && c <= 0xdbff && i + 1 < text.length) {
    const d = text.charCodeAt(i + 1);
    if (d >= 0xdc00 && d <= 0xdfff) return ((c - 0xd800) << 10) + (d - 0xdc00) + 0x10000;
  }
  return c;
}

// One pass over the text; the same rules as TOKEN above, without regular
// expressions on the common path, so 20 MB of text is counted in well under a second.
export function pieceStats(text: string): PieceStats {
  let chars = 0, words = 0, newlines = 0;
  let inWord = false;
  let prev = -1;
  for (let i = 0; i < text.length;) {
    const c = codeAt(text, i);
    const len = c > 0xffff ? 2 : 1;
    if (isSpaceCode(c)) {
      if (c === 10) newlines++;
      inWord = false;
    } else {
      chars++;
      if (isCjkCode(c)) { words++; inWord = false; }
      else if (isWordCode(c)) { if (!inWord) { words++; inWord = true; } }
      else if (inWord && i + len < text.length) {
        const next = codeAt(text, i + len);
        const joins = (c === 39 || c === 0x2019 || c === 45) ? isWordCode(next)
          : (c === 46 || c === 44) ? isDigitCode(prev) && isDigitCode(next) : false;
        if (!joins) inWord = false;
      } else inWord = false;
    }
    prev = c;
    i += len;
  }
  return { chars, words, newlines };
}

// The rules above as regular expressions, kept to check the fast counter against.
export function pieceStatsByPattern(text: string): PieceStats {
  let chars = 0;
  for (const _ of text.matchAll(NON_SPACE)) chars++;
  let words = 0;
  for (const _ of text.matchAll(TOKEN)) words++;
  let newlines = 0;
  for (let i = text.indexOf('\n'); i >= 0; i = text.indexOf('\n', i + 1)) newlines++;
  return { chars, words, newlines };
}

export function isCjk(ch: string): boolean { return CJK.test(ch); }

export function addPiece(a: PieceStats, b: PieceStats): PieceStats {
  return { chars: a.chars + b.chars, words: a.words + b.words, newlines: a.newlines + b.newlines };
}

export function finishStats(p: PieceStats, text: { length: number; endsWithNewline: boolean }): DocStats {
  if (text.length === 0) return { chars: 0, words: 0, lines: 0 };
  return { chars: p.chars, words: p.words, lines: p.newlines + (text.endsWithNewline ? 0 : 1) };
}

export function textStats(text: string): DocStats {
  return finishStats(pieceStats(text), { length: text.length, endsWithNewline: text.endsWith('\n') });
}
