import type { Message } from '../bridge';
import { decodeBase64 } from './bytes';
import type { Colors, TabHost, TabInfo, TermView } from './protocol';

interface Tab extends TabInfo {
  cwd: string | null; // last folder the shell reported
  pendingToken: string | null;
  processed: number; // bytes parsed by the emulator, not yet acknowledged
}

// The native side holds a session's output back while more than a couple of
// mebibytes are unacknowledged; acknowledging in steps keeps the messages few.
export const ACK_STEP = 64 * 1024;

function str(value: unknown, fallback = ''): string {
  return typeof value === 'string' ? value : fallback;
}

function baseName(path: string): string {
  const trimmed = path.length > 1 ? path.replace(/\/+$/, '') : path;
  const slash = trimmed.lastIndexOf('/');
  const name = slash >= 0 ? trimmed.slice(slash + 1) : trimmed;
  return name || '/';
}

// The sessions as tabs: one session id per tab. Routes the native messages to
// the right emulator and turns the user's actions into requests.
export class TerminalTabs {
  private tabs: Tab[] = [];
  private activeId: string | null = null;
  private colors: Colors = {};
  private dark = false;
  private visible = false;
  private startCwd = '';
  private revealTokens = new Set<string>();

  constructor(private readonly host: TabHost) {}

  get list(): readonly TabInfo[] {
    return this.tabs;
  }

  get active(): string | null {
    return this.activeId;
  }

  get isVisible(): boolean {
    return this.visible;
  }

  receive(msg: Message): void {
    switch (msg.type) {
      case 'termData': {
        const tab = this.find(str(msg.id));
        if (!tab || typeof msg.data !== 'string') break;
        const bytes = decodeBase64(msg.data);
        tab.view.write(bytes, () => this.processed(tab, bytes.length));
        break;
      }
      case 'termExit': {
        const tab = this.find(str(msg.id));
        if (!tab || tab.exited) break;
        tab.exited = true;
        const code = typeof msg.code === 'number' ? msg.code : 0;
        tab.view.notice(code === -1 ? '[写入终端失败，会话已断开]' : `[进程已结束，退出码 ${code}]`);
        this.changed();
        break;
      }
      case 'termSpawnResponse': {
        const tab = this.tabs.find((t) => t.pendingToken !== null && t.pendingToken === msg.token);
        if (!tab) break;
        tab.pendingToken = null;
        const result = (msg.result ?? {}) as Record<string, unknown>;
        if (result.success !== true) {
          tab.exited = true;
          tab.view.notice(`[无法启动终端：${str(result.error, '未知错误')}]`);
        } else {
          if (typeof result.cwd === 'string' && !tab.cwd) tab.cwd = result.cwd;
          if (typeof result.shell === 'string') tab.title = baseName(result.shell);
          // The emulator may have changed size while the spawn was under way.
          const { cols, rows } = tab.view.size();
          this.host.post({ type: 'termResize', id: tab.id, cols, rows });
        }
        this.changed();
        break;
      }
      case 'termRevealCwdResponse': {
        const token = str(msg.token);
        if (!this.revealTokens.delete(token)) break;
        const result = (msg.result ?? {}) as Record<string, unknown>;
        if (result.success !== true) {
          this.host.post({ type: 'console', level: 'warn', text: str(result.error) });
        }
        break;
      }
      case 'setTheme': {
        this.colors = (msg.colors && typeof msg.colors === 'object' ? msg.colors : {}) as Colors;
        this.dark = msg.dark === true;
        for (const tab of this.tabs) tab.view.setTheme(this.colors, this.dark);
        break;
      }
      case 'setVisible': {
        this.visible = msg.visible === true;
        this.startCwd = str(msg.cwd);
        if (this.visible) {
          if (this.tabs.length === 0) this.newTab();
          this.activeView()?.fit();
          this.activeView()?.focus();
        }
        this.changed();
        break;
      }
      default:
        break;
    }
  }

  theme(): { colors: Colors; dark: boolean } {
    return { colors: this.colors, dark: this.dark };
  }

  newTab(): string {
    const view = this.host.createView();
    const id = this.host.makeId();
    const token = this.host.makeToken();
    const tab: Tab = { id, title: '终端', exited: false, view, cwd: null, pendingToken: token, processed: 0 };
    this.tabs.push(tab);
    this.activeId = id;
    view.setTheme(this.colors, this.dark);
    view.onInput((text) => {
      if (!tab.exited && text.length > 0) this.host.post({ type: 'termWrite', id, data: text });
    });
    view.onResize((cols, rows) => {
      if (!tab.exited && tab.pendingToken === null) this.host.post({ type: 'termResize', id, cols, rows });
    });
    view.onCwd((path) => {
      tab.cwd = path;
      tab.title = baseName(path);
      this.changed();
    });
    this.changed();
    view.fit();
    const { cols, rows } = view.size();
    const request: Message = { type: 'termSpawn', token, id, cols, rows };
    if (this.startCwd) request.cwd = this.startCwd;
    this.host.post(request);
    view.focus();
    return id;
  }

  closeTab(id: string): void {
    const index = this.tabs.findIndex((t) => t.id === id);
    if (index < 0) return;
    const [tab] = this.tabs.splice(index, 1);
    this.host.post({ type: 'termDispose', id });
    tab.view.dispose();
    if (this.activeId === id) {
      const next = this.tabs[Math.min(index, this.tabs.length - 1)];
      this.activeId = next ? next.id : null;
    }
    this.changed();
    if (this.tabs.length === 0) {
      this.host.post({ type: 'setVisible', visible: false });
    } else {
      this.activeView()?.fit();
      this.activeView()?.focus();
    }
  }

  activate(id: string): void {
    if (!this.find(id)) return;
    this.activeId = id;
    this.changed();
    this.activeView()?.fit();
    this.activeView()?.focus();
  }

  revealActive(): void {
    const tab = this.activeId ? this.find(this.activeId) : undefined;
    if (!tab) return;
    const token = this.host.makeToken();
    this.revealTokens.add(token);
    const request: Message = { type: 'termRevealCwd', token, id: tab.id };
    if (tab.cwd) request.cwd = tab.cwd;
    this.host.post(request);
  }

  hide(): void {
    this.host.post({ type: 'setVisible', visible: false });
  }

  cwdOf(id: string): string | null {
    return this.find(id)?.cwd ?? null;
  }

  private processed(tab: Tab, count: number): void {
    tab.processed += count;
    if (tab.processed >= ACK_STEP && !tab.exited && this.tabs.includes(tab)) {
      this.host.post({ type: 'termAck', id: tab.id, bytes: tab.processed });
      tab.processed = 0;
    }
  }

  private find(id: string): Tab | undefined {
    return this.tabs.find((t) => t.id === id);
  }

  private activeView(): TermView | undefined {
    return this.activeId ? this.find(this.activeId)?.view : undefined;
  }

  private changed(): void {
    this.host.render(this.tabs, this.activeId);
  }
}
