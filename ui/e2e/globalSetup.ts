// Builds what the browser tests load, the way the product is built, and serves it.
import { execFile } from 'node:child_process';
import { mkdtemp, rm } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { build } from 'vite';
import type { TestProject } from 'vitest/node';
import { serveDirectory } from './server';

declare module 'vitest' {
  export interface ProvidedContext {
    baseUrl: string;
    distDir: string;
    fakeHostScript: string;
  }
}

const uiDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');

/** The fake host as one classic script, for injection before the page's own scripts. */
async function buildFakeHost(): Promise<string> {
  const result = await build({
    configFile: false,
    logLevel: 'warn',
    root: uiDir,
    build: {
      write: false,
      minify: false,
      lib: { entry: path.join(uiDir, 'host/testing/fakeHost.ts'), formats: ['iife'], name: 'KavroFakeHost' },
    },
  });
  const outputs = Array.isArray(result) ? result : [result];
  for (const output of outputs) {
    if (!('output' in output)) continue;
    const chunk = output.output.find((item) => item.type === 'chunk');
    if (chunk) return chunk.code;
  }
  throw new Error('fake host build produced no script');
}

export default async function setup(project: TestProject): Promise<() => Promise<void>> {
  const work = await mkdtemp(path.join(os.tmpdir(), 'kavro-e2e-'));
  const distDir = path.join(work, 'dist');
  // The production build, in its own process, exactly as `npm run build` runs it.
  await promisify(execFile)(process.execPath, [path.join(uiDir, 'node_modules/vite/bin/vite.js'), 'build', '--logLevel', 'warn'], {
    cwd: uiDir,
    env: { ...process.env, KAVRO_UI_OUT: distDir },
  });
  const fakeHostScript = await buildFakeHost();
  const server = await serveDirectory(distDir);
  project.provide('baseUrl', server.url);
  project.provide('distDir', distDir);
  project.provide('fakeHostScript', fakeHostScript);
  return async () => {
    await server.close();
    await rm(work, { recursive: true, force: true });
  };
}
