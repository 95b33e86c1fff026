// How the rich view draws images, math, task items and raw source blocks.
import type { Node as PMNode } from 'prosemirror-model';
import type { EditorView, NodeView } from 'prosemirror-view';
import { NodeSelection } from 'prosemirror-state';
import katex from 'katex';
import DOMPurify from 'dompurify';
import { secureResources, setImageSource } from '../page/resources';

export function renderTex(tex: string, displayMode: boolean, el: HTMLElement): void {
  el.classList.remove('math-pending');  // typeset now: a pending typesetting of older text is dropped
  try {
    katex.render(tex, el, { displayMode, throwOnError: false, strict: 'ignore', trust: false, output: 'htmlAndMathml' });
  } catch (e) {
    el.textContent = tex;
    el.classList.add('math-error');
  }
}

// Formulas are typeset when they come near the screen: a long document with
// hundreds of them opens and takes keys without typesetting them all first
// (until then an inline one shows its source). Later changes typeset at once.
let nearScreen: IntersectionObserver | null = null;
const waiting = new WeakMap<Element, () => void>();
function whenNearScreen(el: HTMLElement, typeset: () => void): void {
  if (typeof IntersectionObserver === 'undefined') { typeset(); return; }
  nearScreen ||= new IntersectionObserver((entries) => {
    for (const entry of entries) {
      if (!entry.isIntersecting) continue;
      nearScreen!.unobserve(entry.target);
      const run = waiting.get(entry.target);
      waiting.delete(entry.target);
      run?.();
    }
  }, { rootMargin: '1500px 0px' });
  waiting.set(el, typeset);
  nearScreen.observe(el);
}

export function renderTexLater(tex: string, displayMode: boolean, el: HTMLElement, placeholder: string, done?: () => void): void {
  el.textContent = placeholder;
  el.classList.add('math-pending');
  whenNearScreen(el, () => {
    if (!el.classList.contains('math-pending')) return;
    el.textContent = '';
    renderTex(tex, displayMode, el);
    done?.();
  });
}

// Raw HTML from a document is shown only after sanitising, and never with
// scripts, event handlers, frames or forms, nor with the page's own classes
// (a document could dress itself up as the editor's dialogs).
export function sanitizeHtml(html: string): string {
  return DOMPurify.sanitize(html, {
    FORBID_TAGS: ['style', 'form', 'input', 'button', 'textarea', 'select', 'iframe', 'frame', 'object', 'embed', 'base', 'meta', 'link'],
    FORBID_ATTR: ['style', 'class'],
    ALLOW_DATA_ATTR: false,
  });
}

export function fixImages(root: HTMLElement): void {
  secureResources(root);
}

class ImageView implements NodeView {
  dom: HTMLImageElement;
  constructor(node: PMNode) {
    this.dom = document.createElement('img');
    this.set(node);
  }
  set(node: PMNode) {
    setImageSource(this.dom, node.attrs.src);
    this.dom.alt = node.attrs.alt;
    this.dom.title = node.attrs.title ?? node.attrs.alt ?? '';
    this.dom.setAttribute('data-src', node.attrs.src);
    this.dom.className = 'doc-image';
  }
  update(node: PMNode) {
    if (node.type.name !== 'image') return false;
    this.set(node);
    return true;
  }
}

class MathInlineView implements NodeView {
  dom: HTMLElement;
  private node: PMNode;
  private input: HTMLInputElement | null = null;
  constructor(node: PMNode, private view: EditorView, private getPos: () => number | undefined) {
    this.node = node;
    this.dom = document.createElement('span');
    this.dom.className = 'math-inline';
    this.render(true);
    this.dom.addEventListener('dblclick', (e) => { e.preventDefault(); this.edit(); });
  }
  render(later = false) {
    this.dom.textContent = '';
    const out = document.createElement('span');
    const tex = this.node.attrs.tex || '\\square';
    if (later) renderTexLater(tex, false, out, `$${tex}$`);
    else renderTex(tex, false, out);
    this.dom.appendChild(out);
  }
  edit() {
    if (this.input) return;
    const input = document.createElement('input');
    input.className = 'math-input';
    input.spellcheck = false;
    input.value = this.node.attrs.tex;
    input.size = Math.max(4, input.value.length);
    this.dom.textContent = '';
    this.dom.appendChild(input);
    this.input = input;
    input.focus();
    const commit = (move: boolean) => {
      if (!this.input) return;
      const tex = input.value;
      this.input = null;
      const pos = this.getPos();
      if (pos === undefined) return;
      const tr = this.view.state.tr;
      if (tex.trim() === '') tr.delete(pos, pos + 1);
      else tr.setNodeMarkup(pos, undefined, { tex });
      this.view.dispatch(tr);
      if (move) this.view.focus();
      this.render();
    };
    input.addEventListener('keydown', (e) => {
      if (e.key === 'Enter' || e.key === 'Escape') { e.preventDefault(); commit(true); }
      e.stopPropagation();
    });
    input.addEventListener('input', () => { input.size = Math.max(4, input.value.length); });
    input.addEventListener('blur', () => commit(false));
  }
  selectNode() { this.dom.classList.add('selected'); }
  deselectNode() { this.dom.classList.remove('selected'); }
  update(node: PMNode) {
    if (node.type !== this.node.type) return false;
    const changed = node.attrs.tex !== this.node.attrs.tex;
    this.node = node;
    if (changed && !this.input) this.render();
    return true;
  }
  stopEvent(e: Event) { return !!this.input && e.target === this.input; }
  ignoreMutation() { return true; }
}

// A source block (math or raw HTML) with a live preview under it.
class PreviewBlockView implements NodeView {
  dom: HTMLElement;
  contentDOM: HTMLElement;
  private preview: HTMLElement;
  private last = '';
  constructor(private node: PMNode, private kind: 'math' | 'raw') {
    this.dom = document.createElement('div');
    this.dom.className = kind === 'math' ? 'math-block' : 'raw-block';
    if (kind === 'raw') this.dom.setAttribute('data-kind', node.attrs.kind);
    const pre = document.createElement('pre');
    pre.className = 'block-source';
    pre.spellcheck = false;
    this.contentDOM = pre;
    this.preview = document.createElement('div');
    this.preview.className = 'block-preview';
    this.preview.contentEditable = 'false';
    this.dom.append(pre, this.preview);
    this.render(true);
  }
  render(later = false) {
    const text = this.node.textContent;
    if (text === this.last && this.preview.childNodes.length) return;
    this.last = text;
    this.preview.textContent = '';
    if (this.kind === 'math') {
      // The source is shown above the preview already.
      if (later) renderTexLater(text, true, this.preview, '', () => this.markPreview());
      else renderTex(text, true, this.preview);
    } else if (this.node.attrs.kind === 'html') {
      this.preview.innerHTML = sanitizeHtml(text);
      fixImages(this.preview);
    } else {
      this.preview.hidden = true;
    }
    this.markPreview();
  }
  private markPreview() {
    this.dom.classList.toggle('has-preview', !this.preview.hidden && this.preview.childNodes.length > 0);
  }
  update(node: PMNode) {
    if (node.type !== this.node.type || node.attrs.kind !== this.node.attrs.kind) return false;
    this.node = node;
    this.render();
    return true;
  }
  ignoreMutation(m: MutationRecord | { type: 'selection'; target: Node }) {
    return m.type !== 'selection' && !this.contentDOM.contains(m.target);
  }
}

class TaskItemView implements NodeView {
  dom: HTMLElement;
  contentDOM: HTMLElement;
  private box: HTMLInputElement | null = null;
  constructor(private node: PMNode, private view: EditorView, private getPos: () => number | undefined) {
    this.dom = document.createElement('li');
    this.contentDOM = document.createElement('div');
    this.contentDOM.className = 'li-content';
    this.build();
  }
  build() {
    const checked = this.node.attrs.checked;
    this.dom.className = checked === null ? '' : 'task';
    this.dom.textContent = '';
    this.box = null;
    if (checked !== null) {
      const box = document.createElement('input');
      box.type = 'checkbox';
      box.checked = !!checked;
      box.contentEditable = 'false';
      box.addEventListener('mousedown', (e) => e.preventDefault());
      box.addEventListener('click', (e) => {
        e.preventDefault();
        const pos = this.getPos();
        if (pos === undefined) return;
        this.view.dispatch(this.view.state.tr.setNodeMarkup(pos, undefined, { ...this.node.attrs, checked: !this.node.attrs.checked }));
      });
      this.box = box;
      this.dom.appendChild(box);
    }
    this.dom.appendChild(this.contentDOM);
  }
  update(node: PMNode) {
    if (node.type !== this.node.type) return false;
    const rebuild = (node.attrs.checked === null) !== (this.node.attrs.checked === null);
    this.node = node;
    if (rebuild) return false;
    if (this.box) this.box.checked = !!node.attrs.checked;
    return true;
  }
  ignoreMutation(m: MutationRecord | { type: 'selection'; target: Node }) {
    return m.type !== 'selection' && !this.contentDOM.contains(m.target);
  }
  stopEvent(e: Event) { return e.target === this.box; }
}

export const nodeViews = {
  image: (node: PMNode) => new ImageView(node),
  math_inline: (node: PMNode, view: EditorView, getPos: () => number | undefined) => new MathInlineView(node, view, getPos),
  math_block: (node: PMNode) => new PreviewBlockView(node, 'math'),
  raw_block: (node: PMNode) => new PreviewBlockView(node, 'raw'),
  list_item: (node: PMNode, view: EditorView, getPos: () => number | undefined) => new TaskItemView(node, view, getPos),
};

export function editSelectedMath(view: EditorView): boolean {
  const sel = view.state.selection;
  if (sel instanceof NodeSelection && sel.node.type.name === 'math_inline') {
    const dom = view.nodeDOM(sel.from) as HTMLElement | null;
    dom?.dispatchEvent(new MouseEvent('dblclick', { bubbles: true }));
    return true;
  }
  return false;
}
