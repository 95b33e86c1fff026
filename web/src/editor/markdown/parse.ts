// The one Markdown parser of the page: the rich view, the outline of rich
// documents and every export payload start from the tree it produces.
import { unified } from 'unified';
import remarkParse from 'remark-parse';
import remarkGfm from 'remark-gfm';
import remarkMath from 'remark-math';
import remarkFrontmatter from 'remark-frontmatter';
import type { Root } from 'mdast';

const parser = unified().use(remarkParse).use(remarkFrontmatter, ['yaml', 'toml']).use(remarkGfm).use(remarkMath);

export function parseMarkdown(text: string): Root {
  return parser.parse(text) as Root;
}
