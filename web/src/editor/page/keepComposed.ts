// An input method that goes away in the middle of a composition (its process
// died or was restarted) ends it with nothing, and the engine then removes the
// text it was showing. What the user saw composed is kept instead: the window
// says when the input method left the session ("inputMethodLost"), and a
// composition that ended empty close to that moment has its last shown text
// inserted where it began. A composition the user cancels (Escape, Backspace
// over the last letter) ends the same way but with no input method lost, and
// is let go as the input method meant.

// How far apart the composition's end and the window's word may be.
export const LOST_MS = 2000;
// How long the insertion waits for the editor to take in the engine's removal.
const SETTLE_MS = 30;
const SETTLE_TRIES = 40;

export interface ComposedTextHooks {
  // The surface's position of the selection's start, where a composition begins.
  start(): number;
  // The editor is still reading the composition's end from the page.
  busy(): boolean;
  insert(text: string, at: number): void;
}

export class ComposedText {
  private shown = '';
  // Where the running composition began, or where the one that ended empty
  // began until its text is inserted or let go.
  private at: number | null = null;
  private cancelled: { text: string; time: number } | null = null;
  private lostAt = -Infinity;

  constructor(dom: HTMLElement, private hooks: ComposedTextHooks, private now = () => performance.now()) {
    dom.addEventListener('compositionstart', () => {
      this.shown = '';
      this.cancelled = null;
      this.at = this.hooks.start();
    }, true);
    dom.addEventListener('compositionupdate', (e) => { this.shown = (e as CompositionEvent).data ?? ''; }, true);
    dom.addEventListener('compositionend', (e) => this.ended((e as CompositionEvent).data ?? ''), true);
  }

  // The surface's text changed: where the composition began moves with it
  // (staying before text inserted there).
  map(mapPos: (pos: number) => number): void {
    if (this.at !== null) this.at = mapPos(this.at);
  }

  // The window's word that the input method left.
  lost(): void {
    this.lostAt = this.now();
    if (this.cancelled && this.lostAt - this.cancelled.time <= LOST_MS) this.keep();
  }

  private ended(data: string) {
    const text = this.shown;
    this.shown = '';
    if (data !== '' || !text || this.at === null) {
      this.at = null;
      return;
    }
    this.cancelled = { text, time: this.now() };
    if (this.cancelled.time - this.lostAt <= LOST_MS) this.keep();
  }

  private keep() {
    const text = this.cancelled?.text ?? '';
    this.cancelled = null;
    let tries = 0;
    const put = () => {
      if (this.hooks.busy() && ++tries < SETTLE_TRIES) { setTimeout(put, SETTLE_MS); return; }
      const at = this.at;
      this.at = null;
      if (at !== null && text) this.hooks.insert(text, at);
    };
    setTimeout(put, SETTLE_MS);
  }
}
