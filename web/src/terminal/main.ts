import '@xterm/xterm/css/xterm.css';
import './terminal.css';
import { installBridge, post, type Message } from '../bridge';
import { TerminalTabs } from './tabs';
import type { TabInfo } from './protocol';
import { XtermView } from './xtermView';

const root = document.getElementById('terminal-root') ?? document.body;

function el<K extends keyof HTMLElementTagNameMap>(tag: K, className: string, text?: string): HTMLElementTagNameMap[K] {
  const node = document.createElement(tag);
  node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

const handle = el('div', 'term-resize-handle');
const header = el('div', 'term-header');
const tabStrip = el('div', 'term-tabs');
const addButton = el('button', 'term-icon term-add', '+');
addButton.title = '新建终端';
addButton.setAttribute('aria-label', addButton.title);
const actions = el('div', 'term-actions');
const revealButton = el('button', 'term-icon term-reveal', '⌂');
revealButton.title = '在文件管理器中显示';
revealButton.setAttribute('aria-label', revealButton.title);
const closeButton = el('button', 'term-icon term-close', '×');
closeButton.title = '隐藏终端';
closeButton.setAttribute('aria-label', closeButton.title);
actions.append(revealButton, closeButton);
header.append(tabStrip, addButton, actions);
const body = el('div', 'term-body');
root.append(handle, header, body);

let counter = 0;
const idPrefix = `tab-${Date.now().toString(36)}-${Math.floor(Math.random() * 1e6).toString(36)}`;

function makeToken(): string {
  const c = globalThis.crypto as Crypto | undefined;
  if (c && typeof c.randomUUID === 'function') return c.randomUUID();
  counter += 1;
  return `${idPrefix}-token-${counter}`;
}

const views = new Map<string, XtermView>();

const tabs = new TerminalTabs({
  post,
  makeToken,
  makeId: () => {
    counter += 1;
    return `${idPrefix}-${counter}`;
  },
  createView: () => new XtermView((uri) => window.open(uri, '_blank')),
  render: (list: readonly TabInfo[], activeId: string | null) => render(list, activeId),
});

function render(list: readonly TabInfo[], activeId: string | null): void {
  tabStrip.replaceChildren();
  for (const tab of list) {
    const item = el('div', 'term-tab' + (tab.id === activeId ? ' active' : '') + (tab.exited ? ' exited' : ''));
    item.dataset.id = tab.id;
    const label = el('span', 'term-tab-title', tab.title);
    const close = el('button', 'term-icon term-tab-close', '×');
    close.title = '关闭终端';
    close.setAttribute('aria-label', close.title);
    close.addEventListener('click', (event) => {
      event.stopPropagation();
      tabs.closeTab(tab.id);
    });
    item.addEventListener('click', () => tabs.activate(tab.id));
    item.append(label, close);
    tabStrip.append(item);

    const view = tab.view as XtermView;
    if (!views.has(tab.id)) {
      views.set(tab.id, view);
      body.append(view.element);
      view.open();
    }
    view.element.classList.toggle('active', tab.id === activeId);
  }
  for (const [id] of views) {
    if (!list.some((t) => t.id === id)) views.delete(id);
  }
}

addButton.addEventListener('click', () => tabs.newTab());
revealButton.addEventListener('click', () => tabs.revealActive());
closeButton.addEventListener('click', () => tabs.hide());

// Dragging the top edge asks the window for a taller or shorter pane.
let dragY: number | null = null;
handle.addEventListener('pointerdown', (event) => {
  dragY = event.screenY;
  handle.setPointerCapture(event.pointerId);
  event.preventDefault();
});
handle.addEventListener('pointermove', (event) => {
  if (dragY === null) return;
  const delta = dragY - event.screenY;
  if (delta !== 0) {
    post({ type: 'setHeight', delta });
    dragY = event.screenY;
  }
});
const endDrag = (event: PointerEvent) => {
  if (dragY === null) return;
  dragY = null;
  if (handle.hasPointerCapture(event.pointerId)) handle.releasePointerCapture(event.pointerId);
};
handle.addEventListener('pointerup', endDrag);
handle.addEventListener('pointercancel', endDrag);

// Every size change of the page refits the shown emulator; xterm reports the
// new grid, which goes to the shell as termResize.
new ResizeObserver(() => {
  const active = tabs.active;
  if (active) views.get(active)?.fit();
}).observe(body);

function applyColors(msg: Message): void {
  const colors = msg.colors;
  if (!colors || typeof colors !== 'object') return;
  for (const [key, value] of Object.entries(colors as Record<string, unknown>)) {
    if (typeof value === 'string') document.documentElement.style.setProperty(`--${key}`, value);
  }
  document.documentElement.classList.toggle('dark', msg.dark === true);
}

// The window gave the terminal the keyboard (shown, F6): it goes to the
// shell of the active tab.
window.addEventListener('focus', () => {
  const active = document.activeElement;
  if (tabs.active && (!active || active === document.body || active === document.documentElement)) views.get(tabs.active)?.focus();
});

window.addEventListener('error', (event) => {
  post({ type: 'console', level: 'error', text: String(event.message ?? event) });
});
window.addEventListener('unhandledrejection', (event) => {
  post({ type: 'console', level: 'error', text: String(event.reason) });
});

installBridge('__termBridge', (msg) => {
  if (msg.type === 'setTheme') applyColors(msg);
  tabs.receive(msg);
});
