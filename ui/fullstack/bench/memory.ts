// Memory of the application with 1 terminal and with 20, each holding 5000 lines of scrollback: resident
// (RSS) and proportional (PSS) memory of the host and of its web processes. New terminals are opened with
// Ctrl+Shift+T, as a user does. The page's garbage is collected before each reading.
// Run by bench/terminal-memory.sh; arguments: [--interface <Vite output folder>] [--terminals 20] [--runs 1].
import { parseArgs } from 'node:util';
import { waitFor } from '../harness';
import { median, memoryOf, pause, startMeasured, type MeasuredApp } from '../measure';

const { values } = parseArgs({
  options: {
    interface: { type: 'string' },
    terminals: { type: 'string', default: '20' },
    runs: { type: 'string', default: '1' },
  },
});
const terminals = Number(values.terminals);
const SKIPPED = new Set(['bash', 'sh', 'zsh', 'fish', 'bwrap', 'xdg-dbus-proxy', 'cat', 'seq']);

interface Sample {
  pss: number;
  rss: number;
  parts: Map<string, { pss: number; rss: number }>;
}

async function sample(app: MeasuredApp): Promise<Sample> {
  // What the page still holds, not what it has yet to collect.
  await app.app.page.send('Heap.gc');
  await pause(3000);
  const parts = new Map<string, { pss: number; rss: number }>();
  for (const p of await app.family()) {
    const name = (p.argv[0] ?? '').split('/').at(-1) ?? '';
    if (SKIPPED.has(name) || name === '') continue;
    const memory = await memoryOf(p.pid);
    if (memory === undefined) continue;
    const part = parts.get(name) ?? { pss: 0, rss: 0 };
    parts.set(name, { pss: part.pss + memory.pss, rss: part.rss + memory.rss });
  }
  let pss = 0;
  let rss = 0;
  for (const part of parts.values()) {
    pss += part.pss;
    rss += part.rss;
  }
  return { pss, rss, parts };
}

/** Fills the shown terminal's scrollback: 6000 lines of 80 characters, 5000 of which stay. */
async function fill(app: MeasuredApp): Promise<void> {
  await app.run(`seq -f '%08g ${'-'.repeat(52)} scrollback line' 6000; clear -x`, 120_000);
}

const panes = (app: MeasuredApp) => app.evaluate<number>("document.querySelectorAll('.terminal-pane').length");

async function once(): Promise<{ one: Sample; many: Sample }> {
  const app = await startMeasured({ interfaceDir: values.interface });
  try {
    await fill(app);
    const one = await sample(app);
    for (let n = 2; n <= terminals; n++) {
      const before = await app.prompts();
      await app.key('ctrl+shift+t');
      await waitFor(
        `terminal ${String(n)} (Ctrl+Shift+T opens one once the workspace is in place)`,
        async () => (await panes(app)) >= n,
        15_000,
      );
      await app.waitForPrompt(before);
      await fill(app);
    }
    return { one, many: await sample(app) };
  } finally {
    await app.close();
  }
}

const results: { one: Sample; many: Sample }[] = [];
for (let i = 0; i < Number(values.runs); i++) results.push(await once());
const mb = (kib: number) => (kib / 1024).toFixed(1);
const first = results[0];
if (first !== undefined) {
  for (const [which, s] of [
    ['1', first.one],
    [String(terminals), first.many],
  ] as const) {
    for (const [name, part] of s.parts) console.log(`memory.terminals_${which}.${name}: pss ${mb(part.pss)} MB, rss ${mb(part.rss)} MB`);
  }
}
const pss1 = median(results.map((r) => r.one.pss));
const pssN = median(results.map((r) => r.many.pss));
const rss1 = median(results.map((r) => r.one.rss));
const rssN = median(results.map((r) => r.many.rss));
console.log(`memory.terminals_1.total_pss_mb: ${mb(pss1)} (rss ${mb(rss1)})`);
console.log(`memory.terminals_${String(terminals)}.total_pss_mb: ${mb(pssN)} (rss ${mb(rssN)})`);
console.log(`memory.per_further_terminal_pss_mb: ${mb((pssN - pss1) / (terminals - 1))} (goal < 10; rss ${mb((rssN - rss1) / (terminals - 1))})`);
