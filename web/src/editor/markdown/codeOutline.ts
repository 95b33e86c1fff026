// Outline of code documents whose format shows one: Python classes and
// functions, SQL / PL/SQL program units. Positions are character offsets.
import type { OutlineItem } from './outline';

const PYTHON = /^([ \t]*)(?:async[ \t]+)?(def|class)[ \t]+([A-Za-z_][\w]*)/;
const PLSQL = /^[ \t]*(?:create[ \t]+(?:or[ \t]+replace[ \t]+)?(?:(?:editionable|noneditionable)[ \t]+)?)?(package[ \t]+body|package|procedure|function|trigger|type[ \t]+body|type|view|table)[ \t]+([\w."$#]+)/i;

export function codeOutline(text: string, lang: string): OutlineItem[] {
  const out: OutlineItem[] = [];
  if (lang !== 'python' && lang !== 'plsql') return out;
  let pos = 0;
  let inString: string | null = null;
  for (const line of text.split('\n')) {
    const start = pos;
    pos += line.length + 1;
    if (lang === 'python') {
      // Skip the insides of triple-quoted strings.
      const quotes = line.match(/"""|'''/g);
      if (inString) { if (quotes?.includes(inString)) inString = null; continue; }
      if (quotes && quotes.length % 2 === 1) { inString = quotes[0]; }
      const m = PYTHON.exec(line);
      if (m) {
        const indent = m[1].replace(/\t/g, '    ').length;
        out.push({ level: Math.min(6, Math.floor(indent / 4) + 1), text: `${m[2]} ${m[3]}`, pos: start });
      }
    } else {
      const m = PLSQL.exec(line);
      if (m) {
        const kind = m[1].toLowerCase().replace(/\s+/g, ' ');
        const nested = /^[ \t]+/.test(line) && !/^[ \t]*create/i.test(line);
        out.push({ level: nested ? 2 : 1, text: `${kind} ${m[2]}`, pos: start });
      }
    }
  }
  return out;
}
