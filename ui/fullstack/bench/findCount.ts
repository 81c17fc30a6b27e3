// The find bar's cost per keystroke in the real web view: the time the page spends on one change of the
// find field's text (the search addon's search, the count over the whole buffer and the bar's render),
// typed a character at a time, on a full scrollback against the same terminal nearly empty (the baseline,
// measured in the same run). The first keystroke after new output reads the buffer anew ("cold").
// Run by bench/find-count.sh; arguments: [--lines 5000] [--columns 177] [--rounds 20] [--runs 3].
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { parseArgs } from 'node:util';
import { waitFor } from '../harness';
import { median, pause, startMeasured, xdotool, type MeasuredApp } from '../measure';

const { values } = parseArgs({
  options: {
    lines: { type: 'string', default: '5000' },
    columns: { type: 'string', default: '177' },
    rounds: { type: 'string', default: '20' },
    runs: { type: 'string', default: '3' },
  },
});
const lines = Number(values.lines);
const wanted = Number(values.columns);
const rounds = Number(values.rounds);
const runs = Number(values.runs);
const QUERY = 'error in module 42';

interface Typed {
  /** Milliseconds per keystroke, in typing order. */
  times: number[];
  status: string;
}

/** Sets the find field's text as typing does; the time the page spent on it, and the bar's status after it. */
async function change(app: MeasuredApp, text: string): Promise<[number, string]> {
  // A round trip first: without one, WebKit's inspector at times never answered the evaluation.
  await app.evaluate<number>('0');
  const answer = await app.evaluate<string>(
    `(() => { const f = document.querySelector('.find-field'); const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set; ` +
      `set.call(f, ${JSON.stringify(text)}); const start = performance.now(); f.dispatchEvent(new Event('input', { bubbles: true })); ` +
      `return String(performance.now() - start) + '|' + (document.querySelector('.find-status')?.textContent ?? '-'); })()`,
  );
  const bar = answer.indexOf('|');
  return [Number(answer.slice(0, bar)), answer.slice(bar + 1)];
}

/** Types the query into the find field a character at a time, then empties the field. */
async function typeQuery(app: MeasuredApp): Promise<Typed> {
  const times: number[] = [];
  let status = '';
  for (let i = 1; i <= QUERY.length; i++) {
    const [ms, shown] = await change(app, QUERY.slice(0, i));
    times.push(ms);
    status = shown;
  }
  await change(app, '');
  return { times, status };
}

interface Measured {
  cold: number;
  warm: number[];
  status: string;
}

async function measure(app: MeasuredApp): Promise<Measured> {
  const first = await typeQuery(app);
  const warm: number[] = [...first.times.slice(1)];
  for (let i = 1; i < rounds; i++) warm.push(...(await typeQuery(app)).times);
  return { cold: first.times[0] ?? 0, warm, status: first.status };
}

interface Run {
  columns: number;
  coldAddon: number;
  coldCount: number;
  baseline: Measured;
  full: Measured;
}

async function once(): Promise<Run> {
  const app = await startMeasured();
  try {
    await pause(1500);
    // The window is widened until the terminal has the asked-for columns (there is no window manager).
    const size = path.join(app.profile.root, 'size');
    const measureColumns = async () => {
      await app.run(`tput cols > ${size}`);
      return Number((await readFile(size, 'utf8')).trim());
    };
    const window = (await xdotool('search', '--all', '--pid', String(app.app.process.pid ?? 0), '--name', '^Kavro Terminal$')).split('\n')[0] ?? '';
    let columns = await measureColumns();
    for (let attempt = 0; attempt < 4 && columns !== wanted; attempt++) {
      const geometry = await xdotool('getwindowgeometry', window);
      const [width = 0, height = 0] = (/Geometry: (\d+)x(\d+)/.exec(geometry) ?? []).slice(1).map(Number);
      await xdotool('windowsize', window, String(Math.round(width + (wanted - columns) * 7.8)), String(height));
      await pause(1500);
      columns = await measureColumns();
    }
    await app.key('ctrl+shift+f');
    await waitFor('the find bar', () => app.evaluate<boolean>("document.querySelector('.find-field') !== null"));
    const baseline = await measure(app);
    await app.key('Escape');
    // Full rows of text, one match of the query in every 97th line.
    await app.run(
      `awk -v n=${String(lines + 100)} -v w=${String(columns)} 'BEGIN { for (i = 1; i <= n; i++) { s = sprintf("%06d error in module %d: ", i, i % 97); while (length(s) < w) s = s "lorem ipsum dolor sit amet, "; print substr(s, 1, w) } }'`,
      120_000,
    );
    await pause(1000);
    await app.key('ctrl+shift+f');
    await waitFor('the find bar', () => app.evaluate<boolean>("document.querySelector('.find-field') !== null"));
    const full = await measure(app);
    // The cold cost split: after new output, a text with no match has the addon read every row and counts
    // nothing; a text matching on the first row has the addon read one row and the count read every row.
    const cold = async (text: string) => {
      await app.key('Escape');
      await app.run('true');
      await app.key('ctrl+shift+f');
      await waitFor('the find bar', () => app.evaluate<boolean>("document.querySelector('.find-field') !== null"));
      const [ms] = await change(app, text);
      await change(app, '');
      return ms;
    };
    const coldAddon = await cold('zzzz');
    const coldCount = await cold('0000');
    return { columns, baseline, full, coldAddon, coldCount };
  } finally {
    await app.close();
  }
}

const results: Run[] = [];
for (let i = 0; i < runs; i++) results.push(await once());
const fmt = (v: number) => v.toFixed(2);
const max = (values: number[]) => Math.max(...values);
const spread = (pick: (r: Run) => number) => results.map((r) => fmt(pick(r))).join(' ');
const ratio = (r: Run) => median(r.full.warm) / Math.max(median(r.baseline.warm), 0.01);
console.log(`find.columns: ${results.map((r) => String(r.columns)).join(' ')}; scrollback lines written: ${String(lines + 100)}`);
console.log(`find.status_full: ${results.map((r) => JSON.stringify(r.full.status)).join(' ')}`);
console.log(`find.baseline_keystroke_p50_ms: ${spread((r) => median(r.baseline.warm))}`);
console.log(`find.full_keystroke_p50_ms: ${fmt(median(results.map((r) => median(r.full.warm))))} (goal < 16; runs: ${spread((r) => median(r.full.warm))})`);
console.log(`find.full_keystroke_max_ms: ${spread((r) => max(r.full.warm))}`);
console.log(`find.full_cold_keystroke_ms: ${spread((r) => r.full.cold)} (the first after new output: reads the buffer)`);
console.log(`find.cold_no_match_ms: ${spread((r) => r.coldAddon)} (the addon reads every row, nothing to count)`);
console.log(`find.cold_first_row_match_ms: ${spread((r) => r.coldCount)} (the addon reads one row, the count every row)`);
console.log(`find.full_over_baseline: ${fmt(median(results.map(ratio)))} (runs: ${spread(ratio)})`);
