// WeChat Official Account article layout. The WeChat editor drops style
// sheets, classes and scripts, so every style is written inline.
import type { Root as MdRoot } from 'mdast';
import type { Element, RootContent } from 'hast';
import { toHast, classes } from './hast';
import type { ImageResolver } from './images';
import { toHtmlString } from './serialize';

export interface WechatTheme { key: string; name: string; desc: string; swatch: string[] }

interface Palette { accent: string; text: string; soft: string; quoteBg: string; codeBg: string; heading: 'bar' | 'underline' | 'center' | 'block'; font: string }

const SANS = "-apple-system,BlinkMacSystemFont,'PingFang SC','Hiragino Sans GB','Microsoft YaHei',sans-serif";
const SERIF = "'Songti SC','STSong','Noto Serif SC','Source Han Serif SC',serif";

const THEMES: Array<WechatTheme & { p: Palette }> = [
  { key: 'default', name: '经典蓝', desc: '清爽的蓝色标题与引用，适合技术与资讯', swatch: ['#1e6fff', '#f3f7ff', '#333333'],
    p: { accent: '#1e6fff', text: '#333333', soft: '#666666', quoteBg: '#f3f7ff', codeBg: '#f6f8fa', heading: 'bar', font: SANS } },
  { key: 'orange', name: '暖阳橙', desc: '温暖的橙色点缀，适合生活与故事', swatch: ['#f2762e', '#fff6ef', '#3f3f3f'],
    p: { accent: '#f2762e', text: '#3f3f3f', soft: '#7a6a5e', quoteBg: '#fff6ef', codeBg: '#fbf5f0', heading: 'underline', font: SANS } },
  { key: 'green', name: '墨绿', desc: '沉稳的墨绿配色，适合读书笔记与随笔', swatch: ['#2f7d5b', '#eef6f1', '#2c3a33'],
    p: { accent: '#2f7d5b', text: '#2c3a33', soft: '#5b6b63', quoteBg: '#eef6f1', codeBg: '#f3f7f4', heading: 'center', font: SERIF } },
  { key: 'purple', name: '雅紫', desc: '优雅的紫色色块标题，适合品牌与活动', swatch: ['#7b4fd6', '#f5f0ff', '#34303d'],
    p: { accent: '#7b4fd6', text: '#34303d', soft: '#6d6679', quoteBg: '#f5f0ff', codeBg: '#f7f5fb', heading: 'block', font: SANS } },
  { key: 'ink', name: '极简黑白', desc: '黑白灰的极简排版，专注文字本身', swatch: ['#222222', '#f5f5f5', '#222222'],
    p: { accent: '#222222', text: '#222222', soft: '#777777', quoteBg: '#f5f5f5', codeBg: '#f5f5f5', heading: 'underline', font: SERIF } },
];

export function wechatThemes(): WechatTheme[] {
  return THEMES.map(({ key, name, desc, swatch }) => ({ key, name, desc, swatch }));
}

const HL: Record<string, string> = {
  'hljs-keyword': '#cf222e', 'hljs-built_in': '#0550ae', 'hljs-type': '#8250df', 'hljs-literal': '#0550ae', 'hljs-number': '#0550ae',
  'hljs-string': '#0a3069', 'hljs-regexp': '#0a3069', 'hljs-comment': '#6e7781', 'hljs-title': '#8250df', 'hljs-attr': '#953800',
  'hljs-attribute': '#953800', 'hljs-variable': '#953800', 'hljs-name': '#116329', 'hljs-tag': '#116329', 'hljs-meta': '#6e7781',
  'hljs-symbol': '#0550ae', 'hljs-params': '#24292f', 'hljs-property': '#953800', 'hljs-addition': '#116329', 'hljs-deletion': '#82071e',
};

function headingStyle(level: number, p: Palette): string {
  const size = [0, 22, 19, 17, 16, 15, 15][level];
  const base = `margin:1.6em 0 0.8em;font-size:${size}px;font-weight:bold;line-height:1.4;color:${p.text};`;
  if (level > 2) return base + `color:${p.accent};`;
  switch (p.heading) {
    case 'bar': return base + `padding-left:10px;border-left:4px solid ${p.accent};`;
    case 'underline': return base + `padding-bottom:6px;border-bottom:2px solid ${p.accent};`;
    case 'center': return base + `text-align:center;color:${p.accent};`;
    case 'block': return base + (level === 1 ? `text-align:center;padding:8px 12px;background:${p.accent};color:#ffffff;border-radius:6px;` : `padding-left:10px;border-left:4px solid ${p.accent};color:${p.accent};`);
  }
}

function styleFor(el: Element, p: Palette, parentTag: string): string {
  const t = el.tagName;
  if (/^h[1-6]$/.test(t)) return headingStyle(Number(t[1]), p);
  switch (t) {
    case 'p': return `margin:0 0 1.2em;line-height:1.85;font-size:15px;color:${p.text};letter-spacing:0.5px;`;
    case 'blockquote': return `margin:0 0 1.2em;padding:10px 14px;border-left:4px solid ${p.accent};background:${p.quoteBg};color:${p.soft};border-radius:0 6px 6px 0;`;
    case 'a': return `color:${p.accent};text-decoration:none;border-bottom:1px solid ${p.accent};`;
    case 'strong': case 'b': return `font-weight:bold;color:${p.accent};`;
    case 'em': case 'i': return 'font-style:italic;';
    case 'del': return 'text-decoration:line-through;color:#999999;';
    case 'ul': case 'ol': return `margin:0 0 1.2em;padding-left:1.6em;color:${p.text};font-size:15px;line-height:1.85;`;
    case 'li': return 'margin:0.3em 0;';
    case 'pre': return `margin:0 0 1.2em;padding:12px 14px;background:${p.codeBg};border-radius:6px;overflow-x:auto;font-size:13px;line-height:1.6;white-space:pre;`;
    case 'code': return parentTag === 'pre'
      ? "font-family:Menlo,Consolas,'Courier New',monospace;font-size:13px;color:#24292f;background:none;white-space:pre;"
      : `font-family:Menlo,Consolas,'Courier New',monospace;font-size:13px;padding:2px 5px;margin:0 2px;border-radius:4px;background:${p.codeBg};color:${p.accent};`;
    case 'img': return 'display:block;max-width:100%;height:auto;margin:1em auto;border-radius:6px;';
    case 'table': return `width:100%;margin:0 0 1.2em;border-collapse:collapse;font-size:14px;color:${p.text};`;
    case 'th': return `padding:8px 10px;border:1px solid #e1e4e8;background:${p.quoteBg};font-weight:bold;text-align:left;`;
    case 'td': return 'padding:8px 10px;border:1px solid #e1e4e8;';
    case 'hr': return `margin:2em auto;border:0;border-top:1px solid ${p.accent};width:60%;opacity:0.5;`;
    case 'sup': return `font-size:12px;color:${p.accent};`;
    case 'section': return `margin-top:2em;padding-top:1em;border-top:1px dashed #dddddd;font-size:13px;color:${p.soft};`;
    default: return '';
  }
}

function inlineStyles(nodes: RootContent[], p: Palette, parentTag: string): void {
  for (const n of nodes) {
    if (n.type !== 'element') continue;
    let style = styleFor(n, p, parentTag);
    if (n.tagName === 'span') {
      const color = classes(n).map((c) => HL[c]).find(Boolean);
      if (color) style = `color:${color};`;
      if (classes(n).includes('hljs-comment')) style += 'font-style:italic;';
    }
    if (n.tagName === 'code' && classes(n).includes('math')) style = `font-family:'Times New Roman',serif;font-style:italic;color:${p.text};`;
    const align = n.properties?.align;
    if (typeof align === 'string') style += `text-align:${align};`;
    const props: Record<string, unknown> = {};
    for (const k of ['href', 'src', 'alt', 'title', 'colSpan', 'rowSpan', 'start']) if (n.properties?.[k] !== undefined) props[k] = n.properties[k];
    if (style) props.style = style;
    n.properties = props as Element['properties'];
    inlineStyles(n.children as RootContent[], p, n.tagName);
  }
}

export function wechatArticle(md: MdRoot, key: string, docDir: string, images?: ImageResolver): string | null {
  const theme = THEMES.find((t) => t.key === key);
  if (!theme) return null;
  const tree = toHast(md, { target: 'wechat', docDir, images });
  inlineStyles(tree.children, theme.p, '');
  const body = toHtmlString(tree, 'html');
  return `<section style="font-family:${theme.p.font.replace(/"/g, "'")};font-size:15px;line-height:1.85;color:${theme.p.text};padding:4px 2px;word-wrap:break-word;">${body}</section>`;
}
