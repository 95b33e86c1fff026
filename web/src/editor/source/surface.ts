// The source editing surface on CodeMirror: Markdown source mode, code and
// plain-text files, and Markdown documents too large for the rich view.
import { EditorState, ChangeSet, Compartment, EditorSelection, StateEffect, StateField, RangeSetBuilder } from '@codemirror/state';
import { EditorView, keymap, drawSelection, highlightActiveLine, lineNumbers, highlightActiveLineGutter, Decoration, DecorationSet } from '@codemirror/view';
import { defaultKeymap, history, historyKeymap, indentWithTab, undo, redo } from '@codemirror/commands';
import { HighlightStyle, syntaxHighlighting, indentOnInput, bracketMatching } from '@codemirror/language';
import { tags as t } from '@lezer/highlight';
import { languageFor } from './languages';
import { docText, docStats, docOutline } from './docCache';
import { lightMarkdown, LIGHT_MARKDOWN_CHARS } from './lightMarkdown';
import { Surface, SurfaceHooks, Searcher, FindOptions, findAll, indexBefore, transformCase } from '../page/surface';
import { sourceFormat } from './format';
import type { TextEdit } from '../page/edits';
import { codeOutline } from '../markdown/codeOutline';
import { spellMarks } from './spellMarks';
import { pageScripts } from '../page/spellScope';
import { ComposedText } from '../page/keepComposed';

const highlightStyle = HighlightStyle.define([
  { tag: [t.keyword, t.modifier, t.operatorKeyword, t.controlKeyword, t.definitionKeyword], color: 'var(--hl-keyword)' },
  { tag: [t.string, t.special(t.string), t.regexp, t.inserted], color: 'var(--hl-string)' },
  { tag: [t.heading, t.typeName, t.className, t.namespace, t.labelName], color: 'var(--hl-title)', fontWeight: '600' },
  { tag: [t.number, t.bool, t.atom, t.null, t.unit], color: 'var(--hl-number)' },
  { tag: [t.comment, t.lineComment, t.blockComment, t.meta, t.processingInstruction, t.quote], color: 'var(--hl-comment)' },
  { tag: [t.variableName, t.propertyName, t.attributeName, t.tagName, t.self], color: 'var(--hl-variable)' },
  { tag: [t.function(t.variableName), t.function(t.propertyName)], color: 'var(--hl-title)' },
  { tag: t.deleted, color: 'var(--hl-keyword)' },
  { tag: [t.link, t.url], color: 'var(--accent)', textDecoration: 'underline' },
  { tag: t.emphasis, fontStyle: 'italic' },
  { tag: t.strong, fontWeight: '700' },
  { tag: t.strikethrough, textDecoration: 'line-through' },
  { tag: [t.monospace, t.contentSeparator, t.list], color: 'var(--hl-number)' },
]);

// Colours come from the page's theme variables, so light, dark and the
// reading themes all apply to the source view too.
const pageTheme = EditorView.theme({
  '&': { backgroundColor: 'var(--bg)', color: 'var(--text)', fontSize: 'var(--editor-font-size)' },
  '.cm-content': { caretColor: 'var(--accent)' },
  '.cm-cursor, .cm-dropCursor': { borderLeftColor: 'var(--accent)', borderLeftWidth: '2px' },
  '&.cm-focused .cm-selectionBackground, .cm-selectionBackground, .cm-content ::selection': { backgroundColor: 'var(--selection) !important' },
  '.cm-gutters': { backgroundColor: 'var(--bg)', color: 'var(--text-tertiary)', borderRight: '1px solid var(--border)' },
  '.cm-activeLine': { backgroundColor: 'var(--hover)' },
  '.cm-activeLineGutter': { backgroundColor: 'var(--hover)', color: 'var(--text-secondary)' },
  '.cm-matchingBracket, &.cm-focused .cm-matchingBracket': { backgroundColor: 'var(--selection)', outline: 'none' },
  '.cm-panels': { backgroundColor: 'var(--bg-panel)', color: 'var(--text)' },
});

const setFind = StateEffect.define<DecorationSet>();
const findField = StateField.define<DecorationSet>({
  create: () => Decoration.none,
  update(set, tr) {
    for (const e of tr.effects) if (e.is(setFind)) return e.value;
    return set.map(tr.changes);
  },
  provide: (f) => EditorView.decorations.from(f),
});

export class SourceSurface implements Surface {
  kind = 'source' as const;
  view: EditorView;
  private wrap = new Compartment();
  private spell = new Compartment();
  private typewriter = false;
  private matches: Array<[number, number]> = [];
  private current = -1;
  // Changes since the text the window holds.
  private pending: ChangeSet | null = null;
  private composed: ComposedText | null = null;
  constructor(parent: HTMLElement, text: string, private opts: { lang: string; markdown: boolean; wrap: boolean; spellCheck: boolean }, private hooks: SurfaceHooks) {
    const code = !opts.markdown && opts.lang !== 'text';
    this.view = new EditorView({
      parent,
      state: EditorState.create({
        doc: text,
        extensions: [
          code ? [lineNumbers(), highlightActiveLineGutter()] : [],
          history(), drawSelection(), highlightActiveLine(), indentOnInput(), bracketMatching(),
          keymap.of([...defaultKeymap, ...historyKeymap, indentWithTab]),
          // Long Markdown gets the light colouring: the full grammar would re-parse
          // far more than a frame's worth after every keystroke.
          opts.markdown && text.length > LIGHT_MARKDOWN_CHARS ? lightMarkdown() : languageFor(opts.markdown ? 'markdown' : opts.lang),
          syntaxHighlighting(highlightStyle),
          findField,
          this.wrap.of(opts.wrap ? EditorView.lineWrapping : []),
          this.spell.of(EditorView.contentAttributes.of({ spellcheck: opts.spellCheck && !code ? 'true' : 'false', autocorrect: 'off', autocapitalize: 'off' })),
          opts.markdown ? spellMarks(pageScripts()) : [],
          EditorView.updateListener.of((u) => {
            if (u.docChanged) {
              this.composed?.map((pos) => u.changes.mapPos(pos, -1));
              this.pending = this.pending ? this.pending.compose(u.changes) : u.changes;
              this.hooks.onChange();
            }
            if (this.typewriter && (u.docChanged || u.selectionSet)) this.center();
          }),
          pageTheme,
        ],
      }),
    });
    this.view.dom.classList.add(opts.markdown ? 'source-markdown' : 'source-code');
    this.composed = new ComposedText(this.view.contentDOM, {
      start: () => this.view.state.selection.main.from,
      busy: () => this.view.composing,
      insert: (text, at) => {
        // As a commit would: a caret where the text goes ends up after it.
        const from = Math.min(at, this.view.state.doc.length);
        const caret = this.view.state.selection.main;
        const after = caret.empty && caret.head === from ? { anchor: from + text.length } : undefined;
        this.view.dispatch({ changes: { from, insert: text }, selection: after });
      },
    });
  }

  private center() {
    const head = this.view.state.selection.main.head;
    requestAnimationFrame(() => this.view.dispatch({ effects: EditorView.scrollIntoView(head, { y: 'center' }) }));
  }

  getText() { return docText(this.view.state.doc); }
  takeEdits(): TextEdit[] {
    const edits: TextEdit[] = [];
    this.pending?.iterChanges((fromA, toA, _fromB, _toB, inserted) => { edits.push({ from: fromA, to: toA, text: inserted.toString() }); });
    this.pending = null;
    return edits;
  }
  resetEdits() { this.pending = null; }
  textLength() { return this.view.state.doc.length; }
  slice(from: number, to: number) { return this.view.state.doc.sliceString(from, to); }
  stats() { return docStats(this.view.state.doc); }
  outline() {
    if (this.opts.markdown) return docOutline(this.view.state.doc);
    return codeOutline(docText(this.view.state.doc), this.opts.lang);
  }

  scrollTo(pos: number) {
    const doc = this.view.state.doc;
    if (!(pos >= 0 && pos <= doc.length)) return;
    this.view.dispatch({ selection: { anchor: pos }, effects: EditorView.scrollIntoView(pos, { y: 'start' }) });
    this.view.focus();
  }

  selectedText() {
    const { from, to } = this.view.state.selection.main;
    return this.view.state.sliceDoc(from, to);
  }

  focus() { this.view.focus(); }
  flush() { (this.view as unknown as { observer?: { forceFlush(): void } }).observer?.forceFlush(); }
  destroy() { this.view.destroy(); }
  setSpellCheck(on: boolean) {
    const code = !this.opts.markdown && this.opts.lang !== 'text';
    this.view.dispatch({ effects: this.spell.reconfigure(EditorView.contentAttributes.of({ spellcheck: on && !code ? 'true' : 'false' })) });
  }
  setTypewriter(on: boolean) { this.typewriter = on; if (on) this.center(); }
  setWrap(on: boolean) { this.view.dispatch({ effects: this.wrap.reconfigure(on ? EditorView.lineWrapping : []) }); }
  inputMethodLost() { this.composed?.lost(); }
  undo() { undo(this.view); }
  redo() { redo(this.view); }

  format(id: string, args: Record<string, unknown>) {
    if (!this.opts.markdown) return;
    sourceFormat(this.view, id, args);
    this.view.focus();
  }

  transform(op: string) {
    const state = this.view.state;
    this.view.dispatch(state.changeByRange((range) => {
      if (range.empty) return { range };
      const text = transformCase(state.sliceDoc(range.from, range.to), op);
      return { changes: { from: range.from, to: range.to, insert: text }, range: EditorSelection.range(range.from, range.from + text.length) };
    }));
  }

  searcher: Searcher = {
    setQuery: (query: string, opts: FindOptions) => {
      this.matches = findAll(docText(this.view.state.doc), query, opts);
      this.current = indexBefore(this.matches, this.view.state.selection.main.from);
      this.paint();
      return this.matches.length;
    },
    next: () => this.step(1),
    prev: () => this.step(-1),
    replace: (replacement: string) => {
      if (this.current < 0 || this.current >= this.matches.length) return this.step(1);
      const [a, b] = this.matches[this.current];
      this.view.dispatch({ changes: { from: a, to: b, insert: replacement } });
      return -1;
    },
    replaceAll: (replacement: string) => {
      const n = this.matches.length;
      if (n) this.view.dispatch({ changes: this.matches.map(([from, to]) => ({ from, to, insert: replacement })) });
      return n;
    },
    clear: () => {
      this.matches = [];
      this.current = -1;
      this.view.dispatch({ effects: setFind.of(Decoration.none) });
    },
    revealAt: (from: number, to: number) => {
      let i = this.matches.findIndex(([a]) => a === from);
      if (i < 0) i = this.matches.findIndex(([a]) => a >= from);
      if (i >= 0) { this.current = i - 1; return this.step(1); }
      const len = this.view.state.doc.length;
      const a = Math.min(from, len), b = Math.min(Math.max(to, a), len);
      this.view.dispatch({ selection: { anchor: a, head: b }, effects: EditorView.scrollIntoView(a, { y: 'center' }) });
      return 0;
    },
  };

  replaceText(text: string) {
    const old = docText(this.view.state.doc);
    if (old === text) return;
    let start = 0;
    const max = Math.min(old.length, text.length);
    while (start < max && old.charCodeAt(start) === text.charCodeAt(start)) start++;
    let end = 0;
    while (end < max - start && old.charCodeAt(old.length - 1 - end) === text.charCodeAt(text.length - 1 - end)) end++;
    this.view.dispatch({ changes: { from: start, to: old.length - end, insert: text.slice(start, text.length - end) } });
  }

  private step(dir: number): number {
    if (!this.matches.length) return 0;
    this.current = (this.current + dir + this.matches.length) % this.matches.length;
    const [a, b] = this.matches[this.current];
    this.paint();
    this.view.dispatch({ selection: { anchor: a, head: b }, effects: EditorView.scrollIntoView(a, { y: 'center' }) });
    return this.current + 1;
  }

  private paint() {
    const b = new RangeSetBuilder<Decoration>();
    this.matches.forEach(([from, to], i) => b.add(from, to, Decoration.mark({ class: i === this.current ? 'find-match current' : 'find-match' })));
    this.view.dispatch({ effects: setFind.of(b.finish()) });
  }
}
