// The command palette: every formatting command, source mode, find and the
// other editor commands, filtered as you type.
export interface Command { id: string; title: string; hint?: string; run(): void }

export class Palette {
  el: HTMLElement;
  private input: HTMLInputElement;
  private list: HTMLElement;
  private shown: Command[] = [];
  private index = 0;
  private restoreFocus: (() => void) | null = null;

  constructor(private commands: () => Command[]) {
    this.el = document.createElement('div');
    this.el.className = 'palette-backdrop';
    this.el.hidden = true;
    this.el.innerHTML = '<div class="palette"><input type="text" placeholder="输入命令…" spellcheck="false"><ul></ul></div>';
    this.input = this.el.querySelector('input')!;
    this.list = this.el.querySelector('ul')!;
    this.input.addEventListener('input', () => { this.index = 0; this.render(); });
    this.input.addEventListener('keydown', (e) => {
      if (e.isComposing) return;
      if (e.key === 'ArrowDown') { e.preventDefault(); this.move(1); }
      else if (e.key === 'ArrowUp') { e.preventDefault(); this.move(-1); }
      else if (e.key === 'Enter') { e.preventDefault(); this.choose(this.shown[this.index]); }
      else if (e.key === 'Escape') { e.preventDefault(); this.close(true); }
    });
    this.el.addEventListener('mousedown', (e) => { if (e.target === this.el) { e.preventDefault(); this.close(true); } });
    this.list.addEventListener('mousedown', (e) => {
      const li = (e.target as HTMLElement).closest('li');
      if (!li) return;
      e.preventDefault();
      this.choose(this.shown[Number(li.dataset.index)]);
    });
  }

  openPalette(restoreFocus: () => void) {
    this.restoreFocus = restoreFocus;
    this.el.hidden = false;
    this.input.value = '';
    this.index = 0;
    this.render();
    this.input.focus();
  }

  close(refocus: boolean) {
    this.el.hidden = true;
    if (refocus) this.restoreFocus?.();
  }

  private move(d: number) {
    if (!this.shown.length) return;
    this.index = (this.index + d + this.shown.length) % this.shown.length;
    this.render();
  }

  private choose(cmd: Command | undefined) {
    if (!cmd) return;
    this.close(true);
    cmd.run();
  }

  private render() {
    const q = this.input.value.trim().toLowerCase();
    this.shown = this.commands().filter((c) => !q || c.title.toLowerCase().includes(q) || c.id.toLowerCase().includes(q));
    this.list.textContent = '';
    this.shown.forEach((c, i) => {
      const li = document.createElement('li');
      li.dataset.index = String(i);
      li.className = i === this.index ? 'active' : '';
      const t = document.createElement('span');
      t.textContent = c.title;
      li.appendChild(t);
      if (c.hint) { const h = document.createElement('kbd'); h.textContent = c.hint; li.appendChild(h); }
      this.list.appendChild(li);
    });
    this.list.querySelector('.active')?.scrollIntoView({ block: 'nearest' });
  }
}

// A small dialog asking for one or two values (link address, image address).
export function askValues(fields: Array<{ label: string; placeholder?: string; value?: string }>, done: (values: string[] | null) => void, restoreFocus: () => void): void {
  const back = document.createElement('div');
  back.className = 'palette-backdrop';
  const box = document.createElement('form');
  box.className = 'palette ask';
  const inputs = fields.map((f) => {
    const label = document.createElement('label');
    label.textContent = f.label;
    const input = document.createElement('input');
    input.type = 'text';
    input.placeholder = f.placeholder ?? '';
    input.value = f.value ?? '';
    input.spellcheck = false;
    label.appendChild(input);
    box.appendChild(label);
    return input;
  });
  const finish = (values: string[] | null) => { back.remove(); restoreFocus(); done(values); };
  box.addEventListener('submit', (e) => { e.preventDefault(); finish(inputs.map((i) => i.value)); });
  box.addEventListener('keydown', (e) => { if (e.key === 'Escape') { e.preventDefault(); finish(null); } });
  back.addEventListener('mousedown', (e) => { if (e.target === back) { e.preventDefault(); finish(null); } });
  const ok = document.createElement('button');
  ok.type = 'submit';
  ok.textContent = '好';
  box.appendChild(ok);
  back.appendChild(box);
  document.body.appendChild(back);
  inputs[0].focus();
}
