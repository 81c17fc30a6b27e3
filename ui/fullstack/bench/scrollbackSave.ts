// What keeping terminal text costs at exit: 20 terminals, each with a full scrollback of coloured lines, closed
// through the host's close request; the time from the request to the end of the process, against the same 20
// terminals holding only a prompt (measured in the same run) and against the 3 s the host gives the page to
// save; and the disk use of the saved texts.
// Run by bench/scrollback-save.sh; arguments: [--terminals 20] [--lines 6000].
import { readdir, readFile, stat } from 'node:fs/promises';
import path from 'node:path';
import { performance } from 'node:perf_hooks';
import { parseArgs } from 'node:util';
import { waitFor } from '../harness';
import { startMeasured, type MeasuredApp } from '../measure';

const { values } = parseArgs({
  options: {
    terminals: { type: 'string', default: '20' },
    lines: { type: 'string', default: '6000' },
  },
});
const terminals = Number(values.terminals);
const lines = Number(values.lines);
const CLOSE_GRACE_MS = 3000;

const tabId = (i: number) => `00000000-0000-4000-8000-${String(i).padStart(12, '0')}`;
/** One tab set holding every terminal: all of them are drawn, so each has its session and shell. */
function storage(): Record<string, string> {
  const children = Array.from({ length: terminals }, (_, i) => ({
    type: 'tab',
    id: tabId(i),
    name: `t${String(i)}`,
    component: 'terminal',
    config: { shellKey: 'bash', cwd: '/tmp' },
  }));
  const layout = { global: {}, borders: [], layout: { type: 'row', children: [{ type: 'tabset', active: true, children }] } };
  return { 'varnokel.projects.v1': JSON.stringify([{ id: 'p', name: 'P', layout }]), 'varnokel.activeProject': 'p' };
}

/** Lines of 80 columns, each in one of seven colours. */
const FILL = `seq ${String(lines)} | awk '{ printf "\\033[3%dm%08d ${'-'.repeat(60)} colour line\\033[0m\\n", $1 % 7 + 1, $1 }'\r`;

async function everyShellReady(app: MeasuredApp, prompts: number): Promise<void> {
  await waitFor(`${String(prompts)} prompts`, async () => (await app.prompts()) >= prompts, 120_000);
}

async function closeAndTime(app: MeasuredApp): Promise<number> {
  const start = performance.now();
  void app.evaluate('window.__KAVRO_HOST__.window.close(), true').catch(() => undefined);
  await app.app.exited(60_000);
  return performance.now() - start;
}

async function folderUse(folder: string): Promise<{ files: number; bytes: number; lines: number }> {
  let bytes = 0;
  let kept = 0;
  const names = await readdir(folder).catch(() => [] as string[]);
  for (const name of names) {
    bytes += (await stat(path.join(folder, name))).size;
    kept += (await readFile(path.join(folder, name), 'utf8')).split('colour line').length - 1;
  }
  return { files: names.length, bytes, lines: kept };
}

async function once(fill: boolean): Promise<{ ms: number; use: { files: number; bytes: number; lines: number } }> {
  const app = await startMeasured({ storage: storage() });
  const folder = path.join(app.profile.data, 'com.kavrostudio.terminal', 'scrollback');
  try {
    await everyShellReady(app, terminals);
    if (fill) {
      for (let i = 0; i < terminals; i++) {
        await app.evaluate(`window.__KAVRO_HOST__.invoke('pty_write', { id: ${JSON.stringify(tabId(i))}, data: ${JSON.stringify(FILL)} }), true`);
      }
      await everyShellReady(app, 2 * terminals);
      // Until every terminal has parsed its output.
      await new Promise((resolve) => setTimeout(resolve, 3000));
    }
    const ms = await closeAndTime(app);
    return { ms, use: await folderUse(folder) };
  } finally {
    await app.close();
  }
}

const empty = await once(false);
const full = await once(true);
const mb = (bytes: number) => (bytes / 1024 / 1024).toFixed(1);
console.log(`scrollback.files: ${String(full.use.files)} of ${String(terminals)} terminals, ${String(full.use.lines)} lines kept (goal ${String(terminals * 5000)})`);
console.log(`scrollback.disk_mb: ${mb(full.use.bytes)} (${mb(full.use.bytes / terminals)} per terminal)`);
console.log(`scrollback.exit_ms.prompts_only: ${empty.ms.toFixed(0)}`);
console.log(`scrollback.exit_ms.full: ${full.ms.toFixed(0)} (ratio ${(full.ms / empty.ms).toFixed(2)} against prompts only)`);
console.log(`scrollback.exit_over_close_grace: ${(full.ms / CLOSE_GRACE_MS).toFixed(2)} (goal < 1)`);
