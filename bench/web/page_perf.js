// Page benchmark scenario: open time, keystroke → report latency and
// keystroke → next frame, for the typing benchmark's 10 KB and 1 MB documents
// (pictures, formulas, tables, code) in both modes, and a 20 MiB document.
(async () => {
  const h = window.webkit.messageHandlers.bridge;
  const orig = h.postMessage.bind(h);
  let waiter = null;
  // "posted" is when the page calls postMessage; the engine then spends a few
  // more milliseconds serialising the text inside that call, timed separately.
  let postedAt = 0, returnedAt = 0;
  h.postMessage = (m) => {
    if (m.type !== 'contentChanged' && m.type !== 'contentEdited') { orig(m); return; }
    postedAt = performance.now();
    orig(m);
    returnedAt = performance.now();
    if (waiter) { const w = waiter; waiter = null; w(m); }
  };
  const log = (t) => orig({ type: '__log', text: String(t) });
  const wait = (ms) => new Promise(r => setTimeout(r, ms));
  const waitLoaded = async () => { while (document.body.dataset.loading === 'true') await wait(100); await wait(300); };
  const nextCC = () => new Promise(r => { waiter = r; });
  const send = (m) => window.__bridge.receive(m);
  const fetchText = async (name) => window.__benchDocs[name];
  const pct = (a, p) => { const s = [...a].sort((x, y) => x - y); return s[Math.min(s.length - 1, Math.floor(p * s.length))].toFixed(1); };
  // One keystroke every 60 ms (a fast typist); each is given 5 s before it counts as lost.
  async function typing(label, n) {
    const pm = document.querySelector('.ProseMirror') || document.querySelector('.cm-content');
    pm.focus();
    const posted = [], returned = [], exec = [], change = [], work = [], frame = [], bytes = [];
    let lost = 0;
    for (let i = 0; i < n; i++) {
      const p = Promise.race([nextCC(), wait(5000).then(() => null)]);
      window.__kestroChangeAt = 0;
      const t0 = performance.now();
      document.execCommand('insertText', false, i % 2 ? '字' : 'a');
      exec.push(performance.now() - t0);
      // Asked for after the editor has taken the change (its observer runs in
      // an earlier microtask), so the editor's own frame callbacks run first.
      const painted = new Promise(r => queueMicrotask(() => queueMicrotask(() => requestAnimationFrame(() => r(performance.now() - t0)))));
      const m = await p;
      frame.push(await painted);
      bytes.push(JSON.stringify(m).length);
      if (!m) { lost++; waiter = null; continue; }
      posted.push(postedAt - t0);
      returned.push(returnedAt - t0);
      if (window.__kestroChangeAt) change.push(window.__kestroChangeAt - t0);
      work.push(window.__kestroLastReportMs || 0);
      await wait(60);
    }
    if (!posted.length) { log(`${label}: no keystroke reported within 5 s`); return; }
    // Blocks far from the caret are left out of the engine's editing.
    { const pm = document.querySelector('.ProseMirror'); if (pm) log(`${label}: ${pm.querySelectorAll(':scope > [contenteditable=false]').length} of ${pm.children.length} blocks not editable`); }
    const mp = (a) => `${pct(a, 0.5)}/${pct(a, 0.95)}`;
    log(`${label} keystroke→contentChanged posted: median ${pct(posted, 0.5)} ms p95 ${pct(posted, 0.95)} ms (n=${posted.length}${lost ? `, ${lost} lost` : ''});`
      + ` postMessage returned ${mp(returned)} | engine insert ${mp(exec)}, change seen ${change.length ? mp(change) : '-'}, report work ${mp(work)}, next frame ${mp(frame)} ms (median/p95), message ${mp(bytes)} bytes`);
  }
  async function caretInMiddle() {
    const el = document.querySelector('.ProseMirror');
    if (el) {
      // A run of prose in the middle of the document.
      const w = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
      const texts = [];
      for (let t = w.nextNode(); t; t = w.nextNode()) if (t.data.length >= 4 && t.parentElement.closest('p')) texts.push(t);
      const t = texts[Math.floor(texts.length / 2)];
      t.parentElement.scrollIntoView();
      // On screen, the block is editable once the editor has looked again.
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      const r = document.createRange(); r.setStart(t, 3); r.collapse(true);
      getSelection().removeAllRanges(); getSelection().addRange(r);
    }
  }
  try {
    let generation = 0;
    for (const name of ['10kb', '1mb']) {
      const one = await fetchText(`${name}.md`);
      log(`${name} chars ${one.length}`);
      for (const mode of ['rich', 'source']) {
        let p = nextCC();
        let t0 = performance.now();
        if (mode === 'rich') send({ type: 'loadDocument', content: one, literal: false, encoding: 'utf-8', generation: ++generation });
        else send({ type: 'toggleSourceMode', on: true });
        let m = await p;
        log(`${name} ${mode}: open→first report ${(performance.now() - t0).toFixed(0)} ms (source=${m.sourceMode}, same=${m.text === one})`);
        await wait(300);
        await waitLoaded();
        if (mode === 'rich') await caretInMiddle();
        else { const v = document.querySelector('.cm-content'); v.focus(); }
        await wait(2000); await typing(`${name} ${mode}`, 100);
      }
      send({ type: 'toggleSourceMode', on: false });
      await wait(1000);
    }
    const big = await fetchText('20mb.md');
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
    m = await Promise.race([p, wait(10000).then(() => null)]);
    if (!m) { waiter = null; log('20MiB: first edit not reported within 10 s'); }
    else log(`20MiB: first edit reported after ${(performance.now() - t0).toFixed(0)} ms (${m.type}, length ${m.length ?? m.text.length} vs ${big.length})`);
    await typing('20MiB source', 10);
  } catch (e) { log('ERR ' + e + ' ' + e.stack); }
  orig({ type: '__done' });
})();
