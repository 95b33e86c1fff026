import { describe, expect, it } from 'vitest';
import type { Message } from '../bridge';
import { decodeBase64 } from './bytes';
import { parseOsc7 } from './osc7';
import type { Colors, TabInfo, TermView } from './protocol';
import { ACK_STEP, TerminalTabs } from './tabs';

class FakeView implements TermView {
  readonly element = null;
  written: number[] = [];
  notices: string[] = [];
  cols = 80;
  rows = 24;
  disposed = false;
  theme: { colors: Colors; dark: boolean } | null = null;
  input?: (text: string) => void;
  resized?: (cols: number, rows: number) => void;
  cwd?: (path: string) => void;
  write(bytes: Uint8Array, done?: () => void) { this.written.push(...bytes); done?.(); }
  notice(text: string) { this.notices.push(text); }
  size() { return { cols: this.cols, rows: this.rows }; }
  fit() {}
  focus() {}
  setTheme(colors: Colors, dark: boolean) { this.theme = { colors, dark }; }
  onInput(l: (text: string) => void) { this.input = l; }
  onResize(l: (cols: number, rows: number) => void) { this.resized = l; }
  onCwd(l: (path: string) => void) { this.cwd = l; }
  dispose() { this.disposed = true; }
}

function setup() {
  const posted: Message[] = [];
  const views: FakeView[] = [];
  let rendered: { tabs: readonly TabInfo[]; active: string | null } = { tabs: [], active: null };
  let n = 0;
  const tabs = new TerminalTabs({
    post: (m) => posted.push(m),
    createView: () => {
      const v = new FakeView();
      views.push(v);
      return v;
    },
    render: (list, active) => { rendered = { tabs: [...list], active }; },
    makeToken: () => `tok-${++n}`,
    makeId: () => `tab-${++n}`,
  });
  return { tabs, posted, views, rendered: () => rendered };
}

const b64 = (bytes: number[]) => btoa(String.fromCharCode(...bytes));

describe('terminal tabs', () => {
  it('opens a first tab when shown, with the start folder and the fitted size', () => {
    const { tabs, posted, views } = setup();
    tabs.receive({ type: 'setVisible', visible: true, cwd: '/home/u/docs' });
    expect(posted).toEqual([{ type: 'termSpawn', token: 'tok-2', id: 'tab-1', cols: 80, rows: 24, cwd: '/home/u/docs' }]);
    tabs.receive({ type: 'setVisible', visible: true, cwd: '' });
    expect(views.length).toBe(1);
    // Size changes before the answer are reported once the session exists.
    views[0].cols = 100;
    views[0].resized!(100, 24);
    expect(posted.length).toBe(1);
    tabs.receive({ type: 'termSpawnResponse', token: 'tok-2', result: { success: true, id: 'tab-1', shell: '/usr/bin/zsh', cwd: '/home/u/docs' } });
    expect(posted[1]).toEqual({ type: 'termResize', id: 'tab-1', cols: 100, rows: 24 });
    views[0].resized!(90, 30);
    expect(posted[2]).toEqual({ type: 'termResize', id: 'tab-1', cols: 90, rows: 30 });
  });

  it('routes output bytes by id and reassembles split characters in the emulator', () => {
    const { tabs, views } = setup();
    const a = tabs.newTab();
    const b = tabs.newTab();
    const bytes = [...new TextEncoder().encode('中\x1b[31m')];
    tabs.receive({ type: 'termData', id: a, data: b64(bytes.slice(0, 2)) });
    tabs.receive({ type: 'termData', id: b, data: b64([0x41]) });
    tabs.receive({ type: 'termData', id: a, data: b64(bytes.slice(2)) });
    tabs.receive({ type: 'termData', id: 'other', data: b64([0x42]) });
    expect(views[0].written).toEqual(bytes);
    expect(views[1].written).toEqual([0x41]);
  });

  it('acknowledges processed output in steps', () => {
    const { tabs, posted } = setup();
    const id = tabs.newTab();
    posted.length = 0;
    const chunk = new Array(40 * 1024).fill(0x61);
    tabs.receive({ type: 'termData', id, data: b64(chunk) });
    expect(posted).toEqual([]);
    tabs.receive({ type: 'termData', id, data: b64(chunk) });
    expect(posted).toEqual([{ type: 'termAck', id, bytes: 80 * 1024 }]);
    expect(80 * 1024).toBeGreaterThanOrEqual(ACK_STEP);
  });

  it('sends key input as termWrite and stops after the session has ended', () => {
    const { tabs, posted, views, rendered } = setup();
    const id = tabs.newTab();
    posted.length = 0;
    views[0].input!('ls\r');
    views[0].input!('\x03');
    tabs.receive({ type: 'termExit', id, code: 130 });
    views[0].input!('x');
    expect(posted).toEqual([
      { type: 'termWrite', id, data: 'ls\r' },
      { type: 'termWrite', id, data: '\x03' },
    ]);
    expect(views[0].notices).toEqual(['[进程已结束，退出码 130]']);
    expect(rendered().tabs[0].exited).toBe(true);
  });

  it('closing a tab disposes its session; closing the last hides the pane', () => {
    const { tabs, posted, views, rendered } = setup();
    const a = tabs.newTab();
    const b = tabs.newTab();
    expect(tabs.active).toBe(b);
    posted.length = 0;
    tabs.closeTab(b);
    expect(posted).toEqual([{ type: 'termDispose', id: b }]);
    expect(views[1].disposed).toBe(true);
    expect(rendered().active).toBe(a);
    tabs.closeTab(a);
    expect(posted.slice(1)).toEqual([{ type: 'termDispose', id: a }, { type: 'setVisible', visible: false }]);
    expect(rendered().tabs).toEqual([]);
  });

  it('follows OSC 7 folders and reveals the last one seen', () => {
    const { tabs, posted, views, rendered } = setup();
    const id = tabs.newTab();
    posted.length = 0;
    tabs.revealActive();
    expect(posted[0]).toEqual({ type: 'termRevealCwd', token: 'tok-3', id });
    views[0].cwd!('/srv/project x');
    expect(rendered().tabs[0].title).toBe('project x');
    tabs.revealActive();
    expect(posted[1]).toEqual({ type: 'termRevealCwd', token: 'tok-4', id, cwd: '/srv/project x' });
    tabs.receive({ type: 'termRevealCwdResponse', token: 'tok-4', result: { success: false, error: '会话不存在或已退出（x）' } });
    expect(posted[2]).toEqual({ type: 'console', level: 'warn', text: '会话不存在或已退出（x）' });
  });

  it('applies the theme to existing and later tabs, and shows spawn failures', () => {
    const { tabs, views } = setup();
    tabs.newTab();
    const colors = { 'term-bg': '#1e1e1e', 'term-fg': '#cccccc' };
    tabs.receive({ type: 'setTheme', dark: true, colors });
    tabs.newTab();
    expect(views[0].theme).toEqual({ colors, dark: true });
    expect(views[1].theme).toEqual({ colors, dark: true });
    tabs.receive({ type: 'termSpawnResponse', token: 'tok-4', result: { success: false, id: 'tab-3', error: '无法创建伪终端（forkpty 失败）' } });
    expect(views[1].notices).toEqual(['[无法启动终端：无法创建伪终端（forkpty 失败）]']);
  });
});

describe('osc 7 and base64', () => {
  // Any program's output can send a report: only this machine's, well formed.
  it.each([
    ['file:///home/u', '/home/u'],
    ['file:///tmp', '/tmp'],
    ['file://localhost/srv/x', '/srv/x'],
    ['file:///a%20b/%E5%9B%BE%25', '/a b/图%'],
    ['file://h/etc', null],            // another host: the injected report of a hostile folder name
    ['file://host/home/u', null],
    ['file:///a%07%1B%5D0%3Bpwned', null],
    ['file:///bad%E5%9B', null],       // not UTF-8 once decoded
    ['file:///x%zz', null],
    ['file://host', null],
    ['http://host/x', null],
  ])('%s', (data, expected) => {
    expect(parseOsc7(data)).toBe(expected);
  });

  it('decodes bytes, not text', () => {
    expect([...decodeBase64('//79AD4/')]).toEqual([0xff, 0xfe, 0xfd, 0x00, 0x3e, 0x3f]);
    expect(decodeBase64('%%%').length).toBe(0);
  });
});
