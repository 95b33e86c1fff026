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
