import { Terminal, type ITheme } from '@xterm/xterm';
import { FitAddon } from '@xterm/addon-fit';
import { WebLinksAddon } from '@xterm/addon-web-links';
import { Unicode11Addon } from '@xterm/addon-unicode11';
import { parseOsc7 } from './osc7';
import type { Colors, TermView } from './protocol';

const encoder = new TextEncoder();

function themeFrom(colors: Colors, dark: boolean): ITheme {
  const bg = colors['term-bg'] ?? (dark ? '#1e1e1e' : '#ffffff');
  const fg = colors['term-fg'] ?? (dark ? '#cccccc' : '#333333');
  return {
    background: bg,
    foreground: fg,
    cursor: fg,
    cursorAccent: bg,
    selectionBackground: dark ? '#264f78' : '#add6ff',
    selectionInactiveBackground: dark ? '#3a3d41' : '#e5ebf1',
  };
}

// One xterm.js emulator in its own element.
export class XtermView implements TermView {
  readonly element: HTMLElement;
  private readonly term: Terminal;
  private readonly fitAddon = new FitAddon();
  private disposed = false;

  constructor(openLink: (uri: string) => void) {
    this.element = document.createElement('div');
    this.element.className = 'term-pane';
    this.term = new Terminal({
      allowProposedApi: true,
      fontFamily: '"DejaVu Sans Mono", "Noto Sans Mono CJK SC", "Noto Sans Mono", monospace',
      fontSize: 13,
      scrollback: 5000,
      cursorBlink: true,
      macOptionIsMeta: false,
      // Hyperlinks the output declares (OSC 8) go the same way as detected
      // ones: to the native side, which asks before opening. The emulator's own
      // confirm() would be a page dialog that the window cannot close safely.
      linkHandler: { activate: (_event, uri) => openLink(uri), allowNonHttpProtocols: false },
    });
    this.term.loadAddon(this.fitAddon);
    this.term.loadAddon(new WebLinksAddon((_event, uri) => openLink(uri)));
    this.term.loadAddon(new Unicode11Addon());
    this.term.unicode.activeVersion = '11';
  }

  // The emulator measures its cells, so it opens once its element is in the page.
  open(): void {
    if (!this.term.element) this.term.open(this.element);
  }

  write(bytes: Uint8Array, done?: () => void): void {
    if (!this.disposed) this.term.write(bytes, done);
  }

  notice(text: string): void {
    if (!this.disposed) this.term.write(encoder.encode(`\r\n\x1b[2m${text}\x1b[0m\r\n`));
  }

  size(): { cols: number; rows: number } {
    return { cols: this.term.cols, rows: this.term.rows };
  }

  fit(): void {
    if (this.disposed || !this.term.element || this.element.offsetParent === null) return;
    try {
      this.fitAddon.fit();
    } catch {
      // Not laid out yet; the next resize fits it.
    }
  }

  focus(): void {
    if (!this.disposed) this.term.focus();
  }

  setTheme(colors: Colors, dark: boolean): void {
    this.term.options.theme = themeFrom(colors, dark);
  }

  onInput(listener: (text: string) => void): void {
    this.term.onData(listener);
    this.term.onBinary(listener);
  }

  onResize(listener: (cols: number, rows: number) => void): void {
    this.term.onResize(({ cols, rows }) => listener(cols, rows));
  }

  onCwd(listener: (path: string) => void): void {
    this.term.parser.registerOscHandler(7, (data) => {
      const path = parseOsc7(data);
      if (path) listener(path);
      return true;
    });
  }

  dispose(): void {
    if (this.disposed) return;
    this.disposed = true;
    this.term.dispose();
    this.element.remove();
  }
}
