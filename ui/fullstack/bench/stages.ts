// Where the milliseconds of a stream go: each stage of the output path alone, side by side in one run.
//   handover: host to page with no terminal (the shell's output delivered, taken apart and dropped);
//   parse_draw: xterm.js parsing and drawing the same output made inside the page (text, and UTF-8 bytes);
//   parse_only: the same in a terminal without a view;
//   chromium: the parse_draw stage in Debian's Chromium, for reference;
//   whole: the shell's output into the application's terminal until it has parsed all of it.
// Run by bench/terminal-stages.sh; arguments: [--runs 5] [--page <bundled xtermPage.js>] [--in-terminal <script>].
import { readFile, rm, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { parseArgs } from 'node:util';
import { TIMING_GLOBAL } from '../../terminal/model/timing';
import { launchBrowser } from '../../e2e/browser';
import { median, pause, startMeasured, type MeasuredApp } from '../measure';
import { waitFor } from '../harness';
import { mixedText } from './workloads';

const { values } = parseArgs({
  options: {
    runs: { type: 'string', default: '5' },
    page: { type: 'string' },
    'in-terminal': { type: 'string' },
  },
});
const WORKLOADS = ['seq', 'cat'] as const;
type Workload = (typeof WORKLOADS)[number];
const RESULT = '__KAVRO_STAGE__';

// The generators run in the page too (their source is sent there), so they use nothing from outside.
interface FeedTarget {
  cols: number;
  rows: number;
  options: { scrollback?: number };
  write(data: string | Uint8Array, done?: () => void): void;
}

// Runs in the page (its source is sent there): the workload as the terminal gets it from a pseudo terminal
// (LF as CR LF), in 64 KiB pieces, written into `target` or into a new terminal without a view; the time
// until the last piece is parsed and until the frame after it has been drawn goes into the result global.
function feedInPage(target: FeedTarget | undefined, text: string, bytes: boolean, viewless: boolean, slot: string): void {
  const g = globalThis as unknown as Record<string, unknown>;
  const found = target ?? (g.__KAVRO_TIMING__ as { terminals: FeedTarget[] }).terminals[0];
  if (found === undefined) throw new Error('no terminal');
  const Ctor = (found as unknown as { constructor: new (o: object) => FeedTarget }).constructor;
  const term = viewless
    ? new Ctor({ cols: found.cols, rows: found.rows, scrollback: found.options.scrollback, allowProposedApi: true })
    : found;
  const pieces: (string | Uint8Array)[] = [];
  const encoder = new TextEncoder();
  const crlf = text.replace(/\n/g, '\r\n');
  for (let i = 0; i < crlf.length; i += 65536) {
    const piece = crlf.slice(i, i + 65536);
    pieces.push(bytes ? encoder.encode(piece) : piece);
  }
  g[slot] = undefined;
  const start = performance.now();
  pieces.forEach((piece, i) => {
    term.write(
      piece,
      i < pieces.length - 1
        ? undefined
        : () => {
            const parsed = performance.now() - start;
            requestAnimationFrame(() => setTimeout(() => (g[slot] = { parsed, drawn: performance.now() - start }), 0));
          },
    );
  });
}

function seqText(): string {
  let s = '';
  for (let i = 1; i <= 2_000_000; i++) s += `${String(i)}\n`;
  return s;
}

interface Page {
  evaluate<T>(expression: string): Promise<T>;
}

async function feed(page: Page, workload: Workload, bytes: boolean, viewless: boolean, target = 'undefined'): Promise<number> {
  const text = `(${(workload === 'seq' ? seqText : mixedText).toString()})()`;
  await page.evaluate(`(${feedInPage.toString()})(${target}, ${text}, ${String(bytes)}, ${String(viewless)}, ${JSON.stringify(RESULT)}), true`);
  const result = await waitFor(
    'the page to parse and draw',
    () => page.evaluate<{ parsed: number; drawn: number } | null>(`window.${RESULT} ?? null`).then((r) => r ?? undefined),
    180_000,
  );
  return viewless ? result.parsed : result.drawn;
}

// Runs in the page: a shell started through the host, its output taken, acknowledged and dropped as the
// interface's own channel does (pulled, or as events from a host that sends them); the time from the command
// to the session's end goes into the result global.
function handoverInPage(command: string, slot: string): void {
  const g = globalThis as unknown as Record<string, unknown>;
  type Pulled = { gen: number; end: boolean; units?: number } | null;
  type Host = {
    invoke(cmd: string, args: object): Promise<unknown>;
    listen(event: string, handler: (payload: { data?: string }) => void): Promise<unknown>;
    pullOutput?: (id: string) => Promise<Pulled>;
  };
  // eslint-disable-next-line no-restricted-syntax -- runs in the page as the benchmark's own client of the bridge
  const host = g.__KAVRO_HOST__ as Host;
  const id = `stage-${String(Date.now())}`;
  g[slot] = undefined;
  let start = 0;
  let units = 0;
  const spawn = () =>
    host.invoke('pty_spawn', { id, gen: 1, program: 'bash', args: ['--norc', '--noprofile'], cwd: '', cols: 120, rows: 40 });
  let spawned: Promise<unknown> = Promise.resolve();
  const took = async (n: number) => {
    units += n;
    void host.invoke('pty_ack', { id, gen: 1, chars: n });
    if (start !== 0) return;
    // The first output is the prompt: the command starts now.
    start = performance.now();
    await spawned;
    units = 0;
    void host.invoke('pty_write', { id, data: command });
  };
  const done = () => (g[slot] = { ms: performance.now() - start, units });
  const { pullOutput } = host;
  if (pullOutput === undefined) {
    void (async () => {
      await host.listen(`pty-output-${id}`, (p) => void took(p.data?.length ?? 0));
      await host.listen(`pty-exit-${id}`, done);
      spawned = spawn();
    })();
    return;
  }
  void (async () => {
    spawned = spawn();
    for (;;) {
      const pulled = await pullOutput(id);
      if (pulled === null) continue;
      if (pulled.end) break;
      await took(pulled.units ?? 0);
    }
    done();
  })();
}

async function handover(app: MeasuredApp, command: string): Promise<number> {
  await app.evaluate(`(${handoverInPage.toString()})(${JSON.stringify(`exec ${command}\r`)}, ${JSON.stringify(RESULT)}), true`);
  const result = await waitFor(
    'the hand-over to end',
    () => app.evaluate<{ ms: number } | null>(`window.${RESULT} ?? null`).then((r) => r ?? undefined),
    180_000,
  );
  return result.ms;
}

async function whole(app: MeasuredApp, command: string): Promise<number> {
  const script = values['in-terminal'];
  if (script === undefined) return NaN;
  const result = path.join(app.profile.root, 'whole-result');
  await rm(result, { force: true });
  await app.run(`bash ${script} ${result} ${command}`, 180_000);
  return Number((await readFile(result, 'utf8')).trim());
}

const figures = new Map<string, number[]>();
const note = (name: string, ms: number) => {
  const list = figures.get(name) ?? [];
  list.push(ms);
  figures.set(name, list);
};

for (let run = 0; run < Number(values.runs); run++) {
  const app = await startMeasured();
  try {
    const mixedFile = path.join(app.profile.root, 'mixed.txt');
    await writeFile(mixedFile, mixedText());
    const commands: Record<Workload, string> = { seq: 'seq 1 2000000', cat: `cat ${mixedFile}` };
    await app.evaluate(`window.${TIMING_GLOBAL} = Object.assign([], { terminals: [] }), true`);
    // The addon joins terminals made from now on; a new tab makes one. Its prompt may come before the
    // terminal is seen, so the count is taken first.
    const before = await app.prompts();
    await app.key('ctrl+shift+t');
    await waitFor('a measured terminal', () =>
      app.evaluate<number>(`window.${TIMING_GLOBAL}.terminals.length`).then((n) => (n > 0 ? n : undefined)),
    );
    await app.waitForPrompt(before);
    for (const workload of WORKLOADS) {
      note(`${workload}.handover`, await handover(app, commands[workload]));
      note(`${workload}.parse_draw.text`, await feed(app, workload, false, false));
      note(`${workload}.parse_draw.bytes`, await feed(app, workload, true, false));
      note(`${workload}.parse_only.text`, await feed(app, workload, false, true));
      await app.evaluate(`window.__KAVRO_TIMING__.terminals[0].clear(), true`);
      await pause(300);
      note(`${workload}.whole`, await whole(app, commands[workload]));
    }
  } finally {
    await app.close();
  }
  if (values.page !== undefined) {
    const browser = await launchBrowser();
    try {
      const page = await browser.context.newPage();
      await page.setViewportSize({ width: 1600, height: 1000 });
      await page.setContent(`<!doctype html><html><body style="margin:0"><div id="t"></div></body></html>`);
      await page.addStyleTag({ path: path.join(import.meta.dirname, '../../../node_modules/@xterm/xterm/css/xterm.css') });
      await page.addScriptTag({ path: values.page });
      const evaluate = <T>(expression: string): Promise<T> => page.evaluate(expression);
      for (const workload of WORKLOADS) note(`${workload}.chromium.parse_draw.text`, await feed({ evaluate }, workload, false, false, 'window.__term'));
    } finally {
      await browser.close();
    }
  }
}

for (const [name, list] of figures) {
  console.log(`stages.${name}_ms: ${median(list).toFixed(0)} (runs: ${list.map((v) => v.toFixed(0)).join(' ')})`);
}
for (const workload of WORKLOADS) {
  const whole = median(figures.get(`${workload}.whole`) ?? []);
  for (const [name, list] of figures) {
    if (!name.startsWith(`${workload}.`) || name.endsWith('.whole')) continue;
    console.log(`stages.${name}.share_of_whole: ${(median(list) / whole).toFixed(2)}`);
  }
}
