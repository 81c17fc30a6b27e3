// Keystroke to screen in the real web view: from the key event in the page to the end of the frame that
// draws the echoed character, for keys typed into `cat` with real X key events `gap` ms apart.
// Run by bench/terminal-latency.sh; arguments: [--interface <Vite output folder>] [--label name]
// [--keys 200] [--gap 100] [--runs 3].
import { parseArgs } from 'node:util';
import { keyLatencies, quantile, TIMING_GLOBAL, type TimingRecord } from '../../terminal/model/timing';
import { median, pause, startMeasured } from '../measure';

const { values } = parseArgs({
  options: {
    interface: { type: 'string' },
    label: { type: 'string', default: 'shipped' },
    keys: { type: 'string', default: '200' },
    gap: { type: 'string', default: '100' },
    runs: { type: 'string', default: '3' },
  },
});
const keys = Number(values.keys);
const gap = Number(values.gap);
const runs = Number(values.runs);
const ALPHABET = 'abcdefghijklmnopqrstuvwxyz0123456789';
const text = Array.from({ length: keys }, (_, i) => ALPHABET[i % ALPHABET.length]).join('');

interface Run {
  renderer: string;
  interval: number;
  typed: number;
  echoed: number;
  p50: number;
  p99: number;
  drawnP50: number;
  parsedP50: number;
}

async function once(): Promise<Run> {
  const app = await startMeasured({ interfaceDir: values.interface });
  try {
    // The accelerated renderer arrives a moment after the view, if at all.
    await pause(1500);
    const renderer = await app.evaluate<string>(
      "document.querySelector('.xterm-screen canvas') ? 'webgl' : document.querySelector('.xterm-rows') ? 'dom' : 'none'",
    );
    await app.type('cat');
    await app.key('Return');
    await pause(500);
    await app.evaluate(`window.${TIMING_GLOBAL} = [], true`);
    // xdotool waits half its delay after each key press and half after each release.
    await app.type(text, 2 * gap);
    await pause(1000);
    const records = await app.evaluate<TimingRecord[]>(`window.${TIMING_GLOBAL}`);
    await app.evaluate(`delete window.${TIMING_GLOBAL}, true`);
    const latencies = keyLatencies(records);
    const painted = latencies.map((l) => l.painted);
    const keyTimes = records.filter((r) => r.kind === 'key').map((r) => r.t);
    return {
      renderer,
      interval: quantile(
        keyTimes.slice(1).map((t, i) => t - (keyTimes[i] ?? t)),
        0.5,
      ),
      typed: records.filter((r) => r.kind === 'key').length,
      echoed: latencies.length,
      p50: quantile(painted, 0.5),
      p99: quantile(painted, 0.99),
      drawnP50: quantile(
        latencies.map((l) => l.drawn),
        0.5,
      ),
      parsedP50: quantile(
        latencies.map((l) => l.parsed),
        0.5,
      ),
    };
  } finally {
    await app.close();
  }
}

const results: Run[] = [];
for (let i = 0; i < runs; i++) results.push(await once());
const label = values.label;
const fmt = (v: number) => v.toFixed(1);
const spread = (pick: (r: Run) => number) => results.map((r) => fmt(pick(r))).join(' ');
console.log(`latency.${label}.renderer: ${results.map((r) => r.renderer).join(' ')}`);
console.log(`latency.${label}.key_interval_ms: ${spread((r) => r.interval)}`);
console.log(`latency.${label}.keys_echoed: ${results.map((r) => `${String(r.echoed)}/${String(r.typed)}`).join(' ')}`);
console.log(`latency.${label}.parsed_p50_ms: ${fmt(median(results.map((r) => r.parsedP50)))} (runs: ${spread((r) => r.parsedP50)})`);
console.log(`latency.${label}.drawn_p50_ms: ${fmt(median(results.map((r) => r.drawnP50)))} (runs: ${spread((r) => r.drawnP50)})`);
console.log(`latency.${label}.p50_ms: ${fmt(median(results.map((r) => r.p50)))} (goal <= 16; runs: ${spread((r) => r.p50)})`);
console.log(`latency.${label}.p99_ms: ${fmt(median(results.map((r) => r.p99)))} (goal < 33; runs: ${spread((r) => r.p99)})`);
