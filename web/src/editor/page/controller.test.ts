// @vitest-environment jsdom
import { describe, expect, it, vi } from 'vitest';
import { Selection, TextSelection } from 'prosemirror-state';
import type { Message } from '../../bridge';
import type { RichSurface } from '../rich/surface';
import type { SourceSurface } from '../source/surface';

// A switch to make the source view fail to build, as the rich view fails on
// some texts.
const failing = vi.hoisted(() => ({ source: false }));
vi.mock('../source/surface', async (importOriginal) => {
  const real = await importOriginal<typeof import('../source/surface')>();
  class SourceSurface extends real.SourceSurface {
    constructor(...args: ConstructorParameters<typeof real.SourceSurface>) {
      if (failing.source) throw new Error('cannot build');
      super(...args);
    }
  }
  return { ...real, SourceSurface };
});

const { Controller } = await import('./controller');
const { applyEdits, editsCheck } = await import('./edits');

// The layout calls jsdom lacks.
Range.prototype.getClientRects = () => [] as unknown as DOMRectList;
Range.prototype.getBoundingClientRect = () => new DOMRect();

const posted: Message[] = [];
(window as unknown as { webkit: unknown }).webkit = { messageHandlers: { bridge: { postMessage: (m: Message) => posted.push(JSON.parse(JSON.stringify(m))) } } };

type Page = InstanceType<typeof Controller>;

function page(): Page {
  document.body.textContent = '';
  posted.length = 0;
  failing.source = false;
  const root = document.createElement('div');
  document.body.append(root);
  return new Controller(root, { katexCss: () => '' });
}

const surfaceOf = (c: Page) => (c as unknown as { surface: RichSurface | SourceSurface | null }).surface;
const settle = () => new Promise((r) => setTimeout(r, 40));
// The reports as the window takes them: a whole text, or the edits since the
// last report applied to what it holds (each batch on the right base, of the
// announced length and passing its check), so `text` is what the window holds.
function reports(): Message[] {
  let text = '';
  let seq = -1;
  const out: Message[] = [];
  for (const m of posted) {
    if (m.type === 'contentChanged') text = m.text as string;
    else if (m.type === 'contentResponse' && typeof m.text === 'string') { text = m.text; seq = m.seq as number; continue; }
    else if (m.type === 'contentEdited') {
      expect(m.base).toBe(seq);
      const edits = m.edits as Parameters<typeof applyEdits>[1];
      text = applyEdits(text, edits);
      expect(text.length).toBe(m.length);
      expect(editsCheck(edits, text.length, (a, b) => text.slice(a, b))).toBe(m.check);
    } else continue;
    seq = m.seq as number;
    out.push({ ...m, text });
  }
  return out;
}
const lastReport = () => reports().at(-1)!;

// Types at the end of the document the way the editor applies a keystroke.
function type(c: Page, text: string) {
  const s = surfaceOf(c)!;
  if (s.kind === 'rich') {
    const v = (s as RichSurface).view;
    v.dispatch(v.state.tr.insertText(text, v.state.doc.content.size - 1));
  } else {
    const v = (s as SourceSurface).view;
    v.dispatch({ changes: { from: v.state.doc.length, insert: text } });
  }
}

async function getText(c: Page, extra: Record<string, unknown> = {}): Promise<Message> {
  c.receive({ type: 'getText', token: 't', ...extra });
  await settle();
  return posted.filter((m) => m.type === 'contentResponse').at(-1)!;
}

function load(c: Page, generation: number, content: string, extra: Record<string, unknown> = {}) {
  c.receive({ type: 'loadDocument', generation, content, docDir: '/docs', ...extra });
}

describe('report numbers', () => {
  it('count every report the page posts, across documents', async () => {
    const c = page();
    load(c, 1, 'a');
    type(c, 'b');
    await settle();
    load(c, 2, 'x', { literal: true, lang: 'text' });
    type(c, 'y');
    await settle();
    expect(reports().map((m) => [m.seq, m.generation, m.text])).toEqual([[1, 1, 'a'], [2, 1, 'ab'], [3, 2, 'x'], [4, 2, 'xy']]);
  });

  // After "a" loaded (report 1) and "b" typed (report 2 posted): does a
  // declinable load of "new" with this lastSeq go through?
  it.each<[string, number | undefined, boolean]>([
    ['no lastSeq', undefined, true],
    ['the window took the last report', 2, true],
    ['the last report is still on its way', 1, false],
    ['a report from before the window knew', 0, false],
  ])('%s', async (_name, lastSeq, loads) => {
    const c = page();
    load(c, 1, 'a');
    type(c, 'b');
    await settle();
    posted.length = 0;
    load(c, 2, 'new', { unlessEdited: true, ...(lastSeq === undefined ? {} : { lastSeq }) });
    await settle();
    if (loads) {
      expect(posted.map((m) => [m.type, m.generation, m.text])).toEqual([['contentChanged', 2, 'new']]);
    } else {
      // Declined first, then the page's own text again under its generation.
      expect(posted.map((m) => [m.type, m.generation, m.text])).toEqual([['loadDeclined', 2, undefined], ['contentChanged', 1, 'ab']]);
      expect(posted[1].seq).toBe(3);
    }
  });

  it('a declinable load is declined for a change not reported yet, and taken on a fresh page', async () => {
    const c = page();
    load(c, 1, 'a');
    await settle();
    type(c, 'b');
    load(c, 2, 'new', { unlessEdited: true, lastSeq: 1 });
    await settle();
    expect(posted.find((m) => m.type === 'loadDeclined')).toBeTruthy();
    expect(lastReport()).toMatchObject({ generation: 1, text: 'ab' });
    // A reloaded page has posted nothing; a stale number does not keep its empty start page.
    const fresh = page();
    load(fresh, 5, 'doc', { unlessEdited: true, lastSeq: 40 });
    await settle();
    expect(posted.map((m) => m.type)).toEqual(['contentChanged']);
    expect(lastReport()).toMatchObject({ seq: 1, generation: 5, text: 'doc' });
  });

  it('getText says "unchanged" only when the window took the last report', async () => {
    const c = page();
    load(c, 1, 'a');
    type(c, 'b');
    await settle();
    expect(await getText(c, { unlessReported: true })).toMatchObject({ unchanged: true, generation: 1 });
    expect(await getText(c, { unlessReported: true, lastSeq: 2 })).toMatchObject({ unchanged: true });
    expect(await getText(c, { unlessReported: true, lastSeq: 1 })).toMatchObject({ text: 'ab', generation: 1 });
  });

  it('getText asked mid-typing sends the edits first and answers "unchanged", not the whole text', async () => {
    const c = page();
    load(c, 1, 'a');
    await settle();
    type(c, 'b');  // not reported yet
    const answer = await getText(c, { unlessReported: true, lastSeq: lastReport().seq });
    expect(answer).toMatchObject({ unchanged: true, generation: 1 });
    expect(answer).not.toHaveProperty('text');
    const i = posted.findIndex((m) => m.type === 'contentResponse');
    expect(posted[i - 1]).toMatchObject({ type: 'contentEdited', generation: 1 });
    expect(lastReport().text).toBe('ab');
  });
});

describe('an input method composing', () => {
  it('holds the answer to getText until the text is committed', async () => {
    const c = page();
    load(c, 1, 'a');
    await settle();
    const view = (surfaceOf(c) as RichSurface).view;
    let composing = true;
    Object.defineProperty(view, 'composing', { get: () => composing, configurable: true });
    type(c, '你好');
    c.receive({ type: 'getText', token: 'held' });
    await settle();
    await settle();
    expect(posted.filter((m) => m.type === 'contentResponse')).toEqual([]);
    composing = false;
    await settle();
    expect(posted.filter((m) => m.type === 'contentResponse')).toEqual([
      expect.objectContaining({ token: 'held', text: 'a你好', generation: 1 }),
    ]);
  });
});

describe('keystrokes right before a switch', () => {
  it('typing the browser applied just before another document loads is reported for its own document', async () => {
    const c = page();
    load(c, 1, 'edit0');
    await settle();
    const p = (surfaceOf(c) as RichSurface).view.dom.querySelector('p')!;
    (p.firstChild as Text).data = 'edit0 ';
    load(c, 2, 'other');
    await settle();
    expect(reports().slice(1).map((m) => [m.generation, m.text])).toEqual([[1, 'edit0 '], [2, 'other']]);
  });

  it('getText holds typing the browser applied but the editor has not read yet', async () => {
    const c = page();
    load(c, 1, 'edit0');
    await settle();
    const view = (surfaceOf(c) as RichSurface).view;
    // The editor reads this change only at its next flush (as it does for
    // some input on WebKit).
    const observer = (view as unknown as { domObserver: { flushingSoon: number } }).domObserver;
    observer.flushingSoon = window.setTimeout(() => { observer.flushingSoon = -1; }, 1000);
    (view.dom.querySelector('p')!.firstChild as Text).data = 'edit0 ';
    await Promise.resolve();
    expect(await getText(c, { unlessReported: true, lastSeq: 1 })).toMatchObject({ unchanged: true });
    expect(lastReport().text).toBe('edit0 ');
  });
});

// 3000 nested quotes exhaust the stack of the Markdown loader.
const DEEP = '> '.repeat(3000) + 'deep\n';

describe('a document the rich view cannot take', () => {
  it('is shown in the source view and reported under its own generation', async () => {
    const c = page();
    load(c, 1, 'first');
    type(c, ' doc');
    await settle();
    load(c, 2, DEEP);
    await settle();
    expect(lastReport()).toMatchObject({ generation: 2, text: DEEP, sourceMode: true });
    expect(await getText(c)).toMatchObject({ text: DEEP, generation: 2 });
    // Asking for the rich view keeps it where it is, text and all.
    c.receive({ type: 'toggleSourceMode', on: false });
    await settle();
    expect(lastReport()).toMatchObject({ generation: 2, text: DEEP, sourceMode: true });
  });

  it('in a later piece of a long document moves the whole text to the source view', async () => {
    const c = page();
    const long = Array.from({ length: 8 }, (_, i) => `# Part ${i}\n\n${'word '.repeat(800)}\n`).join('\n') + '\n# Deep\n\n' + DEEP;
    load(c, 1, long);
    expect(surfaceOf(c)!.kind).toBe('rich');
    await vi.waitFor(() => expect(surfaceOf(c)!.kind).toBe('source'), { timeout: 20000, interval: 50 });
    expect(lastReport()).toMatchObject({ generation: 1, text: long, sourceMode: true });
  });

  it('when no view can take it: nothing reported, and getText fails instead of answering empty', async () => {
    const c = page();
    load(c, 1, 'first');
    await settle();
    failing.source = true;
    load(c, 2, DEEP);
    await settle();
    expect(reports().map((m) => m.generation)).toEqual([1]);
    const answer = await getText(c, { unlessReported: true });
    expect(answer.error).toBeTruthy();
    expect(answer).not.toHaveProperty('text');
    expect(answer).not.toHaveProperty('unchanged');
  });

  it('a page that was never given a document neither reports nor answers getText with an empty text', async () => {
    const c = page();
    // As after a reload of the page, before the window loads the document again.
    c.receive({ type: 'toggleSourceMode', on: true });
    type(c, 'x');
    await settle();
    expect(reports()).toEqual([]);
    const answer = await getText(c);
    expect(answer.error).toBeTruthy();
    expect(answer).not.toHaveProperty('text');
    // Nor does a load that brings no text.
    load(c, 1, 'text');
    c.receive({ type: 'loadDocument', generation: 2 });
    await settle();
    expect(reports().map((m) => m.generation)).toEqual([1]);
    expect((await getText(c)).error).toBeTruthy();
  });
});

describe('a long document still loading', () => {
  it('waits while keys arrive, then reads the rest, and keeps what was typed', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'performance', 'Date'] });
    try {
      const c = page();
      // No headings: it is cut between paragraphs.
      const long = Array.from({ length: 40 }, (_, i) => `Paragraph ${i} ${'word '.repeat(100)}\n`).join('\n');
      load(c, 1, long);
      const s = surfaceOf(c) as RichSurface;
      const blocks = () => s.view.state.doc.childCount;
      const first = blocks();
      expect(s.loading).toBe(true);
      for (let i = 0; i < 10; i++) {
        s.view.dom.dispatchEvent(new KeyboardEvent('keydown', { key: 'a', bubbles: true }));
        vi.advanceTimersByTime(500);
      }
      expect(blocks()).toBe(first);
      type(c, '!');
      vi.advanceTimersByTime(3000);
      expect(s.loading).toBe(false);
      expect(blocks()).toBe(40);
      const text = lastReport().text as string;
      expect(text.replace('!', '')).toBe(long);
      expect(text.indexOf('!')).toBeLessThan(long.length / 2);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('what needs a long document further than it is read', () => {
  // 40 paragraphs without headings, read in pieces; "needle" in the first and the last.
  const long = Array.from({ length: 40 }, (_, i) => `Paragraph ${i} ${i % 39 ? '' : 'needle '}${'word '.repeat(100)}\n`).join('\n');
  function opened() {
    const c = page();
    load(c, 1, long);
    const s = surfaceOf(c) as RichSurface;
    expect(s.loading).toBe(true);
    expect(s.view.state.doc.textContent).not.toContain('Paragraph 39');
    return { c, s, view: s.view };
  }
  const selectedEnd = (s: RichSurface) => s.view.state.doc.textBetween(Math.max(0, s.view.state.selection.to - 40), s.view.state.selection.to);

  it.each([
    ['select all takes the whole document', ({ view }: ReturnType<typeof opened>) => {
      view.dispatch(view.state.tr.setSelection(TextSelection.between(Selection.atStart(view.state.doc).$from, Selection.atEnd(view.state.doc).$to)));
    }, (s: RichSurface) => {
      expect(s.selectedText()).toContain('Paragraph 0 needle');
      expect(selectedEnd(s)).toMatch(/word $/);
      expect(s.view.state.selection.to).toBeGreaterThanOrEqual(Selection.atEnd(s.view.state.doc).to);
    }],
    ['Ctrl+End goes to the end of the document', ({ view }: ReturnType<typeof opened>) => {
      view.dom.dispatchEvent(new KeyboardEvent('keydown', { key: 'End', ctrlKey: true, bubbles: true, cancelable: true }));
    }, (s: RichSurface) => {
      expect(s.view.state.selection.empty).toBe(true);
      expect(s.view.state.selection.head).toBe(Selection.atEnd(s.view.state.doc).to);
    }],
    ['a match of the workspace search in the unread part is selected', ({ c }: ReturnType<typeof opened>) => {
      c.receive({ type: 'revealMatch', query: 'needle', line: 79, column: 13, length: 6 });
    }, (s: RichSurface) => {
      expect(s.selectedText()).toBe('needle');
      expect(s.view.state.doc.textBetween(0, s.view.state.selection.from)).toMatch(/Paragraph 39 $/);
    }],
  ] as const)('%s', (_name, act, check) => {
    const o = opened();
    act(o);
    expect(o.s.loading).toBe(false);
    expect(o.s.view.state.doc.childCount).toBe(40);
    check(o.s);
  });

  it('a link to a heading further on reads the rest and goes there', () => {
    const c = page();
    load(c, 1, `${long}\n## Last part\n\nThe end.\n`);
    const s = surfaceOf(c) as RichSurface;
    expect(s.loading).toBe(true);
    s.scrollToAnchor('last-part');
    expect(s.loading).toBe(false);
    expect(s.view.state.selection.$from.parent.textContent).toBe('Last part');
  });

  it('a drag or Shift+Down to the end of what is read reads the rest and keeps the selection', () => {
    const { s, view } = opened();
    const at = 5;
    view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, at, Selection.atEnd(view.state.doc).to)));
    const to = view.state.selection.to;
    expect(s.loading).toBe(false);
    expect([view.state.selection.from, view.state.selection.to]).toEqual([at, to]);
  });

  it('replace all replaces in the unread part too; an open search counts the whole document once it is read', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'performance', 'Date'] });
    try {
      const { c, s } = opened();
      c.receive({ type: 'find', action: 'find' });
      const bar = document.querySelector('.find-bar')!;
      const query = bar.querySelector<HTMLInputElement>('.find-query')!;
      query.value = 'needle';
      query.dispatchEvent(new Event('input'));
      expect(bar.querySelector('.find-count')!.textContent).toBe('1 处');
      vi.advanceTimersByTime(5000);
      expect(s.loading).toBe(false);
      expect(bar.querySelector('.find-count')!.textContent).toBe('2 处');

      const o = opened();
      o.s.searcher.setQuery('needle', { caseSensitive: false, wholeWord: false, regexp: false });
      expect(o.s.searcher.replaceAll('pin')).toBe(2);
      expect(o.s.getText()).toBe(long.replaceAll('needle', 'pin'));
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('pasted pictures', () => {
  it('carry the generation of the document they were pasted into', async () => {
    const c = page();
    load(c, 1, 'a');
    const hooks = (surfaceOf(c) as unknown as { hooks: { onImageFiles(f: File[]): void } }).hooks;
    hooks.onImageFiles([new File([new Uint8Array([137, 80, 78, 71])], 'shot.png', { type: 'image/png' })]);
    // Another document is shown while the picture is encoded.
    load(c, 2, 'b');
    await settle();
    const pasted = posted.find((m) => m.type === 'imagePasted')!;
    expect(pasted).toMatchObject({ generation: 1, items: [{ data: 'iVBORw==', ext: 'png', name: 'shot.png' }] });
  });
});

describe('a result of the workspace search', () => {
  const selected = (c: Page) => surfaceOf(c)!.selectedText();
  const doc = '# Title\n\n**foo** then foo\n\n- foo\n- `foo` and foo\n';
  // [line, column, which foo of the whole document it is]: the selection lands on that very occurrence.
  const cases: Array<[string, number, number, number]> = [
    ['line 3, the bold one', 3, 2, 0], ['line 3, the plain one', 3, 13, 1], ['line 6, after inline code', 6, 12, 4],
  ];
  for (const mode of ['rich', 'source'] as const) {
    it.each(cases)(`selects the match in ${mode} mode: %s`, async (_name, line, column, occurrence) => {
      const c = page();
      load(c, 1, doc);
      if (mode === 'source') c.receive({ type: 'toggleSourceMode', on: true });
      c.receive({ type: 'revealMatch', query: 'foo', line, column, length: 3 });
      expect(selected(c)).toBe('foo');
      const s = surfaceOf(c)!;
      const before = mode === 'rich'
        ? (s as RichSurface).view.state.doc.textBetween(0, (s as RichSurface).view.state.selection.from, '\n')
        : s.getText().slice(0, (s as SourceSurface).view.state.selection.main.from);
      expect((before.match(/foo/g) ?? []).length).toBe(occurrence);
    });
  }

  it('replaceText is one undoable edit, reported, and keeps every untouched block byte for byte', async () => {
    for (const mode of ['rich', 'source'] as const) {
      const c = page();
      const before = '#  Odd   heading\n\n*  star list\n\nfoo bar\n\n| a |b|\n|--|--|\n| 1 |2|\n';
      load(c, 1, before);
      if (mode === 'source') c.receive({ type: 'toggleSourceMode', on: true });
      await settle();
      const after = before.replace('foo bar', 'baz bar');
      c.receive({ type: 'replaceText', text: after });
      await settle();
      expect(lastReport().text).toBe(after);
      surfaceOf(c)!.undo();
      await settle();
      expect(lastReport().text).toBe(before);
    }
  });
});

describe('the caret across documents', () => {
  it('is put in the first document, stays in the editor when the next loads, and is not put there otherwise', async () => {
    const c = page();
    load(c, 1, '# 一\n');
    await settle();
    const host = document.querySelector('.editor-host')!;
    expect(host.contains(document.activeElement)).toBe(true);
    load(c, 2, '# 二\n');
    await settle();
    expect(host.contains(document.activeElement)).toBe(true);

    // The keys were elsewhere (the sidebar): the next load leaves them there.
    (document.activeElement as HTMLElement).blur();
    load(c, 3, '# 三\n');
    await settle();
    expect(host.contains(document.activeElement)).toBe(false);
  });
});

describe('edits across the bridge', () => {
  // Small deterministic generator, so a failure can be replayed.
  function rng(seed: number) {
    let s = seed >>> 0;
    return (n: number) => { s = (s * 1664525 + 1013904223) >>> 0; return s % n; };
  }
  const PIECES = ['a', '字', '😀', ' ', '\n', '\n\n', '# ', '- ', '**b**', '`c`', 'word'];

  // Random typing, deleting, pasting, undo, whole-text replaces, mode switches
  // and text requests: after each step has been reported, what the window
  // holds is the page's text.
  it('keep the window\'s text equal to the page\'s through random editing', async () => {
    const r = rng(11);
    const c = page();
    const start = Array.from({ length: 120 }, (_, i) => (i % 10 === 0 ? `## 标题 ${i}\n\n` : `段落 ${i} text 😀 here.\n\n`)).join('');
    load(c, 1, start);
    await settle();
    for (let step = 0; step < 120; step++) {
      const s = surfaceOf(c)!;
      const len = s.textLength();
      const op = r(12);
      if (op === 0) c.receive({ type: 'toggleSourceMode', on: s.kind === 'rich' });
      else if (op === 1) s.undo();
      else if (op === 2) c.receive({ type: 'replaceText', text: s.getText().replace(/text/g, 'TEXT') });
      else if (op === 3) await getText(c, { unlessReported: true });
      else if (s.kind === 'source') {
        const v = (s as SourceSurface).view;
        const from = r(len + 1), to = Math.min(len, from + r(4));
        // Never between the halves of a pair, as the editor never puts a caret there.
        const safe = (p: number) => (p > 0 && /[\udc00-\udfff]/.test(v.state.doc.sliceString(p, p + 1)) ? p - 1 : p);
        v.dispatch({ changes: { from: safe(from), to: safe(to), insert: op === 4 ? '' : PIECES[r(PIECES.length)] } });
      } else {
        const v = (s as RichSurface).view;
        const size = v.state.doc.content.size;
        const pos = 1 + r(Math.max(1, size - 2));
        const $pos = v.state.doc.resolve(pos);
        if (!$pos.parent.inlineContent) continue;
        if (op === 4 && pos + 1 < $pos.end()) v.dispatch(v.state.tr.delete(pos, pos + 1));
        else if (op === 5) v.dispatch(v.state.tr.split(pos));
        else v.dispatch(v.state.tr.insertText(PIECES[r(PIECES.length)].replace(/\n/g, ''), pos));
      }
      await settle();
      const held = reports().at(-1)!.text;
      expect(held).toBe(surfaceOf(c)!.getText());
    }
    expect(posted.filter((m) => m.type === 'contentEdited').length).toBeGreaterThan(40);
  });

  // The same on a long document still being read in pieces: edits before,
  // inside and after what is read, a piece read between edits, and commands
  // that read the rest at once. The background load is held back by a key
  // after each step, so the pieces come when the sequence says.
  it('keep the window\'s text equal to the page\'s while a long document is read', async () => {
    const r = rng(7);
    // The pages of earlier tests stay alive: their last timers (a paced
    // report, the outline's) run out before this page's reports are read.
    await new Promise((done) => setTimeout(done, 1500));
    const c = page();
    const hold = () => {
      const s = surfaceOf(c);
      if (s?.kind === 'rich') (s as RichSurface).view.dom.dispatchEvent(new KeyboardEvent('keydown', { key: 'Shift', bubbles: true }));
    };
    const readEnd = (s: RichSurface) => s.textLength() - (s as unknown as { loaded: { tail: string } }).loaded.tail.length;
    const start = Array.from({ length: 1500 }, (_, i) => (i % 40 === 0 ? `## 标题 ${i}\n\n` : `段落 ${i} text 😀 here, and more words.\n\n`)).join('');
    load(c, 1, start);
    hold();
    let whileLoading = 0;
    for (let step = 0; step < 150; step++) {
      const s = surfaceOf(c)!;
      if (s.kind === 'rich' && (s as RichSurface).loading) whileLoading++;
      const op = r(60);
      if (s.kind === 'source') {
        if (op < 10) c.receive({ type: 'toggleSourceMode', on: false });
        else {
          const v = (s as SourceSurface).view;
          const from = r(v.state.doc.length + 1);
          v.dispatch({ changes: { from, to: Math.min(v.state.doc.length, from + r(3)), insert: PIECES[r(4)] } });
        }
      } else {
        const rich = s as RichSurface;
        const v = rich.view;
        const size = v.state.doc.content.size;
        if (op === 0) c.receive({ type: 'toggleSourceMode', on: true });
        else if (op === 1) v.dom.dispatchEvent(new KeyboardEvent('keydown', { key: 'End', ctrlKey: true, bubbles: true, cancelable: true }));
        else if (op === 2) v.dispatch(v.state.tr.setSelection(TextSelection.between(v.state.doc.resolve(Math.max(1, size - 40 - r(200))), Selection.atEnd(v.state.doc).$to)));
        else if (op < 11) rich.readNow(readEnd(rich)); // one more piece
        else if (op < 16) s.undo();
        else if (op < 20) await getText(c, { unlessReported: true });
        else {
          // Near the end of what is read, where the next piece joins, half the time.
          const pos = r(2) ? Math.max(1, size - 1 - r(300)) : 1 + r(Math.max(1, size - 2));
          const $pos = v.state.doc.resolve(pos);
          if (!$pos.parent.inlineContent) continue;
          if (op < 30 && pos + 1 < $pos.end()) v.dispatch(v.state.tr.delete(pos, pos + 1));
          else if (op < 36) v.dispatch(v.state.tr.split(pos));
          else v.dispatch(v.state.tr.insertText(PIECES[r(PIECES.length)].replace(/\n/g, ''), pos));
        }
      }
      hold();
      await settle();
      expect(reports().at(-1)!.text).toBe(surfaceOf(c)!.getText());
    }
    expect(whileLoading).toBeGreaterThan(20);
    load(c, 2, 'done'); // no load step left to run after the test
  });

  it('send the whole text again when the window asks', async () => {
    const c = page();
    load(c, 1, 'one');
    await settle();
    type(c, ' two');
    await settle();
    expect(posted.at(-1)!.type).toBe('contentEdited');
    c.receive({ type: 'reportText' });
    expect(posted.at(-1)).toMatchObject({ type: 'contentChanged', text: 'one two', generation: 1 });
  });
});
