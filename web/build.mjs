// Bundles the editor and terminal pages into one output folder.
// Usage: node build.mjs [--out DIR] [--dev]
import * as esbuild from 'esbuild';
import { cpSync, mkdirSync, readdirSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const args = process.argv.slice(2);
const outIndex = args.indexOf('--out');
const outDir = resolve(outIndex >= 0 ? args[outIndex + 1] : join(here, 'dist'));
const dev = args.includes('--dev');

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
  logLevel: 'warning',
});

for (const name of readdirSync(join(here, 'static'))) {
  cpSync(join(here, 'static', name), join(outDir, name), { recursive: true });
}
