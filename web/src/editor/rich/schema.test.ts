import { describe, expect, it } from 'vitest';
import { GapCursor } from 'prosemirror-gapcursor';
import type { ResolvedPos } from 'prosemirror-model';
import { schema } from './schema';

// Public on the class, left out of its typings.
const Gap = GapCursor as unknown as {
  valid(p: ResolvedPos): boolean;
  findGapCursorFrom(p: ResolvedPos, dir: number, mustMove: boolean): ResolvedPos | null;
};
const valid = (pos: ResolvedPos) => Gap.valid(pos);

describe('gap cursor', () => {
  const s = schema.nodes;
  const cell = (t: string) => s.table_cell.create(null, schema.text(t));
  const doc = s.doc.create(null, [
    s.list.create(null, s.list_item.create(null, s.paragraph.create(null, schema.text('LI')))),
    s.table.create(null, [s.table_row.create(null, [cell('a'), cell('b')]), s.table_row.create(null, [cell('c'), cell('d')])]),
  ]);
  const tableAt = doc.firstChild!.nodeSize;

  it('stands after a table, never between its cells', () => {
    const found = (pos: number, dir: number) => Gap.findGapCursorFrom(doc.resolve(pos), dir, true)?.pos ?? null;
    // Moving right from the end of the text just before the table: no gap
    // (the caret goes on into the first cell).
    const endOfText = tableAt - 3; // list, item and paragraph close there
    expect(found(endOfText, 1)).toBeNull();
    // Inside the first row, before its first cell and between cells.
    expect(valid(doc.resolve(tableAt + 2))).toBe(false);
    expect(valid(doc.resolve(tableAt + 2 + doc.child(1).firstChild!.firstChild!.nodeSize))).toBe(false);
    expect(valid(doc.resolve(doc.content.size))).toBe(true);
  });
});
