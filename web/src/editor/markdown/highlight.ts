// Code colouring shared by the rich view and the exports.
import { common, createLowlight } from 'lowlight';
import type { Root, ElementContent } from 'hast';

export const lowlight = createLowlight(common);

const ALIASES: Record<string, string> = {
  sh: 'bash', shell: 'bash', zsh: 'bash', console: 'bash', js: 'javascript', jsx: 'javascript', mjs: 'javascript',
  ts: 'typescript', tsx: 'typescript', py: 'python', rb: 'ruby', rs: 'rust', 'c++': 'cpp', cc: 'cpp', hpp: 'cpp', h: 'c',
  cs: 'csharp', 'c#': 'csharp', kt: 'kotlin', yml: 'yaml', html: 'xml', htm: 'xml', svg: 'xml', md: 'markdown',
  plsql: 'sql', toml: 'ini', conf: 'ini', golang: 'go', text: 'plaintext', txt: 'plaintext', patch: 'diff',
};

export function highlightLanguage(lang: string | null | undefined): string | null {
  if (!lang) return null;
  const l = lang.toLowerCase();
  const name = ALIASES[l] ?? l;
  return lowlight.registered(name) ? name : null;
}

export function highlightTree(code: string, lang: string | null | undefined): Root | null {
  const name = highlightLanguage(lang);
  if (!name || name === 'plaintext') return null;
  try {
    return lowlight.highlight(name, code);
  } catch {
    return null;
  }
}

// Flat list of (from, to, classes) ranges of a highlighted text.
export function highlightRanges(code: string, lang: string | null | undefined): Array<[number, number, string]> {
  const tree = highlightTree(code, lang);
  if (!tree) return [];
  const out: Array<[number, number, string]> = [];
  let pos = 0;
  const walk = (nodes: ElementContent[], classes: string) => {
    for (const n of nodes) {
      if (n.type === 'text') {
        if (classes) out.push([pos, pos + n.value.length, classes]);
        pos += n.value.length;
      } else if (n.type === 'element') {
        const cls = ((n.properties?.className as string[]) ?? []).join(' ');
        walk(n.children, classes ? `${classes} ${cls}` : cls);
      }
    }
  };
  walk(tree.children as ElementContent[], '');
  return out;
}
