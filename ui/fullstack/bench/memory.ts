// Memory of the application with 1 terminal and with 20, each holding 5000 lines of scrollback: resident
// (RSS) and proportional (PSS) memory of the host and of its web processes. New terminals are opened with
// Ctrl+Shift+T, as a user does. The page's garbage is collected before each reading.
// Run by bench/terminal-memory.sh; arguments: [--interface <Vite output folder>] [--terminals 20] [--runs 1]
// [--settle <ms> waited before the reading with all terminals, 20000] [--heap: the page's heap by class too].
import { parseArgs } from 'node:util';
import { waitFor } from '../harness';
import { median, sampleMemory, startMeasured, type MemorySample, type MeasuredApp } from '../measure';

const { values } = parseArgs({
  options: {
    interface: { type: 'string' },
    terminals: { type: 'string', default: '20' },
    runs: { type: 'string', default: '1' },
    // Hidden terminals hold less once they have been hidden and quiet for a while (terminal/model/letGo.ts).
    settle: { type: 'string', default: '20000' },
    // The page's JavaScript heap by class at both readings (the inspector's heap snapshot).
    heap: { type: 'boolean', default: false },
  },
});
const terminals = Number(values.terminals);
/** Fills the shown terminal's scrollback: 6000 lines of 80 characters, 5000 of which stay. */
async function fill(app: MeasuredApp): Promise<void> {
  await app.run(`seq -f '%08g ${'-'.repeat(52)} scrollback line' 6000; clear -x`, 120_000);
}

/** The page's JavaScript heap, collected first, by class: the largest classes with their count and size. */
async function heapByClass(app: MeasuredApp, label: string): Promise<void> {
  if (!values.heap) return;
  await app.app.page.send('Heap.gc');
  const { snapshotData } = (await app.app.page.send('Heap.snapshot')) as { snapshotData: string };
  // Nodes come in fours: id, size, class name index, flags.
  const snapshot = JSON.parse(snapshotData) as { nodes: number[]; nodeClassNames: string[] };
  const classes = new Map<string, { count: number; bytes: number }>();
  let total = 0;
  for (let i = 0; i + 3 < snapshot.nodes.length; i += 4) {
    const bytes = snapshot.nodes[i + 1] ?? 0;
    const name = snapshot.nodeClassNames[snapshot.nodes[i + 2] ?? -1] ?? '?';
    const entry = classes.get(name) ?? { count: 0, bytes: 0 };
    classes.set(name, { count: entry.count + 1, bytes: entry.bytes + bytes });
    total += bytes;
  }
  console.log(`heap.${label}.total_mb: ${(total / 1048576).toFixed(1)}`);
  for (const [name, entry] of [...classes].sort((a, b) => b[1].bytes - a[1].bytes).slice(0, 8)) {
    console.log(`heap.${label}.${name}: ${(entry.bytes / 1048576).toFixed(2)} MB in ${String(entry.count)}`);
  }
}

const panes = (app: MeasuredApp) => app.evaluate<number>("document.querySelectorAll('.terminal-pane').length");

async function once(): Promise<{ one: MemorySample; many: MemorySample }> {
  const app = await startMeasured({ interfaceDir: values.interface });
  try {
    await fill(app);
    await heapByClass(app, 'terminals_1');
    const one = await sampleMemory(app);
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
    await new Promise((settled) => setTimeout(settled, Number(values.settle)));
    await heapByClass(app, `terminals_${String(terminals)}`);
    return { one, many: await sampleMemory(app) };
  } finally {
    await app.close();
  }
}

const results: { one: MemorySample; many: MemorySample }[] = [];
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
console.log(`memory.per_further_terminal_pss_mb: ${mb((pssN - pss1) / (terminals - 1))} (goal < 8; rss ${mb((rssN - rss1) / (terminals - 1))})`);
