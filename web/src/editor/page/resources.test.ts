// @vitest-environment jsdom
// Raw HTML and pictures of a document opened from someone else: what the
// rich view may load, and what it may look like.
import { afterEach, describe, expect, it } from 'vitest';
import { sanitizeHtml } from '../rich/nodeViews';
import { secureResources, newDocumentShown, setRemoteImagesSetting } from './resources';
import { env } from './env';

function show(html: string): HTMLElement {
  const el = document.createElement('div');
  el.innerHTML = sanitizeHtml(html);
  secureResources(el);
  document.body.append(el);
  return el;
}

// Every address the shown markup would fetch.
function loads(el: HTMLElement): string[] {
  const out: string[] = [];
  for (const n of Array.from(el.querySelectorAll('*'))) {
    for (const a of ['src', 'srcset', 'poster', 'background', 'href', 'xlink:href', 'data']) {
      const v = n.getAttribute(a);
      if (v !== null && !(n.localName === 'a' && a === 'href')) out.push(`${n.localName}@${a}=${v}`);
    }
  }
  return out;
}

afterEach(() => {
  document.body.textContent = '';
  setRemoteImagesSetting(false);
  newDocumentShown();
  env.docDir = '';
});

describe('raw HTML in the rich view', () => {
  it('cannot dress up as the editor', () => {
    const el = show('<div class="palette-backdrop"><div class="palette"><p>Kestro 需要重新验证您的帐户</p><a href="https://x.example">继续</a></div></div>');
    expect(el.querySelector('[class]')).toBeNull();
    expect(el.textContent).toContain('继续');
  });

  it.each([
    ['<img src="https://t.example/p.png" srcset="https://t.example/2x.png 2x">', []],
    ['<picture><source srcset="https://t.example/p.png"><img src="pic.png"></picture>', ['img@src=kestro-image:///docs/pic.png']],
    ['<img src="../../home/u/.ssh/id_rsa">', ['img@src=kestro-image:///home/u/.ssh/id_rsa']],
    ['<img src="file:///etc/shadow">', []],  // the sanitiser already drops file: addresses
    ['<img src="file://host/share/a.png">', []],
    ['<audio src="https://t.example/a.mp3" autoplay loop></audio>', []],
    ['<video src="movie.mp4" poster="https://t.example/p.png" autoplay></video>', []],
    ['<svg><image href="https://t.example/s.png"></image><use href="https://t.example/u.svg#x"></use></svg>', []],
    ['<table background="https://t.example/bg.png"><tr><td>x</td></tr></table>', []],
  ])('%s loads only %j', (html, expected) => {
    env.docDir = '/docs';
    const el = show(html);
    expect(loads(el)).toEqual(expected);
    expect(el.querySelector('[autoplay]')).toBeNull();
  });

  it('holds web pictures and media until the user allows them', () => {
    const el = show('<p><img src="https://t.example/p.png" alt="p"><audio src="https://t.example/a.mp3" autoplay></audio></p>');
    expect(loads(el)).toEqual([]);
    const bar = document.querySelector('.remote-images-bar');
    expect(bar?.textContent).toContain('显示远程图片');
    (bar!.querySelector('button') as HTMLButtonElement).click();
    expect(loads(el)).toEqual(['img@src=https://t.example/p.png', 'audio@src=https://t.example/a.mp3']);
    expect(el.querySelector('audio')!.hasAttribute('autoplay')).toBe(false);
    expect(document.querySelector('.remote-images-bar')).toBeNull();

    // The allowance was for that document only.
    newDocumentShown();
    expect(loads(show('<img src="https://t.example/q.png">'))).toEqual([]);
  });

  it('shows web pictures at once with the setting on', () => {
    setRemoteImagesSetting(true);
    expect(loads(show('<img src="https://t.example/p.png">'))).toEqual(['img@src=https://t.example/p.png']);
    expect(document.querySelector('.remote-images-bar')).toBeNull();
  });
});
