import type { Message } from '../bridge';

export type Colors = Record<string, string>;

// What the tab logic needs from one terminal emulator.
export interface TermView {
  readonly element: HTMLElement | null;
  // done runs once the emulator has processed the bytes.
  write(bytes: Uint8Array, done?: () => void): void;
  notice(text: string): void;
  size(): { cols: number; rows: number };
  fit(): void;
  focus(): void;
  setTheme(colors: Colors, dark: boolean): void;
  onInput(listener: (text: string) => void): void;
  onResize(listener: (cols: number, rows: number) => void): void;
  onCwd(listener: (path: string) => void): void;
  dispose(): void;
}

export interface TabHost {
  post(message: Message): void;
  createView(): TermView;
  // Called after every change of the tab list or the active tab.
  render(tabs: readonly TabInfo[], activeId: string | null): void;
  makeToken(): string;
  makeId(): string;
}

export interface TabInfo {
  id: string;
  title: string;
  exited: boolean;
  view: TermView;
}
