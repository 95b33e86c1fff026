// The rich (WYSIWYG) editing surface on ProseMirror.
import { EditorState, Plugin, PluginKey, TextSelection, AllSelection, Transaction, Selection } from 'prosemirror-state';
import { EditorView, Decoration, DecorationSet } from 'prosemirror-view';
import { Node as PMNode, Slice, Fragment } from 'prosemirror-model';
import { keymap } from 'prosemirror-keymap';
import { history, undo, redo } from 'prosemirror-history';
import { baseKeymap, toggleMark, chainCommands, exitCode } from 'prosemirror-commands';
import { splitListItem, liftListItem, sinkListItem } from 'prosemirror-schema-list';
import { tableEditing, goToNextCell } from 'prosemirror-tables';
import { gapCursor } from 'prosemirror-gapcursor';
import { dropCursor } from 'prosemirror-dropcursor';
import { schema } from './schema';
import { inputRulesPlugin } from './inputRules';
import { MarkdownLoader, markdownToBlocks, loadMarkdown, Loaded } from './fromMarkdown';
import { serializePieces, serializeBlock, Piece } from './toMarkdown';
import { nodeViews, editSelectedMath } from './nodeViews';
import { highlightPlugin } from './highlightPlugin';
import { spellScopePlugin } from './spellPlugin';
import { editWindowPlugin, revealSelection } from './editWindow';
import { applyFormat, transformSelection } from './formatCommands';
import { pageScripts } from '../page/spellScope';
import type { DocStats } from '../markdown/stats';
import { DocSnapshotter, RunSnapshot } from './docSnapshot';
import type { TextEdit } from '../page/edits';
import type { OutlineItem } from '../markdown/outline';
import { Surface, SurfaceHooks, Searcher, FindOptions, findAll, indexBefore } from '../page/surface';
import { followLink, isFollowClick, slug } from '../page/links';
import { ComposedText } from '../page/keepComposed';


const searchKey = new PluginKey<DecorationSet>('find');

const searchPlugin = new Plugin<DecorationSet>({
  key: searchKey,
  state: {
    init: () => DecorationSet.empty,
    apply(tr, set) {
      const meta = tr.getMeta(searchKey);
      if (meta) return meta as DecorationSet;
      return set.map(tr.mapping, tr.doc);
    },
  },
  props: { decorations(state) { return searchKey.getState(state); } },
});

// Moves the caret to the start (-1) or the end (1) of the document, or
// extends the selection there.
function toEnd(state: EditorState, dispatch: ((tr: Transaction) => void) | undefined, dir: -1 | 1, extend: boolean): boolean {
  const target = dir < 0 ? Selection.atStart(state.doc) : Selection.atEnd(state.doc);
  const sel = extend ? TextSelection.between(state.selection.$anchor, dir < 0 ? target.$from : target.$to) : target;
  dispatch?.(state.tr.setSelection(sel).scrollIntoView());
  return true;
}

// A long document is read in steps of about LOAD_STEP_MS, each drawn before
// the next; a step starts only after LOAD_PAUSE_MS without a key or a click.
const LOAD_STEP_MS = 16;
const LOAD_PAUSE_MS = 1000;
const LOAD_INPUT_EVENTS = ['keydown', 'beforeinput', 'compositionstart', 'compositionupdate', 'mousedown'];

// "data-loading" on the body while any rich view is still reading its document
// (a view dropped late must not clear it for the one that replaced it).
const loadingViews = new Set<object>();
function setLoading(view: object, on: boolean) {
  if (on) loadingViews.add(view); else loadingViews.delete(view);
  if (loadingViews.size) document.body.dataset.loading = 'true';
  else delete document.body.dataset.loading;
}

export class RichSurface implements Surface {
  kind = 'rich' as const;
  view: EditorView;
  private loaded: Loaded;
  private composed: ComposedText | null = null;
  private typewriter = false;
  private spellCheck = true;
  private matches: Array<[number, number]> = [];
  private current = -1;
  private query = '';
  private findOpts: FindOptions = { caseSensitive: false, wholeWord: false, regexp: false };

  private loader: MarkdownLoader | null;
  private loadTimer = 0;
  private snapshotter = new DocSnapshotter((node) => node.type === schema.nodes.heading);

  constructor(parent: HTMLElement, text: string, private hooks: SurfaceHooks & { onImageFiles(files: File[]): void; onLoadFailed?(): void; onLoaded?(): void }) {
    const loader = new MarkdownLoader(text);
    this.loaded = loader.loaded;
    this.loader = loader.done ? null : loader;
    const s = schema.nodes;
    const listCmds = keymap({
      Enter: splitListItem(s.list_item),
      'Mod-[': liftListItem(s.list_item),
      'Mod-]': sinkListItem(s.list_item),
      Tab: chainCommands(goToNextCell(1), sinkListItem(s.list_item)),
      'Shift-Tab': chainCommands(goToNextCell(-1), liftListItem(s.list_item)),
    });
    const marksKeys = keymap({
      'Mod-z': undo, 'Mod-y': redo, 'Shift-Mod-z': redo,
      // Bold, italic, headings, links and source mode have menu shortcuts of the
      // native window, which sends "format"; binding them here too would apply them twice.
      'Mod-Shift-x': toggleMark(schema.marks.strike),
      'Shift-Enter': chainCommands(exitCode, (state, dispatch) => {
        if (dispatch) dispatch(state.tr.replaceSelectionWith(s.hard_break.create()).scrollIntoView());
        return true;
      }),
      'Mod-Enter': exitCode,
      // The document's ends, whatever the engine could reach on its own (in a
      // long document only the blocks around the caret are editable to it).
      'Mod-Home': (state, dispatch) => toEnd(state, dispatch, -1, false),
      'Mod-End': (_state, dispatch) => !this.readNow() || toEnd(this.view.state, dispatch, 1, false),
      'Shift-Mod-Home': (state, dispatch) => toEnd(state, dispatch, -1, true),
      'Shift-Mod-End': (_state, dispatch) => !this.readNow() || toEnd(this.view.state, dispatch, 1, true),
      Enter: (state) => {
        if (editSelectedMath(this.view)) return true;
        void state;
        return false;
      },
    });
    const state = EditorState.create({
      doc: this.loaded.doc,
      plugins: [
        inputRulesPlugin(), listCmds, marksKeys, keymap(baseKeymap), history(), tableEditing(), gapCursor(), dropCursor(),
        highlightPlugin, searchPlugin, spellScopePlugin(pageScripts()), editWindowPlugin(),
      ],
    });
    this.view = new EditorView(parent, {
      state,
      nodeViews,
      attributes: () => ({ class: 'markdown-body rich-editor', spellcheck: this.spellCheck ? 'true' : 'false', 'aria-label': '正文' }),
      dispatchTransaction: (tr) => this.dispatch(tr),
      clipboardTextParser: (textIn, $context) => {
        if ($context.parent.type.spec.code || !textIn) return new Slice(textIn ? Fragment.from(schema.text(textIn)) : Fragment.empty, 0, 0);
        let blocks: PMNode[];
        try { blocks = markdownToBlocks(textIn); } catch {
          // Markdown the rich view cannot take (nested too deep): pasted as plain lines.
          blocks = textIn.split(/\r?\n/).map((line) => schema.nodes.paragraph.create(null, line ? schema.text(line) : null));
        }
        if (blocks.length === 1 && blocks[0].type === s.paragraph) return new Slice(blocks[0].content, 0, 0);
        return new Slice(Fragment.from(blocks), 1, 1);
      },
      clipboardTextSerializer: (slice) => this.sliceToMarkdown(slice),
      handlePaste: (_v, event) => this.takeImages(event.clipboardData?.files, event),
      handleDrop: (_v, event) => this.takeImages((event as DragEvent).dataTransfer?.files, event),
      handleClickOn: (_v, _pos, node, _nodePos, event) => {
        if (node.type === s.image && isFollowClick(event)) return true;
        return false;
      },
      handleDOMEvents: {
        click: (_v, event) => {
          const a = (event.target as HTMLElement).closest?.('a');
          if (!a) return false;
          event.preventDefault();
          if (isFollowClick(event)) {
            const pos = this.view.posAtDOM(a, 0);
            const mark = this.view.state.doc.resolve(pos).marks().find((m) => m.type === schema.marks.link)
              ?? this.view.state.doc.nodeAt(pos)?.marks.find((m) => m.type === schema.marks.link);
            followLink(mark?.attrs.href ?? a.getAttribute('href') ?? '', (id) => this.scrollToAnchor(id));
            return true;
          }
          return false;
        },
      },
    });
    this.composed = new ComposedText(this.view.dom, {
      start: () => this.view.state.selection.from,
      busy: () => this.view.composing,
      insert: (text, at) => {
        const pos = Math.min(at, this.view.state.doc.content.size);
        if (!this.view.state.doc.resolve(pos).parent.inlineContent) return;
        this.view.dispatch(this.view.state.tr.insertText(text, pos));
      },
    });
    if (this.loader) {
      setLoading(this, true);
      // Keys and clicks go first: the next piece waits for a pause in them.
      for (const type of LOAD_INPUT_EVENTS) this.view.dom.addEventListener(type, this.onInput, { capture: true, passive: true });
      this.loadTimer = window.setTimeout(() => this.loadMore(), 0);
    }
  }

  get loading(): boolean { return this.loader !== null; }

  private lastInput = -Infinity;
  private onInput = () => { this.lastInput = performance.now(); };

  // Appends the next piece of a long document; the rest stays the tail meanwhile.
  private loadMore() {
    if (!this.loader) return;
    const quiet = performance.now() - this.lastInput;
    if (quiet < LOAD_PAUSE_MS) {
      this.loadTimer = window.setTimeout(() => this.loadMore(), LOAD_PAUSE_MS - quiet);
      return;
    }
    const started = performance.now();
    this.readPieces(() => performance.now() - started < LOAD_STEP_MS);
    if (this.loader) this.loadTimer = window.setTimeout(() => this.loadMore(), 0);
  }

  // Reads the unread rest at once, or as far as the text offset `until`: what
  // needs the document as far as that (select all, its end, replace all, a
  // match further on) does not wait for the steps. False when the rich view
  // gave the document up meanwhile (see readPieces).
  readNow(until = Infinity): boolean {
    if (!this.loader) return true;
    const total = this.textLength();
    this.readPieces(() => total - this.loaded.tail.length <= until);
    return !this.view.isDestroyed;
  }

  // Reads pieces while `more()` holds and appends them in one step.
  private readPieces(more: () => boolean) {
    const loader = this.loader!;
    const blocks: PMNode[] = [];
    let failed = false;
    try {
      while (!loader.done && more()) blocks.push(...loader.next());
    } catch {
      failed = true;
    }
    if (blocks.length) {
      const tr = this.view.state.tr.insert(this.view.state.doc.content.size, blocks);
      tr.setMeta('addToHistory', false).setMeta('progressiveLoad', true);
      this.view.dispatch(tr);
    }
    if (failed) {
      // A piece the rich view cannot take: loading stops with the unread rest
      // still the tail (so the text is whole), and the owner shows the text
      // another way.
      this.stopLoading();
      this.hooks.onLoadFailed?.();
    } else if (loader.done) {
      this.stopLoading();
      this.hooks.onChange(); // the outline is complete now
      this.hooks.onLoaded?.();
    }
  }

  private takeImages(files: FileList | undefined | null, event: Event): boolean {
    const images = files ? Array.from(files).filter((f) => f.type.startsWith('image/')) : [];
    if (!images.length) return false;
    event.preventDefault();
    this.hooks.onImageFiles(images);
    return true;
  }

  private dispatch(tr: Transaction) {
    const state = this.view.state.apply(tr);
    if (tr.docChanged) this.composed?.map((pos) => tr.mapping.map(pos, -1));
    revealSelection(this.view, tr);
    this.view.updateState(state);
    if (tr.docChanged && !tr.getMeta('progressiveLoad')) this.hooks.onChange();
    // A selection taken to the end of what is read while the rest is unread
    // (Shift with the keys or the mouse, select all) reads the rest in.
    if (this.loader && tr.selectionSet && !state.selection.empty && state.selection.head >= Selection.atEnd(state.doc).to) this.selectThroughEnd();
    if (this.typewriter && (tr.docChanged || tr.selectionSet)) this.centerCaret();
  }

  // A selection of everything read so far (select all) becomes one of the
  // whole document; any other keeps its ends and goes on into the rest.
  private selectThroughEnd() {
    const sel = this.view.state.selection;
    const all = sel instanceof AllSelection || sel.from <= Selection.atStart(this.view.state.doc).from;
    if (!this.readNow() || !all) return;
    this.view.dispatch(this.view.state.tr.setSelection(new AllSelection(this.view.state.doc)));
  }

  private centerCaret() {
    requestAnimationFrame(() => {
      const scroller = document.scrollingElement ?? document.documentElement;
      try {
        const c = this.view.coordsAtPos(this.view.state.selection.head);
        scroller.scrollTop += (c.top + c.bottom) / 2 - window.innerHeight / 2;
      } catch { /* caret not measurable yet */ }
    });
  }

  private sliceToMarkdown(slice: Slice): string {
    const parts: string[] = [];
    let inline: PMNode[] = [];
    const flush = () => {
      if (inline.length) parts.push(serializeBlock(schema.nodes.paragraph.create(null, inline), this.loaded.style));
      inline = [];
    };
    slice.content.forEach((n) => {
      if (n.isInline) inline.push(n);
      else { flush(); parts.push(n.isTextblock && n.type === schema.nodes.paragraph ? serializeBlock(n, this.loaded.style) : serializeBlock(n.type.name === 'list_item' || n.type.name === 'table_row' ? n.content.firstChild ?? n : n, this.loaded.style)); }
    });
    flush();
    return parts.join('\n\n');
  }

  pieces(): Piece[] { return serializePieces(this.view.state.doc, this.loaded); }

  // Text, statistics and outline together; only blocks changed since the last
  // call are serialised and counted again.
  snapshot(): RunSnapshot { return this.snapshotter.snapshot(this.view.state.doc, this.loaded); }

  getText(): string { return this.snapshot().text; }

  takeEdits(): TextEdit[] | null { return this.snapshotter.takeEdits(this.snapshot()); }

  resetEdits() { this.snapshotter.resetEdits(this.snapshot()); }

  textLength(): number { return this.snapshot().length; }

  slice(from: number, to: number): string { return this.snapshot().slice(from, to); }

  stats(): DocStats { return this.snapshot().stats; }

  outline(): OutlineItem[] { return this.snapshot().outline; }

  scrollTo(pos: number) {
    const doc = this.view.state.doc;
    if (!(pos >= 0 && pos < doc.content.size)) return;
    const node = doc.nodeAt(pos);
    const tr = this.view.state.tr.setSelection(TextSelection.near(doc.resolve(node && node.isTextblock ? pos + 1 : pos)));
    this.view.dispatch(tr);
    const dom = this.view.nodeDOM(pos) as HTMLElement | null;
    dom?.scrollIntoView?.({ block: 'start' });
    this.view.focus();
  }

  scrollToAnchor(id: string) {
    const want = slug(id);
    for (const item of this.outline()) {
      if (slug(item.text) === want || item.text === id) { this.scrollTo(item.pos); return; }
    }
    // A heading further on than what is read.
    if (this.loader && this.readNow()) this.scrollToAnchor(id);
  }

  selectedText(): string {
    const { from, to } = this.view.state.selection;
    return this.view.state.doc.textBetween(from, to, '\n');
  }

  focus() { this.view.focus(); }
  flush() { (this.view as unknown as { domObserver?: { forceFlush(always?: boolean): void } }).domObserver?.forceFlush(true); }
  private stopLoading() {
    window.clearTimeout(this.loadTimer);
    this.loader = null;
    setLoading(this, false);
    for (const type of LOAD_INPUT_EVENTS) this.view.dom.removeEventListener(type, this.onInput, { capture: true });
  }

  destroy() {
    this.stopLoading();
    this.view.destroy();
  }
  setSpellCheck(on: boolean) {
    this.spellCheck = on;
    this.view.setProps({}); // re-reads the attributes
  }
  setTypewriter(on: boolean) { this.typewriter = on; if (on) this.centerCaret(); }
  setWrap() { /* the rich view always wraps */ }
  inputMethodLost() { this.composed?.lost(); }
  undo() { undo(this.view.state, (tr) => this.view.dispatch(tr)); }
  redo() { redo(this.view.state, (tr) => this.view.dispatch(tr)); }

  format(id: string, args: Record<string, unknown>) { applyFormat(this.view, id, args); }

  transform(op: string) { transformSelection(this.view, op); }

  // Matches are searched per text block, so a match never spans two paragraphs.
  searcher: Searcher = {
    setQuery: (query: string, opts: FindOptions) => {
      this.matches = [];
      this.query = query;
      this.findOpts = { ...opts };
      this.view.state.doc.descendants((node, pos) => {
        if (!node.isTextblock) return true;
        let text = '';
        const offsets: number[] = [];
        node.forEach((child, off) => {
          const t = child.isText ? child.text! : '\ufffc';
          for (let i = 0; i < t.length; i++) offsets.push(pos + 1 + off + i);
          text += t;
        });
        offsets.push(pos + 1 + node.content.size);
        for (const [a, b] of findAll(text, query, opts)) this.matches.push([offsets[a], offsets[b - 1] + 1]);
        return false;
      });
      this.current = indexBefore(this.matches, this.view.state.selection.from);
      this.paint();
      return this.matches.length;
    },
    next: () => this.step(1),
    prev: () => this.step(-1),
    replace: (replacement: string) => {
      if (this.current < 0 || this.current >= this.matches.length) return this.step(1);
      const [a, b] = this.matches[this.current];
      const marks = this.view.state.doc.resolve(a).marksAcross(this.view.state.doc.resolve(b)) ?? [];
      const tr = this.view.state.tr;
      if (replacement) tr.replaceWith(a, b, schema.text(replacement, marks)); else tr.delete(a, b);
      this.view.dispatch(tr);
      return -1;
    },
    replaceAll: (replacement: string) => {
      // Every match of the document, read or not yet.
      if (this.loader) {
        if (!this.readNow()) return 0;
        this.searcher.setQuery(this.query, this.findOpts);
      }
      const n = this.matches.length;
      const tr = this.view.state.tr;
      for (let i = this.matches.length - 1; i >= 0; i--) {
        const [a, b] = this.matches[i];
        const marks = tr.doc.resolve(a).marksAcross(tr.doc.resolve(b)) ?? [];
        if (replacement) tr.replaceWith(a, b, schema.text(replacement, marks)); else tr.delete(a, b);
      }
      if (tr.docChanged) this.view.dispatch(tr);
      return n;
    },
    clear: () => {
      this.matches = [];
      this.current = -1;
      this.view.dispatch(this.view.state.tr.setMeta(searchKey, DecorationSet.empty));
    },
    // The shown text has no Markdown syntax, so a Markdown offset is placed by
    // its top-level block: the match is the block's k-th shown one when k
    // matches of the query come before it in the block's Markdown.
    revealAt: (from: number, to: number) => {
      // A match further on than what is read: read as far as it.
      if (this.loader && this.loaded.tail && this.textLength() - this.loaded.tail.length <= to) {
        if (!this.readNow(to)) return 0;
        this.searcher.setQuery(this.query, this.findOpts);
      }
      let off = 0, pos = 0;
      let block: { pos: number; size: number; k: number } | null = null;
      for (const piece of this.pieces()) {
        const end = off + piece.text.length;
        if (piece.node) {
          if (from < end || (from === end && !block)) {
            const k = from <= off ? 0 : findAll(piece.text, this.query, this.findOpts).filter(([a]) => a < from - off).length;
            block = { pos, size: piece.node.nodeSize, k };
            if (from < end) break;
          }
          pos += piece.node.nodeSize;
        }
        off = end;
      }
      if (!block) return 0;
      const inBlock: number[] = [];
      this.matches.forEach(([a], i) => { if (a >= block!.pos && a < block!.pos + block!.size) inBlock.push(i); });
      let i = inBlock.length ? inBlock[Math.min(block.k, inBlock.length - 1)] : this.matches.findIndex(([a]) => a >= block!.pos);
      if (i < 0 && this.matches.length) i = this.matches.length - 1;
      if (i >= 0) { this.current = i - 1; return this.step(1); }
      const doc = this.view.state.doc;
      this.view.dispatch(this.view.state.tr.setSelection(TextSelection.near(doc.resolve(Math.min(block.pos + 1, doc.content.size)))).scrollIntoView());
      return 0;
    },
  };

  // The whole text replaced as one undoable step. Every block is read again
  // from the new text and keeps it as its source, so the blocks the change
  // did not touch still write back byte for byte.
  replaceText(text: string) {
    if (text === this.getText()) return;
    const next = loadMarkdown(text);
    if (this.loader) this.stopLoading();
    next.doc.forEach((node) => { const o = next.origins.get(node); if (o) this.loaded.origins.set(node, o); });
    this.loaded.lead = next.lead;
    this.loaded.tail = next.tail;
    const head = this.view.state.selection.head;
    const tr = this.view.state.tr.replaceWith(0, this.view.state.doc.content.size, next.doc.content);
    tr.setSelection(TextSelection.near(tr.doc.resolve(Math.min(head, tr.doc.content.size))));
    this.view.dispatch(tr);
  }

  private step(dir: number): number {
    if (!this.matches.length) return 0;
    this.current = (this.current + dir + this.matches.length) % this.matches.length;
    const [a, b] = this.matches[this.current];
    this.paint();
    const tr = this.view.state.tr.setSelection(TextSelection.create(this.view.state.doc, a, b)).scrollIntoView();
    this.view.dispatch(tr);
    return this.current + 1;
  }

  private paint() {
    const decos = this.matches.map(([a, b], i) => Decoration.inline(a, b, { class: i === this.current ? 'find-match current' : 'find-match' }));
    this.view.dispatch(this.view.state.tr.setMeta(searchKey, DecorationSet.create(this.view.state.doc, decos)));
  }
}
