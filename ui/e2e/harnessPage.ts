// Test pages that are never part of the product (under */testing/): built with Vite as the product is and
// served under the page's security policy.
import { mkdir, mkdtemp, rm, writeFile } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { build } from 'vite';
import { serveDirectory } from './server';

const uiDir = path.resolve(import.meta.dirname, '..');

export interface HarnessPage {
  url: string;
  close(): Promise<void>;
}

/** Builds a page whose only script is `entry` (a path under ui/, such as /ui/terminal/testing/x.ts) and serves it. */
export async function serveHarness(entry: string): Promise<HarnessPage> {
  const work = await mkdtemp(path.join(os.tmpdir(), 'kavro-harness-'));
  const root = path.join(work, 'page');
  await mkdir(root);
  await writeFile(
    path.join(root, 'index.html'),
    '<!doctype html><html><head><meta charset="UTF-8" />' +
      `<script type="module" src="${entry}"></script></head>` +
      '<body><div id="root"></div></body></html>',
  );
  await build({
    configFile: false,
    logLevel: 'warn',
    root,
    base: '/',
    resolve: { alias: [{ find: /^\/ui\//, replacement: `${uiDir}/` }] },
    oxc: { jsx: { runtime: 'automatic', importSource: 'react' } },
    define: {
      'import.meta.env.VITE_KAVRO_WEB_ORIGIN': JSON.stringify('https://kavrostudio.com'),
      'import.meta.env.VITE_KAVRO_RENDERER': JSON.stringify(''),
      'import.meta.env.VITE_KAVRO_FLOOD_FRAME_MS': JSON.stringify(''),
      'import.meta.env.VITE_KAVRO_CARD_ROTATION_MS': JSON.stringify(30_000),
    },
    build: { outDir: path.join(work, 'dist'), emptyOutDir: true, modulePreload: { polyfill: false }, chunkSizeWarningLimit: 4096 },
  });
  const server = await serveDirectory(path.join(work, 'dist'));
  return {
    url: server.url,
    close: async () => {
      await server.close();
      await rm(work, { recursive: true, force: true });
    },
  };
}
