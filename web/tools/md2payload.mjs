#!/usr/bin/env node
// Prints the export payload JSON that the editor page would send for a
// Markdown file: node tools/md2payload.mjs FILE.md --docx|--epub|--html [--doc-dir DIR]
// Uses the page's own modules, bundled for Node on first use.
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { existsSync, readdirSync, statSync, mkdirSync, copyFileSync, renameSync } from 'node:fs';
import { createHash } from 'node:crypto';
import { tmpdir, userInfo } from 'node:os';

const here = dirname(fileURLToPath(import.meta.url));

async function loadModule() {
  const prebuilt = join(here, 'md2payload.bundle.mjs');
  if (existsSync(prebuilt)) return import(pathToFileURL(prebuilt).href);
  // Bundling takes a few seconds, so keep the bundle until the sources change.
  const hash = createHash('sha1');
  const walk = (dir) => {
    for (const e of readdirSync(dir, { withFileTypes: true }).sort((a, b) => a.name.localeCompare(b.name))) {
      const p = join(dir, e.name);
      if (e.isDirectory()) walk(p);
      else { const st = statSync(p); hash.update(`${p}:${st.size}:${st.mtimeMs}\n`); }
    }
  };
  walk(join(here, '..', 'src'));
  const lock = join(here, '..', 'package-lock.json');
  if (existsSync(lock)) hash.update(String(statSync(lock).mtimeMs));
  const cacheDir = join(tmpdir(), `kestro-md2payload-${userInfo().uid}`);
  const cached = join(cacheDir, `${hash.digest('hex')}.mjs`);
  if (existsSync(cached) && statSync(cacheDir).uid === process.getuid?.()) return import(pathToFileURL(cached).href);
  const { buildPayloadTool } = await import(pathToFileURL(join(here, '..', 'build.mjs')).href + '?lib');
  const file = await buildPayloadTool();
  try {
    mkdirSync(cacheDir, { recursive: true, mode: 0o700 });
    // Only trust a cache folder that is our own.
    if (statSync(cacheDir).uid === process.getuid?.()) {
      copyFileSync(file, `${cached}.${process.pid}`);
      renameSync(`${cached}.${process.pid}`, cached);
    }
  } catch { /* no cache: bundle again next time */ }
  return import(pathToFileURL(file).href);
}

const mod = await loadModule();
const { code, out, err } = await mod.run(process.argv.slice(2));
if (out) process.stdout.write(out + '\n');
if (err) process.stderr.write(err + '\n');
process.exitCode = code;
