// Bundles the editor and terminal pages into one output folder, plus the
// Markdown → payload converter for Node.
// Usage: node build.mjs [--out DIR] [--dev]
import * as esbuild from 'esbuild';
import { cpSync, mkdirSync, readdirSync, readFileSync, mkdtempSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';

const here = dirname(fileURLToPath(import.meta.url));
const require = createRequire(import.meta.url);

// KaTeX's style sheet with its WOFF2 fonts inlined, for standalone exported HTML.
function katexInlineCss() {
  const cssPath = require.resolve('katex/dist/katex.min.css');
  const fontDir = join(dirname(cssPath), 'fonts');
  return readFileSync(cssPath, 'utf8').replace(/src:url\(fonts\/([^)]+?\.woff2)\) format\("woff2"\)(?:,url\([^)]*\) format\("[^"]*"\))*/g, (_m, file) => {
    const data = readFileSync(join(fontDir, file)).toString('base64');
    return `src:url(data:font/woff2;base64,${data}) format("woff2")`;
  });
}

const katexInlinePlugin = {
  name: 'katex-inline-css',
  setup(build) {
    build.onResolve({ filter: /^kestro:katex-inline-css$/ }, (a) => ({ path: a.path, namespace: 'kestro-katex' }));
    build.onLoad({ filter: /.*/, namespace: 'kestro-katex' }, () => ({ contents: `export default ${JSON.stringify(katexInlineCss())};`, loader: 'js' }));
  },
};

const nodeBanner = "import { createRequire as __kestroCreateRequire } from 'node:module'; const require = __kestroCreateRequire(import.meta.url);";

// Bundles the converter for Node; returns the file written.
export async function buildPayloadTool(outFile, { cli = false } = {}) {
  const file = outFile ?? join(mkdtempSync(join(tmpdir(), 'kestro-md2payload-')), 'md2payload.mjs');
  const entry = cli
    ? { contents: "import { run } from './md2payload';\nconst r = await run(process.argv.slice(2));\nif (r.out) process.stdout.write(r.out + '\\n');\nif (r.err) process.stderr.write(r.err + '\\n');\nprocess.exitCode = r.code;\n", resolveDir: join(here, 'src/editor/node'), sourcefile: 'cli.ts', loader: 'ts' }
    : undefined;
  await esbuild.build({
    ...(entry ? { stdin: entry } : { entryPoints: [join(here, 'src/editor/node/md2payload.ts')] }),
    bundle: true,
    platform: 'node',
    format: 'esm',
    target: ['node18'],
    outfile: file,
    banner: { js: nodeBanner },
    plugins: [katexInlinePlugin],
    legalComments: 'none',
    logLevel: 'warning',
  });
  return file;
}

async function buildPages(outDir, dev) {
  mkdirSync(outDir, { recursive: true });
  await esbuild.build({
    entryPoints: {
      editor: join(here, 'src/editor/main.ts'),
      terminal: join(here, 'src/terminal/main.ts'),
    },
    bundle: true,
    format: 'iife',
    target: ['safari16'],
    outdir: outDir,
    sourcemap: dev ? 'inline' : false,
    minify: !dev,
    legalComments: 'none',
    loader: { '.woff2': 'file', '.woff': 'file', '.ttf': 'file' },
    assetNames: 'assets/[name]-[hash]',
    plugins: [katexInlinePlugin],
    logLevel: 'warning',
  });
  for (const name of readdirSync(join(here, 'static'))) {
    cpSync(join(here, 'static', name), join(outDir, name), { recursive: true });
  }
  await buildPayloadTool(join(outDir, 'md2payload.mjs'), { cli: true });
}

const invoked = process.argv[1] && resolve(process.argv[1]) === fileURLToPath(new URL(import.meta.url).href.replace(/\?.*$/, ''));
if (invoked && !new URL(import.meta.url).search) {
  const args = process.argv.slice(2);
  const outIndex = args.indexOf('--out');
  const outDir = resolve(outIndex >= 0 ? args[outIndex + 1] : join(here, 'dist'));
  await buildPages(outDir, args.includes('--dev'));
}
