// The find-and-replace bar shared by both surfaces.
import type { Searcher, FindOptions } from './surface';

export class FindBar {
  el: HTMLElement;
  private query: HTMLInputElement;
  private replacement: HTMLInputElement;
  private replaceRow: HTMLElement;
  private count: HTMLElement;
  private opts: FindOptions = { caseSensitive: false, wholeWord: false, regexp: false };
  private total = 0;

  constructor(private searcher: () => Searcher | null, private onClose: () => void) {
    this.el = document.createElement('div');
    this.el.className = 'find-bar';
    this.el.hidden = true;
    this.el.innerHTML = `
      <div class="find-row">
        <input class="find-query" type="text" placeholder="查找" spellcheck="false">
        <button data-opt="caseSensitive" title="区分大小写">Aa</button>
        <button data-opt="wholeWord" title="全字匹配">\u201cW\u201d</button>
        <button data-opt="regexp" title="正则表达式">.*</button>
        <span class="find-count"></span>
        <button data-act="prev" title="上一个 (Shift+Enter)">\u2191</button>
        <button data-act="next" title="下一个 (Enter)">\u2193</button>
        <button data-act="toggle-replace" title="替换">\u21c4</button>
        <button data-act="close" title="关闭 (Esc)">\u2715</button>
      </div>
      <div class="find-row replace-row" hidden>
        <input class="find-replacement" type="text" placeholder="替换为" spellcheck="false">
        <button data-act="replace">替换</button>
        <button data-act="replaceAll">全部替换</button>
      </div>`;
    this.query = this.el.querySelector('.find-query')!;
    this.replacement = this.el.querySelector('.find-replacement')!;
    this.replaceRow = this.el.querySelector('.replace-row')!;
    this.count = this.el.querySelector('.find-count')!;
    this.query.addEventListener('input', () => this.refresh());
    this.el.addEventListener('keydown', (e) => {
      if (e.key === 'Escape') { e.preventDefault(); this.close(); }
      else if (e.key === 'Enter' && e.target === this.query) { e.preventDefault(); if (e.shiftKey) this.prev(); else this.next(); }
      else if (e.key === 'Enter' && e.target === this.replacement) { e.preventDefault(); this.replace(); }
    });
    this.el.addEventListener('mousedown', (e) => { if ((e.target as HTMLElement).tagName === 'BUTTON') e.preventDefault(); });
    this.el.addEventListener('click', (e) => {
      const b = (e.target as HTMLElement).closest('button');
      if (!b) return;
      const opt = b.dataset.opt as keyof FindOptions | undefined;
      if (opt) { this.opts[opt] = !this.opts[opt]; b.classList.toggle('on', this.opts[opt]); this.refresh(); return; }
      switch (b.dataset.act) {
        case 'prev': this.prev(); break;
        case 'next': this.next(); break;
        case 'toggle-replace': this.replaceRow.hidden = !this.replaceRow.hidden; break;
        case 'replace': this.replace(); break;
        case 'replaceAll': this.replaceAll(); break;
        case 'close': this.close(); break;
      }
    });
  }

  get open() { return !this.el.hidden; }

  show(withReplace: boolean, seed = '') {
    this.el.hidden = false;
    if (withReplace) this.replaceRow.hidden = false;
    if (seed && !seed.includes('\n')) this.query.value = seed;
    this.refresh();
    (withReplace && this.query.value ? this.replacement : this.query).focus();
    this.query.select();
  }

  // Shows the bar with a query and options chosen elsewhere (a result of the
  // workspace search), leaving the focus where it is.
  showQuery(query: string, opts: FindOptions) {
    this.el.hidden = false;
    this.query.value = query;
    this.opts = { ...opts };
    this.el.querySelectorAll<HTMLElement>('button[data-opt]').forEach((b) => b.classList.toggle('on', this.opts[b.dataset.opt as keyof FindOptions]));
    this.refresh();
  }

  showIndex(i: number) { this.show1(i); }

  close() {
    this.el.hidden = true;
    this.searcher()?.clear();
    this.onClose();
  }

  refresh() {
    const s = this.searcher();
    if (!s) return;
    this.total = this.query.value ? s.setQuery(this.query.value, this.opts) : (s.clear(), 0);
    this.count.textContent = this.query.value ? (this.total ? `${this.total} 处` : '无结果') : '';
  }

  private show1(i: number) { if (this.total) this.count.textContent = `${i}/${this.total}`; }

  next() { if (!this.open) return this.show(false); const s = this.searcher(); if (s) this.show1(s.next()); }
  prev() { if (!this.open) return this.show(false); const s = this.searcher(); if (s) this.show1(s.prev()); }
  replace() {
    const s = this.searcher();
    if (!s) return;
    s.replace(this.replacement.value);
    this.refresh();
    this.show1(s.next());
  }
  replaceAll() {
    const s = this.searcher();
    if (!s) return;
    const n = s.replaceAll(this.replacement.value);
    this.refresh();
    this.count.textContent = `已替换 ${n} 处`;
  }
}
