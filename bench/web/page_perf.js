// Page benchmark scenario: open time and keystroke → contentChanged latency.
(async () => {
  const h = window.webkit.messageHandlers.bridge;
  const orig = h.postMessage.bind(h);
  let waiter = null;
  h.postMessage = (m) => { if (m.type === 'contentChanged' && waiter) { const w = waiter; waiter = null; w(m); } orig(m.type === 'contentChanged' ? { type: 'cc', len: m.text.length, gen: m.generation, src: m.sourceMode } : m); };
  const log = (t) => orig({ type: '__log', text: String(t) });
  const wait = (ms) => new Promise(r => setTimeout(r, ms));
  const waitLoaded = async () => { while (document.body.dataset.loading === 'true') await wait(100); await wait(300); };
  const nextCC = () => new Promise(r => { waiter = r; });
  const send = (m) => window.__bridge.receive(m);
  const fetchText = async (p) => (await fetch(p)).text();
  const pct = (a, p) => { const s = [...a].sort((x, y) => x - y); return s[Math.min(s.length - 1, Math.floor(p * s.length))].toFixed(1); };
  async function typing(label, n) {
    const pm = document.querySelector('.ProseMirror') || document.querySelector('.cm-content');
    pm.focus();
    const times = [];
    for (let i = 0; i < n; i++) {
      const p = nextCC();
      const t0 = performance.now();
      document.execCommand('insertText', false, i % 2 ? '字' : 'a');
      await p;
      times.push(performance.now() - t0);
      await wait(5);
    }
    log(`${label} keystroke→contentChanged median ${pct(times, 0.5)} ms p95 ${pct(times, 0.95)} ms (n=${n})`);
  }
  function caretInMiddle() {
    const el = document.querySelector('.ProseMirror');
    if (el) {
      const ps = el.querySelectorAll(':scope > p');
      const p = ps[Math.floor(ps.length / 2)];
      p.scrollIntoView();
      const r = document.createRange(); r.setStart(p.firstChild, 3); r.collapse(true);
      getSelection().removeAllRanges(); getSelection().addRange(r);
    }
  }
  try {
    const one = await fetchText('__DIR__/1mb.md');
    log('1mb chars ' + one.length);
    for (const mode of ['rich', 'source']) {
      let p = nextCC();
      let t0 = performance.now();
      if (mode === 'rich') send({ type: 'loadDocument', content: one, literal: false, encoding: 'utf-8', generation: 1 });
      else send({ type: 'toggleSourceMode', on: true });
      let m = await p;
      log(`${mode}: open→first contentChanged ${(performance.now() - t0).toFixed(0)} ms (source=${m.sourceMode}, same=${m.text === one})`);
      await wait(300);
      if (mode === 'rich') caretInMiddle();
      else { const v = document.querySelector('.cm-content'); v.focus(); }
      await wait(100);
      await waitLoaded(); await typing(mode, 40);
    }
    const big = await fetchText('__DIR__/20mb.md');
    let p = nextCC();
    let t0 = performance.now();
    send({ type: 'loadDocument', content: big, literal: false, encoding: 'utf-8', generation: 2 });
    let m = await p;
    log(`20MiB: first contentChanged ${(performance.now() - t0).toFixed(0)} ms sourceMode=${m.sourceMode}`);
    await wait(100);
    const c = document.querySelector('.cm-content'); c.focus();
    p = nextCC();
    t0 = performance.now();
    document.execCommand('insertText', false, 'x');
    m = await p;
    log(`20MiB: first edit reported after ${(performance.now() - t0).toFixed(0)} ms, len ${m.text.length} vs ${big.length}`);
    await typing('20MiB source', 10);
  } catch (e) { log('ERR ' + e + ' ' + e.stack); }
  orig({ type: '__done' });
})();
