// The editor page: receives the native side's messages, owns the current
// editing surface and reports content, statistics and outline back.
import type { Message } from '../../bridge';
import { post, log } from './bridgeOut';
import { env } from './env';
import { classifyImageSrc, dataUrlOf, fetchLocalImage, remoteImages, sniffImage, IMAGE_MIME } from './images';
import { newDocumentShown, setRemoteImagesSetting } from './resources';
import type { Surface } from './surface';
import { RichSurface } from '../rich/surface';
import { SourceSurface } from '../source/surface';
import { FindBar } from './findBar';
import { askValues } from './ask';
import { editsCheck } from './edits';
import type { OutlineItem } from '../markdown/outline';
import { parseMarkdown } from '../markdown/parse';
import { exportHtml } from '../export/html';
import { epubPayload, bookTitle } from '../export/epub';
import { docxPayload } from '../export/docx';
import { resolveImages } from '../export/images';
import { collectImageSrcs } from '../export/hast';
import { wechatThemes, wechatArticle } from '../export/wechat';
import { exportPurify } from '../export/purify';
import type { Root as MdRoot } from 'mdast';

// Markdown documents longer than this (in UTF-16 code units, about 1 MB of
// Latin text or 1.5 MB of UTF-8 Chinese) open in source mode: the rich view
// would take several seconds to build and lag while typing.
export const RICH_VIEW_LIMIT = 1_000_000;
// Above this even an explicit request for the rich view is refused.
export const RICH_VIEW_HARD_LIMIT = 4_000_000;
// Very large texts are reported at most this often, always with the latest text.
const LARGE_TEXT = 2_000_000;
const LARGE_REPORT_INTERVAL = 250;
// Smaller texts at most once per frame.
const FRAME_MS = 16;
// Typing pause after which headings that only moved are reported.
const OUTLINE_PAUSE_MS = 400;

const NO_DOCUMENT = '没有可用的文档';

export interface ControllerOptions { katexCss: () => string }

// What a surface shows: the generation of the "loadDocument" it came from
// (null: none) and how its text is shown.
interface Shown { generation: number | null; literal: boolean; lang: string; loaded: boolean }

export class Controller {
  private surface: Surface | null = null;
  private box: HTMLElement | null = null;
  private host: HTMLElement;
  // These describe the current surface and change only together with it, so
  // a report never carries one document's generation with another's text.
  private generation: number | null = null;
  private literal = false;
  private lang = '';
  // Whether the surface shows a document the window sent (not the empty page
  // of the start): only such a surface has text to answer "getText" with.
  private loaded = false;
  // Number of the last "contentChanged" posted (1 for the first).
  private seq = 0;
  private settings = { spellCheck: true, wrap: true, typewriter: false };
  private reportPending = false;
  // A change not yet carried by a posted report (cleared only once one is posted).
  private changedSinceReport = false;
  private lastReport = 0;
  // Whether the window holds the surface's text as of the last report (the
  // next report then carries only edits).
  private sentWhole = false;
  // The outline as last reported; one whose headings only moved is sent when typing pauses.
  private sentOutline: OutlineItem[] | null = null;
  private outlineTimer = 0;
  private findBar: FindBar;
  private themeKeys: string[] = [];

  constructor(root: HTMLElement, private opts: ControllerOptions) {
    this.findBar = new FindBar(() => this.surface?.searcher ?? null, () => this.surface?.focus());
    this.host = document.createElement('div');
    this.host.className = 'editor-host';
    root.append(this.findBar.el, this.host);
    document.addEventListener('compositionend', () => this.scheduleReport(), true);
    // Links in the page never navigate it; following one is the surface's job.
    document.addEventListener('click', (e) => {
      const a = (e.target as HTMLElement | null)?.closest?.('a');
      if (a) e.preventDefault();
    }, true);
    document.addEventListener('keydown', (e) => {
      if (e.key === 'Escape' && this.findBar.open) { e.preventDefault(); this.findBar.close(); }
    });
    // The window gave the page the keyboard (a document opened, F6, the
    // terminal hidden): the caret goes back into the text unless something
    // of the page's own (the find bar, a prompt) holds it.
    window.addEventListener('focus', () => {
      const active = document.activeElement;
      if (!active || active === document.body || active === document.documentElement) this.surface?.focus();
    });
    this.mount('', false, { generation: null, literal: false, lang: '', loaded: false });
  }

  receive(msg: Message): void {
    try {
      this.handle(msg);
    } catch (e) {
      log('error', `[editor] ${msg.type}: ${(e as Error)?.stack ?? e}`);
    }
  }

  private handle(msg: Message): void {
    const str = (k: string) => (typeof msg[k] === 'string' ? (msg[k] as string) : '');
    const bool = (k: string) => msg[k] === true;
    switch (msg.type) {
      case 'inputMethodLost':
        this.surface?.inputMethodLost();
        break;
      case 'loadDocument': {
        // A new version of what the page shows, sent while it looked unedited
        // to the window: edits not reported yet (or text still being composed)
        // win. The page keeps them, says so, and reports them under its own
        // generation, so the window can ask the user.
        // "lastSeq" is the number of the last report the window took: one it
        // has not taken yet (still on its way, or dropped) is unreported too.
        this.flushInput();
        const missed = typeof msg.lastSeq === 'number' && msg.lastSeq !== this.seq;
        if (msg.unlessEdited === true && this.surface && this.loaded && (this.changedSinceReport || this.composing() || missed)) {
          post({ type: 'loadDeclined', generation: msg.generation });
          if (this.composing()) this.scheduleReport(); else this.reportNow();
          break;
        }
        const generation = typeof msg.generation === 'number' ? msg.generation : null;
        // The last keystrokes of the document being replaced go out under its
        // own generation before its surface goes.
        if (this.surface && this.changedSinceReport && generation !== this.generation) this.reportNow();
        const literal = bool('literal');
        env.docDir = str('docDir');
        newDocumentShown();
        if (typeof msg.content !== 'string') {
          // Not a text to show: showing an empty one would report it as this document's.
          this.unmount();
          break;
        }
        const content = msg.content;
        this.lastReportCost = 0;
        // The caret stays in the editor from one document to the next (a
        // switch from quick open goes on typing in the new one), a page that
        // has the keyboard puts it into the document it now shows, and the
        // first document a page shows takes it: the window opens with its keys here.
        const takesCaret = !this.loaded || this.host.contains(document.activeElement) || document.hasFocus();
        this.findBar.close();
        if (!this.mount(content, literal || content.length > RICH_VIEW_LIMIT, { generation, literal, lang: str('lang'), loaded: true })) this.unmount();
        else if (takesCaret) this.surface?.focus();
        this.reportNow();
        break;
      }
      case 'setTheme': this.applyTheme(msg); break;
      case 'setRemoteImages': setRemoteImagesSetting(bool('on')); break;
      case 'setFontSize': {
        const px = Number(msg.px);
        if (px >= 8 && px <= 72) document.documentElement.style.setProperty('--editor-font-size', `${px}px`);
        break;
      }
      case 'setTypewriter': this.settings.typewriter = bool('on'); this.surface?.setTypewriter(this.settings.typewriter); document.body.classList.toggle('typewriter', this.settings.typewriter); break;
      case 'setSpellCheck': this.settings.spellCheck = bool('on'); this.surface?.setSpellCheck(this.settings.spellCheck); break;
      case 'setSourceWordWrap': this.settings.wrap = bool('on'); if (this.surface?.kind === 'source') this.surface.setWrap(this.settings.wrap); break;
      case 'setContentWidth': {
        const widths: Record<string, string> = { narrow: '720px', standard: '860px', wide: '1000px', full: 'none' };
        document.documentElement.style.setProperty('--content-width', widths[str('key')] ?? 'none');
        break;
      }
      case 'toggleSourceMode': this.setSourceMode(bool('on')); break;
      case 'format': this.format(str('id'), msg); break;
      case 'find': {
        const action = str('action');
        if (action === 'find') this.findBar.show(false, this.surface?.selectedText() ?? '');
        else if (action === 'replace') this.findBar.show(true, this.surface?.selectedText() ?? '');
        else if (action === 'next') this.findBar.next();
        else if (action === 'prev') this.findBar.prev();
        break;
      }
      case 'transformText': this.surface?.transform(str('op')); break;
      // A result of the workspace search: the match at a line (from 1) and
      // column (UTF-16 code units) of the Markdown text, of the query given.
      case 'revealMatch': {
        if (!this.surface || !this.loaded) break;
        this.flushInput();
        const text = this.surface.getText();
        let start = 0;
        for (let line = Math.max(1, Number(msg.line) || 1); line > 1; line--) {
          const nl = text.indexOf('\n', start);
          if (nl < 0) break;
          start = nl + 1;
        }
        const from = Math.min(text.length, start + Math.max(0, Number(msg.column) || 0));
        const to = Math.min(text.length, from + Math.max(0, Number(msg.length) || 0));
        this.findBar.showQuery(str('query'), { caseSensitive: bool('caseSensitive'), wholeWord: bool('wholeWord'), regexp: bool('regexp') });
        this.findBar.showIndex(this.surface.searcher.revealAt(from, to));
        this.surface.focus();
        break;
      }
      // The whole text replaced as one undoable edit (a replace across the
      // workspace); reported as any edit is.
      case 'replaceText': {
        if (!this.surface || !this.loaded || typeof msg.text !== 'string') break;
        this.flushInput();
        this.surface.replaceText(msg.text);
        if (this.findBar.open) this.findBar.refresh();
        break;
      }
      // The window lost track of the text: the next report carries it whole.
      case 'reportText': this.sentWhole = false; this.reportNow(); break;
      case 'undo': this.surface?.undo(); break;
      case 'redo': this.surface?.redo(); break;
      case 'scrollTo': if (typeof msg.pos === 'number') this.surface?.scrollTo(msg.pos); break;
      // With "unlessReported", a text already sent in full by the last report is
      // not sent again: the window holds it (a 1 MB copy saved on every switch and save).
      // Typing the browser has done but the editor has not read yet is read
      // first, so the answer holds every keystroke made before the request.
      // "lastSeq", as for "loadDocument": "unchanged" only when the window
      // took the last report.
      // Text an input method is still composing is not the document's yet: the
      // answer waits for the commit (past the window's time-out, it keeps the
      // last report, which never holds composed text).
      case 'getText': {
        // Whether the window held the last report when it asked: reports
        // posted from here on reach it before the answer.
        const known = typeof msg.lastSeq !== 'number' || msg.lastSeq === this.seq;
        if (!this.composing()) this.flushInput();
        this.respond(msg, 'contentResponse', async () => {
          await this.composed();
          this.flushInput();
          if (!this.surface || !this.loaded) throw new Error(NO_DOCUMENT);
          if (msg.unlessReported === true && known) {
            if (!this.changedSinceReport) return this.withGeneration({ unchanged: true });
            // Typed since the last report: those edits go first, and the answer
            // says the window holds the text (a few bytes, not the whole text).
            if (this.sentWhole) {
              this.reportNow(true);
              return this.withGeneration({ unchanged: true });
            }
          }
          // The window keeps a whole text it is given: later reports list the
          // edits since this one, under the number it carries.
          // Posted here, with its number taken, so no report can come between.
          const text = this.text();
          this.surface!.resetEdits();
          this.sentWhole = true;
          this.seq++;
          post({ type: 'contentResponse', token: msg.token, ...this.withGeneration({ text, seq: this.seq }) });
          return null;
        });
        break;
      }
      case 'requestExportHtml': this.respond(msg, 'exportHtmlResponse', async () => ({ html: await this.exportHtmlDoc() })); break;
      case 'requestExportEpub': this.respond(msg, 'exportEpubResponse', () => ({ payload: epubPayload(this.tree(), { docDir: env.docDir }) })); break;
      case 'requestExportWord': this.respond(msg, 'exportWordResponse', async () => ({ payload: await docxPayload(this.tree(), loadImageAsDataUrl) })); break;
      case 'requestWechatThemes': this.respond(msg, 'wechatThemesResponse', () => ({ themes: wechatThemes() })); break;
      case 'requestExportWechat': this.respond(msg, 'exportWechatResponse', async () => {
        const tree = this.tree();
        const html = wechatArticle(tree, str('theme'), env.docDir, await pageImages(tree, 'wechat'));
        if (html === null) throw new Error(`未知的排版主题：${str('theme')}`);
        return { html };
      }); break;
      default: break;
    }
  }

  private withGeneration(fields: Record<string, unknown>): Record<string, unknown> {
    if (this.generation !== null) fields.generation = this.generation;
    return fields;
  }

  // `make` gives the answer's fields, or null when it posted the answer itself.
  private respond(msg: Message, type: string, make: () => Record<string, unknown> | null | Promise<Record<string, unknown> | null>) {
    const token = typeof msg.token === 'string' ? msg.token : null;
    if (token === null) return;
    Promise.resolve().then(make).then(
      (fields) => { if (fields) post({ type, token, ...fields }); },
      (e) => post({ type, token, error: String((e as Error)?.message ?? e) || '导出失败' }),
    );
  }

  // Never an empty text for a document the page failed to show: without a
  // loaded surface the request fails and the window keeps what it has.
  private text(): string {
    if (!this.surface || !this.loaded) throw new Error(NO_DOCUMENT);
    return this.surface.getText();
  }

  // Makes the surface read typing the browser has applied to the page but the
  // editor has not taken in yet.
  private flushInput() {
    try { this.surface?.flush(); } catch (e) { log('error', `[editor] ${(e as Error)?.stack ?? e}`); }
  }

  private composed(): Promise<void> {
    return new Promise((done) => {
      const look = () => (this.composing() ? setTimeout(look, 50) : done());
      look();
    });
  }

  private composing(): boolean {
    const view = (this.surface as RichSurface | SourceSurface | null)?.view;
    return !!view && (view as { composing?: boolean }).composing === true;
  }

  // Literal documents export as one code block of their text.
  private tree(): MdRoot {
    const text = this.text();
    if (this.literal) return { type: 'root', children: [{ type: 'code', lang: this.lang === 'text' ? null : this.lang, value: text }] };
    return parseMarkdown(text);
  }

  private async exportHtmlDoc(): Promise<string> {
    const tree = this.tree();
    return exportHtml(tree, { docDir: env.docDir, title: bookTitle(tree), katexCss: this.opts.katexCss(), purify: exportPurify,
      images: await pageImages(tree, 'html'), remoteImages: remoteImages.allowed });
  }

  // Shows `text` on a new surface; the current one stays until the new one
  // stands. A document the rich view cannot take (the Markdown loader failed,
  // e.g. nesting too deep for it) is shown in the source view. False when no
  // surface could be built at all; the current one is then untouched.
  private mount(text: string, source: boolean, shown: Shown): boolean {
    let built = this.build(text, source, shown);
    if (!built && !source && !shown.literal) built = this.build(text, true, shown);
    if (!built) return false;
    const [surface, box] = built;
    this.dropSurface();
    this.surface = surface;
    this.box = box;
    this.sentWhole = false;
    this.sentOutline = null;
    ({ generation: this.generation, literal: this.literal, lang: this.lang, loaded: this.loaded } = shown);
    document.body.dataset.mode = shown.literal ? 'literal' : surface.kind;
    try {
      surface.setSpellCheck(this.settings.spellCheck);
      if (this.settings.typewriter) surface.setTypewriter(true);
      if (this.findBar.open) this.findBar.refresh();
    } catch (e) { log('error', `[editor] ${(e as Error)?.stack ?? e}`); }
    return true;
  }

  // No surface: the document could not be shown. Nothing is reported for it
  // and "getText" fails.
  private unmount() {
    this.dropSurface();
    this.surface = null;
    this.box = null;
    this.generation = null;
    this.loaded = false;
    this.reportPending = false;
    this.changedSinceReport = false;
    log('error', '[editor] 无法显示文档');
  }

  private dropSurface() {
    try { this.surface?.destroy(); } catch (e) { log('error', `[editor] ${(e as Error)?.stack ?? e}`); }
    this.box?.remove();
  }

  private build(text: string, source: boolean, shown: Shown): [Surface, HTMLElement] | null {
    const box = document.createElement('div');
    box.className = 'editor-surface';
    this.host.append(box);
    // A picture pasted here belongs to this document, even if another one is
    // shown by the time it is encoded.
    const pasted = (files: File[]) => void sendPastedImages(files, shown.generation);
    const hooks = {
      onChange: () => this.scheduleReport(), onImageFiles: pasted, onLoadFailed: () => this.richLoadFailed(),
      // The matches of an open search, counted again over the whole document.
      onLoaded: () => { if (this.findBar.open) this.findBar.refresh(); },
    };
    try {
      if (!source) return [new RichSurface(box, text, hooks), box];
      const surface = new SourceSurface(box, text, { lang: shown.literal ? shown.lang : 'markdown', markdown: !shown.literal, wrap: this.settings.wrap, spellCheck: this.settings.spellCheck }, hooks);
      surface.view.dom.addEventListener('paste', (e) => {
        const files = Array.from(e.clipboardData?.files ?? []).filter((f) => f.type.startsWith('image/'));
        if (files.length && !shown.literal) { e.preventDefault(); pasted(files); }
      }, true);
      return [surface, box];
    } catch (e) {
      log('error', `[editor] ${source ? '源码' : '富文本'}视图无法载入文档：${(e as Error)?.stack ?? e}`);
      box.remove();
      return null;
    }
  }

  // The rest of a long document could not be read into the rich view (its
  // unread part is still kept as text): the whole text goes to the source view.
  private richLoadFailed() {
    const s = this.surface;
    if (!(s instanceof RichSurface)) return;
    this.flushInput();
    const text = s.getText();
    if (this.mount(text, true, { generation: this.generation, literal: this.literal, lang: this.lang, loaded: this.loaded })) this.reportNow();
  }

  private setSourceMode(on: boolean) {
    this.flushInput();
    if (this.literal || !this.surface) { this.reportNow(); return; }
    const isSource = this.surface.kind === 'source';
    if (on === isSource) { this.reportNow(); return; }
    const text = this.surface.getText();
    if (!on && text.length > RICH_VIEW_HARD_LIMIT) {
      log('warn', `[editor] 文档过大（${text.length} 字符），保持源码模式`);
      this.reportNow();
      return;
    }
    if (this.mount(text, on, { generation: this.generation, literal: this.literal, lang: this.lang, loaded: this.loaded })) this.surface?.focus();
    this.reportNow();
  }

  private format(id: string, msg: Message) {
    if (!this.surface || this.literal) return;
    if (id === 'link' && typeof msg.href !== 'string') {
      askValues([{ label: '链接地址', placeholder: 'https://' }], (v) => { if (v && v[0].trim()) this.surface?.format('link', { href: v[0].trim() }); }, () => this.surface?.focus());
      return;
    }
    if (id === 'image' && typeof msg.src !== 'string') {
      askValues([{ label: '图片地址', placeholder: 'images/pic.png 或 https://' }, { label: '替代文字' }], (v) => { if (v && v[0].trim()) this.surface?.format('image', { src: v[0].trim(), alt: v[1] }); }, () => this.surface?.focus());
      return;
    }
    this.surface.format(id, msg as Record<string, unknown>);
  }

  private applyTheme(msg: Message) {
    const root = document.documentElement;
    for (const k of this.themeKeys) root.style.removeProperty(k);
    this.themeKeys = [];
    const colors = msg.colors && typeof msg.colors === 'object' ? (msg.colors as Record<string, unknown>) : {};
    for (const [k, v] of Object.entries(colors)) {
      if (!k.startsWith('--') || typeof v !== 'string') continue;
      root.style.setProperty(k, v);
      this.themeKeys.push(k);
    }
    root.dataset.theme = msg.dark === true ? 'dark' : 'light';
    root.dataset.themeId = typeof msg.themeId === 'string' ? msg.themeId : 'default';
  }

  // One report per frame at most, always with the latest text. The first
  // change after a quiet frame is reported as soon as the editor has applied
  // it (in a microtask, not in the next animation frame, which may be a whole
  // frame away); changes that follow within the same frame wait for its end.
  scheduleReport() {
    // Exposed for the page benchmark.
    (window as unknown as { __kestroChangeAt?: number }).__kestroChangeAt ||= performance.now();
    this.changedSinceReport = true;
    if (this.reportPending) return;
    this.reportPending = true;
    const go = () => {
      if (!this.reportPending) return;
      try {
        // Nothing is sent while an input method is composing; look again shortly.
        // (Returning with the report still pending would swallow every later one.)
        if (this.composing()) { setTimeout(go, 50); return; }
        // Reporting a very long text whole keeps the page busy (the engine copies it
        // across inside postMessage); at least as long again is left for typing.
        const interval = !this.sentWhole && this.lastTextLength > LARGE_TEXT ? Math.max(LARGE_REPORT_INTERVAL, 2 * this.lastReportCost) : FRAME_MS;
        const wait = interval - (performance.now() - this.lastReport);
        if (wait > 1) { setTimeout(go, wait); return; }
        this.reportNow(true);
      } catch (e) {
        this.reportPending = false;
        log('error', `[editor] ${(e as Error)?.stack ?? e}`);
      }
    };
    queueMicrotask(go);
  }

  private lastTextLength = 0;
  private lastReportCost = 0;

  // `edited`: a report of edits (not of a load or a mode switch), whose cost
  // paces the next one. It carries only what changed since the last report
  // when the window holds that text, else the whole text.
  reportNow(edited = false) {
    this.flushInput();
    this.reportPending = false;
    const s = this.surface;
    // The empty start page is no document: a report of it (one without a
    // generation) would be taken as the text of whatever the window shows.
    if (!s || !this.loaded) { this.changedSinceReport = false; return; }
    const started = performance.now();
    const edits = edited && this.sentWhole ? s.takeEdits() : null;
    let msg: Message;
    if (edits) {
      const length = s.textLength();
      msg = { type: 'contentEdited', seq: this.seq + 1, base: this.seq, edits, length, check: editsCheck(edits, length, (a, b) => s.slice(a, b)),
        stats: s.stats(), sourceMode: !this.literal && s.kind === 'source' };
      this.lastTextLength = length;
      const outline = s.outline();
      const moved = this.sentOutline ? outlineChange(this.sentOutline, outline) : 'headings';
      if (moved === 'headings') { msg.outline = outline; this.sentOutline = outline; } else if (moved === 'positions') this.outlineLater();
    } else {
      let text: string, stats, outline;
      if (s instanceof RichSurface) ({ text, stats, outline } = s.snapshot());
      else { text = s.getText(); stats = s.stats(); outline = s.outline(); }
      s.resetEdits();
      this.sentWhole = true;
      this.sentOutline = outline;
      this.lastTextLength = text.length;
      msg = { type: 'contentChanged', seq: this.seq + 1, text, stats, outline, sourceMode: !this.literal && s.kind === 'source' };
    }
    this.lastReport = performance.now();
    if (this.generation !== null) msg.generation = this.generation;
    // Exposed for the page benchmark: the page's own work, before the engine serialises the message.
    (window as unknown as { __kestroLastReportMs?: number }).__kestroLastReportMs = performance.now() - started;
    post(msg);
    this.seq++;
    this.changedSinceReport = false;
    if (edited) this.lastReportCost = performance.now() - started;
  }

  // Headings that only moved are reported once typing pauses, with the next
  // report or on their own (a report of no edits).
  private outlineLater() {
    window.clearTimeout(this.outlineTimer);
    this.outlineTimer = window.setTimeout(() => {
      const s = this.surface;
      if (!s || !this.loaded || !this.sentWhole) return;
      if (this.changedSinceReport || this.composing()) { this.outlineLater(); return; }
      this.sentOutline = null;
      this.reportNow(true);
    }, OUTLINE_PAUSE_MS);
  }
}

// What differs between two outlines: nothing, only the headings' positions,
// or the headings themselves.
function outlineChange(a: OutlineItem[], b: OutlineItem[]): 'none' | 'positions' | 'headings' {
  if (a === b) return 'none';
  if (a.length !== b.length) return 'headings';
  let moved = false;
  for (let i = 0; i < a.length; i++) {
    if (a[i].level !== b[i].level || a[i].text !== b[i].text) return 'headings';
    if (a[i].pos !== b[i].pos) moved = true;
  }
  return moved ? 'positions' : 'none';
}

function toBase64(buf: ArrayBuffer): string {
  const bytes = new Uint8Array(buf);
  let bin = '';
  for (let i = 0; i < bytes.length; i += 0x8000) bin += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(bin);
}

// The exports' pictures, read through the checking scheme.
function pageImages(tree: MdRoot, target: 'html' | 'wechat') {
  return resolveImages(collectImageSrcs(tree, target), env.docDir, fetchLocalImage, remoteImages.allowed);
}

function drawToPng(url: string): Promise<string | null> {
  return new Promise((resolve) => {
    const img = new Image();
    img.onload = () => {
      try {
        const c = document.createElement('canvas');
        c.width = img.naturalWidth || 1;
        c.height = img.naturalHeight || 1;
        c.getContext('2d')!.drawImage(img, 0, 0);
        resolve(c.toDataURL('image/png'));
      } catch { resolve(null); }
    };
    img.onerror = () => resolve(null);
    img.src = url;
  });
}

// Reads a document picture for the Word export: only through the checking
// scheme, and only when its bytes are a picture. Pictures Word cannot take
// (WebP, SVG) are drawn to PNG from the bytes already read.
async function loadImageAsDataUrl(src: string): Promise<string | null> {
  const ref = classifyImageSrc(src);
  if (ref.kind !== 'local') return null;
  const bytes = await fetchLocalImage(ref.url);
  const kind = bytes && sniffImage(bytes);
  if (!bytes || !kind) return null;
  if (kind === 'png' || kind === 'jpeg' || kind === 'gif') return dataUrlOf(bytes);
  const blob = URL.createObjectURL(new Blob([bytes as Uint8Array<ArrayBuffer>], { type: IMAGE_MIME[kind] }));
  try {
    return await drawToPng(blob);
  } finally {
    URL.revokeObjectURL(blob);
  }
}

const EXT: Record<string, string> = { 'image/png': 'png', 'image/jpeg': 'jpg', 'image/gif': 'gif', 'image/webp': 'webp', 'image/svg+xml': 'svg', 'image/bmp': 'bmp', 'image/tiff': 'tiff' };

async function sendPastedImages(files: File[], generation: number | null) {
  const items = await Promise.all(files.map(async (f) => ({
    data: toBase64(await f.arrayBuffer()),
    ext: EXT[f.type] ?? (f.name.split('.').pop() || 'png').toLowerCase(),
    name: f.name && !/^image\.\w+$/.test(f.name) ? f.name : '',
  })));
  const kept = items.filter((i) => i.data);
  if (!kept.length) return;
  const msg: Message = { type: 'imagePasted', items: kept };
  if (generation !== null) msg.generation = generation;
  post(msg);
}
