// What a document's raw HTML and pictures may load in the rich view. After
// sanitising, every address that would make the page fetch something is
// settled here: local pictures go through the checking kestro-image: scheme,
// web pictures and media wait until the user allows them, media never play by
// themselves, and SVG references to outside files are dropped.
import { displaySrc, classifyImageSrc, remoteImages } from './images';

const BLOCKED = 'data-remote-src';
const BLOCKED_ATTR = 'data-remote-attr';
// Attributes that load something and that no shown element needs.
const LOADING_ATTRS = ['srcset', 'sizes', 'background', 'lowsrc', 'dynsrc', 'ping', 'longdesc', 'poster', 'autoplay'];

let bar: HTMLElement | null = null;

function hold(el: Element, attr: string, url: string): void {
  el.removeAttribute(attr);
  el.setAttribute(BLOCKED, url);
  el.setAttribute(BLOCKED_ATTR, attr);
  showBar();
}

// Points an <img> at where it may load from, or holds it back.
export function setImageSource(img: HTMLImageElement, src: string): void {
  img.removeAttribute(BLOCKED);
  img.removeAttribute(BLOCKED_ATTR);
  const url = displaySrc(src);
  if (url) { img.setAttribute('src', url); return; }
  const ref = classifyImageSrc(src);
  if (ref.kind === 'remote') hold(img, 'src', ref.url);
  else img.removeAttribute('src');
}

function settleMedia(el: Element): void {
  el.removeAttribute('autoplay');
  el.setAttribute('preload', 'none');
  const src = el.getAttribute('src');
  if (src === null) return;
  const ref = classifyImageSrc(src);
  if (ref.kind === 'remote' && remoteImages.allowed) el.setAttribute('src', ref.url);
  else if (ref.kind === 'remote') hold(el, 'src', ref.url);
  else if (ref.kind !== 'data') el.removeAttribute('src');  // local media are not served
}

export function secureResources(root: Element | DocumentFragment): void {
  for (const el of Array.from(root.querySelectorAll('*'))) {
    const tag = el.localName.toLowerCase();
    if (tag === 'source' || tag === 'track') { el.remove(); continue; }
    for (const a of LOADING_ATTRS) el.removeAttribute(a);
    if (tag === 'img') { setImageSource(el as HTMLImageElement, el.getAttribute('src') ?? ''); continue; }
    if (tag === 'audio' || tag === 'video') { settleMedia(el); continue; }
    if (tag === 'image' || tag === 'feimage' || tag === 'use') {
      const href = el.getAttribute('href') ?? el.getAttribute('xlink:href') ?? el.getAttributeNS('http://www.w3.org/1999/xlink', 'href');
      if (href !== null && !href.startsWith('#')) el.remove();
    }
  }
}

// The user allowed web pictures: load everything held back.
export function releaseHeld(root: ParentNode = document): void {
  for (const el of Array.from(root.querySelectorAll(`[${BLOCKED}]`))) {
    const attr = el.getAttribute(BLOCKED_ATTR) ?? 'src';
    el.setAttribute(attr, el.getAttribute(BLOCKED)!);
    el.removeAttribute(BLOCKED);
    el.removeAttribute(BLOCKED_ATTR);
  }
  hideBar();
}

function showBar(): void {
  if (remoteImages.allowed || typeof document === 'undefined') return;
  if (!bar) {
    bar = document.createElement('div');
    bar.className = 'remote-images-bar';
    const text = document.createElement('span');
    text.textContent = '已阻止此文档加载网络图片和媒体。';
    const button = document.createElement('button');
    button.type = 'button';
    button.textContent = '显示远程图片';
    button.addEventListener('click', () => { remoteImages.documentAllowed = true; releaseHeld(); });
    bar.append(text, button);
  }
  if (!bar.isConnected) document.body.prepend(bar);
}

function hideBar(): void { bar?.remove(); }

// A new document is shown: the previous one's allowance does not carry over.
export function newDocumentShown(): void {
  remoteImages.documentAllowed = false;
  hideBar();
}

// The setting "显示远程图片" changed.
export function setRemoteImagesSetting(on: boolean): void {
  remoteImages.setting = on;
  if (on) releaseHeld();
}
