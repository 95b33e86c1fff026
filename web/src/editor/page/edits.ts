// Edits of the Markdown text as the page reports them to the window: after a
// whole text, each report lists what changed since the one before. Offsets
// are UTF-16 code units of the text before the batch; a batch lists its
// edits in ascending order, none overlapping. A check over each edit's
// neighbourhood in the text after lets the window see that its copy went
// astray (it then asks for the whole text once).

export interface TextEdit { from: number; to: number; text: string }

// Units of context either side of an inserted text that the check covers.
export const CHECK_CONTEXT = 32;

const CHUNK = 4096;

// The one replacement that turns `a` into `b` (none when they are equal):
// the common start and end are skipped a chunk at a time, then a unit at a time.
export function diffText(a: string, b: string): TextEdit[] {
  if (a === b) return [];
  const max = Math.min(a.length, b.length);
  let head = 0;
  while (head + CHUNK <= max && a.slice(head, head + CHUNK) === b.slice(head, head + CHUNK)) head += CHUNK;
  while (head < max && a.charCodeAt(head) === b.charCodeAt(head)) head++;
  // Never split a surrogate pair: the window counts whole characters.
  if (head > 0 && head < max && isLow(a.charCodeAt(head))) head--;
  let tail = 0;
  const room = max - head;
  while (tail + CHUNK <= room && a.slice(a.length - tail - CHUNK, a.length - tail) === b.slice(b.length - tail - CHUNK, b.length - tail)) tail += CHUNK;
  while (tail < room && a.charCodeAt(a.length - 1 - tail) === b.charCodeAt(b.length - 1 - tail)) tail++;
  if (tail > 0 && isLow(a.charCodeAt(a.length - tail))) tail--;
  return [{ from: head, to: a.length - tail, text: b.slice(head, b.length - tail) }];
}

function isLow(c: number): boolean { return c >= 0xdc00 && c <= 0xdfff; }

// The check of a batch: FNV-1a (32 bits, one step per UTF-16 unit) over each
// edit's inserted text in the text after, with CHECK_CONTEXT units either
// side, widened to whole characters. `slice` reads the text after.
export function editsCheck(edits: readonly TextEdit[], length: number, slice: (from: number, to: number) => string): number {
  let h = 0x811c9dc5;
  let shift = 0;
  for (const e of edits) {
    const from = e.from + shift;
    const end = from + e.text.length;
    shift += e.text.length - (e.to - e.from);
    let start = Math.max(0, from - CHECK_CONTEXT);
    let stop = Math.min(length, end + CHECK_CONTEXT);
    if (start > 0 && isLow(slice(start, start + 1).charCodeAt(0))) start--;
    if (stop < length && isLow(slice(stop, stop + 1).charCodeAt(0))) stop++;
    const part = slice(start, stop);
    for (let i = 0; i < part.length; i++) h = Math.imul(h ^ part.charCodeAt(i), 16777619) >>> 0;
  }
  return h >>> 0;
}

// Applies a batch to a text (for tests and for checking a batch here).
export function applyEdits(text: string, edits: readonly TextEdit[]): string {
  let out = '';
  let at = 0;
  for (const e of edits) { out += text.slice(at, e.from) + e.text; at = e.to; }
  return out + text.slice(at);
}
