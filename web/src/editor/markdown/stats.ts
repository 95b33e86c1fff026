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

export function pieceStats(text: string): PieceStats {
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
