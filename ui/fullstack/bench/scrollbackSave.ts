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
const FILL = `seq ${String(lines)} | awk '{ printf "\\033[3%dm%08d ${'-'.repeat(58)} colour line\\033[0m\\n", $1 % 7 + 1, $1 }'\r`;

async function everyShellReady(app: MeasuredApp, prompts: number): Promise<void> {
  await waitFor(`${String(prompts)} prompts`, async () => (await app.prompts()) >= prompts, 120_000);
}

/** From the close request: how many terminals' files were written again and when the last was, and the process's end. */
async function closeAndTime(app: MeasuredApp, folder: string): Promise<{ rewritten: number; saved: number; exited: number }> {
  const files = Array.from({ length: terminals }, (_, i) => path.join(folder, `${tabId(i)}.scrollback`));
  const requested = Date.now();
  const start = performance.now();
  const process = { ended: false };
  const exit = app.app.exited(60_000).finally(() => (process.ended = true));
  void app.evaluate('window.__KAVRO_HOST__.window.close(), true').catch(() => undefined);
  const seen = new Map<string, number>();
  while (!process.ended && seen.size < terminals) {
    for (const file of files) {
      if (seen.has(file)) continue;
      const written = await stat(file).then((s) => s.mtimeMs >= requested, () => false);
      if (written) seen.set(file, performance.now() - start);
    }
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
  await exit;
  return { rewritten: seen.size, saved: Math.max(0, ...seen.values()), exited: performance.now() - start };
}

async function folderUse(folder: string): Promise<{ files: number; bytes: number; lines: number; fewest: number }> {
  let bytes = 0;
  let kept = 0;
  let fewest = Infinity;
  const names = await readdir(folder).catch(() => [] as string[]);
  for (const name of names) {
    bytes += (await stat(path.join(folder, name))).size;
    const count = (await readFile(path.join(folder, name), 'utf8')).split('colour line').length - 1;
    kept += count;
    fewest = Math.min(fewest, count);
  }
  return { files: names.length, bytes, lines: kept, fewest };
}

async function once(
  fill: boolean,
): Promise<{ ms: { rewritten: number; saved: number; exited: number }; use: { files: number; bytes: number; lines: number; fewest: number } }> {
  const app = await startMeasured({ storage: storage() });
  const folder = path.join(app.profile.data, 'com.kavrostudio.terminal', 'scrollback');
  try {
    await everyShellReady(app, terminals);
    if (fill) {
      for (let i = 0; i < terminals; i++) {
        await app.evaluate(`window.__KAVRO_HOST__.invoke('pty_write', { id: ${JSON.stringify(tabId(i))}, data: ${JSON.stringify(FILL)} }), true`);
      }
      await everyShellReady(app, 2 * terminals);
      // A terminal that is not shown holds its output back: each is shown once, as a user going through them.
      for (let i = 0; i < terminals; i++) {
        await app.key('ctrl+Tab');
        await new Promise((resolve) => setTimeout(resolve, 300));
      }
      // Until every terminal has parsed its output.
      await new Promise((resolve) => setTimeout(resolve, 3000));
    }
    // Every terminal changed just before the close, so each is saved then, whatever a periodic save did.
    const before = await app.prompts();
    for (let i = 0; i < terminals; i++) {
      await app.evaluate(`window.__KAVRO_HOST__.invoke('pty_write', { id: ${JSON.stringify(tabId(i))}, data: 'echo\\r' }), true`);
    }
    await everyShellReady(app, before + terminals);
    const ms = await closeAndTime(app, folder);
    return { ms, use: await folderUse(folder) };
  } finally {
    await app.close();
  }
}

const empty = await once(false);
const full = await once(true);
const mb = (bytes: number) => (bytes / 1024 / 1024).toFixed(1);
console.log(
  `scrollback.files: ${String(full.use.files)} of ${String(terminals)} terminals, ${String(full.use.lines)} lines kept, ${String(full.use.fewest)} in the smallest (goal 5000 each)`,
);
console.log(`scrollback.disk_mb: ${mb(full.use.bytes)} (${mb(full.use.bytes / terminals)} per terminal)`);
console.log(`scrollback.saved_at_close: ${String(full.ms.rewritten)} of ${String(terminals)} full terminals (prompts only: ${String(empty.ms.rewritten)})`);
console.log(`scrollback.saved_ms.prompts_only: ${empty.ms.saved.toFixed(0)}`);
console.log(`scrollback.saved_ms.full: ${full.ms.saved.toFixed(0)} (ratio ${(full.ms.saved / empty.ms.saved).toFixed(2)} against prompts only)`);
console.log(`scrollback.saved_over_close_grace: ${(full.ms.saved / CLOSE_GRACE_MS).toFixed(2)} (goal < 1)`);
console.log(`scrollback.exit_ms.prompts_only: ${empty.ms.exited.toFixed(0)}`);
console.log(`scrollback.exit_ms.full: ${full.ms.exited.toFixed(0)} (ratio ${(full.ms.exited / empty.ms.exited).toFixed(2)} against prompts only)`);
