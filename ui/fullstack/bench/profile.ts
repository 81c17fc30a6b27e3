// Where the page's script spends a workload: JavaScriptCore's sampling profiler (the remote inspector's
// ScriptProfiler) while the shell runs `cat` of the throughput benchmark's coloured text, or `seq`. Prints the
// functions with the most samples, by their own time (the frame running) and with what they call.
// Run by bench/page-profile.sh; arguments: [--workload cat|seq] [--repeat 3] [--top 30]
// [--interface <Vite output folder>] (an unminified build names the interface's own functions)
// [--callees <function name>] (also what the samples inside that function were running just below it).
import { writeFile } from 'node:fs/promises';
import path from 'node:path';
import { parseArgs } from 'node:util';
import { pause, startMeasured } from '../measure';
import { mixedText } from './workloads';

const { values } = parseArgs({
  options: {
    workload: { type: 'string', default: 'cat' },
    repeat: { type: 'string', default: '3' },
    top: { type: 'string', default: '30' },
    interface: { type: 'string' },
    callees: { type: 'string' },
  },
});

interface Frame {
  name?: string;
  url?: string;
  line?: number;
}
interface StackTrace {
  stackFrames: Frame[];
}

const label = (frame: Frame): string => {
  const file = (frame.url ?? '').split('/').at(-1) ?? '';
  return `${frame.name === undefined || frame.name === '' ? '(anonymous)' : frame.name} ${file}:${String(frame.line ?? 0)}`;
};

function table(title: string, counts: Map<string, number>, total: number, top: number): void {
  console.log(`profile.${title}:`);
  for (const [name, n] of [...counts].sort((a, b) => b[1] - a[1]).slice(0, top)) {
    console.log(`  ${(n / total).toFixed(3)} ${String(n).padStart(6)} ${name}`);
  }
}

const app = await startMeasured({ interfaceDir: values.interface });
try {
  const file = path.join(app.profile.root, 'workload.txt');
  await writeFile(file, mixedText());
  const repeat = Number(values.repeat);
  const command =
    values.workload === 'seq'
      ? `for i in $(seq ${String(repeat)}); do seq 1 2000000; done`
      : `for i in $(seq ${String(repeat)}); do cat ${file}; done`;
  let traces: StackTrace[] = [];
  const complete = new Promise<void>((resolve) => {
    app.app.page.on('ScriptProfiler.trackingComplete', (params) => {
      traces = ((params.samples as { stackTraces?: StackTrace[] } | undefined)?.stackTraces ?? []);
      resolve();
    });
  });
  await app.app.page.send('ScriptProfiler.startTracking', { includeSamples: true });
  const start = Date.now();
  await app.run(command, 300_000);
  const wall = Date.now() - start;
  await app.app.page.send('ScriptProfiler.stopTracking');
  await Promise.race([complete, pause(30_000)]);
  const self = new Map<string, number>();
  const inclusive = new Map<string, number>();
  const callees = new Map<string, number>();
  for (const trace of traces) {
    const frames = trace.stackFrames;
    const at = frames.findIndex((frame) => frame.name === values.callees);
    if (at >= 0) {
      const below = at === 0 ? '(its own code)' : label(frames[at - 1] ?? {});
      callees.set(below, (callees.get(below) ?? 0) + 1);
    }
    const leaf = frames[0];
    if (leaf !== undefined) self.set(label(leaf), (self.get(label(leaf)) ?? 0) + 1);
    for (const name of new Set(frames.map(label))) inclusive.set(name, (inclusive.get(name) ?? 0) + 1);
  }
  // The remote inspector stamps every sample 0 here, so the samples are counted, not timed.
  console.log(`profile.wall_ms: ${String(wall)}`);
  console.log(`profile.samples: ${String(traces.length)}`);
  const top = Number(values.top);
  table('self', self, traces.length, top);
  table('inclusive', inclusive, traces.length, top);
  if (values.callees !== undefined) table(`callees_of_${values.callees}`, callees, traces.length, top);
} finally {
  await app.close();
}
