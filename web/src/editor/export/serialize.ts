// hast → HTML or XHTML text. XHTML output is well-formed XML: every element
// closed, every attribute quoted with a value, text escaped with the XML
// entities only, and characters that XML forbids removed.
import type { Root, RootContent, Element, Properties } from 'hast';
import { find, html as htmlSchema } from 'property-information';

const VOID = new Set(['area', 'base', 'br', 'col', 'embed', 'hr', 'img', 'input', 'link', 'meta', 'source', 'track', 'wbr']);
// eslint-disable-next-line no-control-regex
const XML_INVALID = /[\u0000-\u0008\u000b\u000c\u000e-\u001f\ufffe\uffff]|[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/g;

export function xmlSafe(text: string): string { return text.replace(XML_INVALID, ''); }

export function escapeText(text: string): string {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
}

export function escapeAttr(text: string): string {
  return escapeText(text).replace(/"/g, '&quot;');
}

function attributes(props: Properties | undefined, xhtml: boolean): string {
  if (!props) return '';
  let out = '';
  for (const [key, value] of Object.entries(props)) {
    if (value === null || value === undefined || value === false) continue;
    const info = find(htmlSchema, key);
    const name = info.attribute;
    if (!/^[a-zA-Z_:][-a-zA-Z0-9_:.]*$/.test(name)) continue;
    let text: string;
    if (value === true) {
      if (!xhtml) { out += ' ' + name; continue; }
      text = name;
    } else if (Array.isArray(value)) text = value.join(info.commaSeparated ? ', ' : ' ');
    else text = String(value);
    if (xhtml) text = xmlSafe(text);
    out += ` ${name}="${escapeAttr(text)}"`;
  }
  return out;
}

export function toHtmlString(node: Root | RootContent | RootContent[], mode: 'html' | 'xhtml' = 'html'): string {
  const xhtml = mode === 'xhtml';
  const parts: string[] = [];
  const walk = (n: Root | RootContent) => {
    switch (n.type) {
      case 'root': n.children.forEach(walk); break;
      case 'text': parts.push(escapeText(xhtml ? xmlSafe(n.value) : n.value)); break;
      case 'element': {
        const el = n as Element;
        const tag = el.tagName;
        parts.push('<' + tag + attributes(el.properties, xhtml));
        if (VOID.has(tag)) { parts.push(xhtml ? '/>' : '>'); break; }
        parts.push('>');
        const kids = tag === 'template' && el.content ? el.content.children : el.children;
        kids.forEach(walk);
        parts.push('</' + tag + '>');
        break;
      }
      case 'raw': if (!xhtml) parts.push(n.value); break;
      default: break; // comments and doctypes are not part of exported bodies
    }
  };
  if (Array.isArray(node)) node.forEach(walk); else walk(node);
  return parts.join('');
}
