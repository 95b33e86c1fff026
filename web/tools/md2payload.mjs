#!/usr/bin/env node
// Prints the export payload JSON that the editor page would send for a
// Markdown file: node tools/md2payload.mjs FILE.md --docx|--epub|--html [--doc-dir DIR]
// Uses the page's own modules, bundled for Node on first use.
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { existsSync } from 'node:fs';

const here = dirname(fileURLToPath(import.meta.url));

async function loadModule() {
  const prebuilt = join(here, 'md2payload.bundle.mjs');
  if (existsSync(prebuilt)) return import(pathToFileURL(prebuilt).href);
  const { buildPayloadTool } = await import(pathToFileURL(join(here, '..', 'build.mjs')).href + '?lib');
  const file = await buildPayloadTool();
  return import(pathToFileURL(file).href);
}

const mod = await loadModule();
const { code, out, err } = await mod.run(process.argv.slice(2));
if (out) process.stdout.write(out + '\n');
if (err) process.stderr.write(err + '\n');
process.exitCode = code;
