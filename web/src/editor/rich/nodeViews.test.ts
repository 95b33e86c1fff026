// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { schema } from './schema';
import { nodeViews } from './nodeViews';

// Formulas are typeset once they come near the screen; an edit in between
// typesets at once, and the late typesetting of the older text is dropped.
describe('formulas typeset near the screen', () => {
  it('waits for the screen, and never shows an older formula', () => {
    const seen: Array<(entries: Array<{ isIntersecting: boolean; target: Element }>) => void> = [];
    const targets: Element[] = [];
    (globalThis as unknown as { IntersectionObserver: unknown }).IntersectionObserver = class {
      constructor(cb: (typeof seen)[number]) { seen.push(cb); }
      observe(el: Element) { targets.push(el); }
      unobserve() {}
    };
    try {
      const block = (tex: string) => schema.nodes.math_block.create(null, schema.text(tex));
      const view = nodeViews.math_block(block('a^2')) as unknown as { dom: HTMLElement; update(n: unknown): boolean };
      const preview = view.dom.querySelector('.block-preview')!;
      expect(preview.querySelector('.katex')).toBeNull();
      view.update(block('b^3'));  // edited before it came near the screen
      expect(preview.textContent).toContain('b');
      seen.at(-1)!(targets.map((target) => ({ isIntersecting: true, target })));
      expect(preview.querySelector('.katex')).not.toBeNull();
      expect(preview.textContent).toContain('b');
      expect(preview.textContent).not.toContain('a');
    } finally {
      delete (globalThis as unknown as { IntersectionObserver?: unknown }).IntersectionObserver;
    }
  });
});
