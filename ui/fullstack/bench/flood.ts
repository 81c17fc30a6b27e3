// A flood: `cat` of a 200 MB coloured UTF-8 text. While it runs, typed characters must still echo, and the
// interface's memory must stay bounded; Ctrl+C must stop the output on screen at once.
// Run by bench/terminal-flood.sh; arguments: [--interface <Vite output folder>] [--label name] [--runs 3]
// [--megabytes 200] [--mark '#'] (a key the flood never prints; '#' is typed with Shift, so it is four X events
// where a plain letter such as q is two: WebKit hands a page its key events one at a time).
import { createWriteStream } from 'node:fs';
import path from 'node:path';
import { parseArgs } from 'node:util';
import { quantile, TIMING_GLOBAL, watchedLatencies, type TimingRecord } from '../../terminal/model/timing';
import { median, memoryOf, pause, startMeasured, type MeasuredApp } from '../measure';

const { values } = parseArgs({
  options: {
    interface: { type: 'string' },
    label: { type: 'string', default: 'shipped' },
    runs: { type: 'string', default: '3' },
    megabytes: { type: 'string', default: '200' },
    mark: { type: 'string', default: '#' },
  },
});
const MARK = values.mark;

/** A coloured line with accents, CJK and emoji. */
const floodLine = (line: number): string =>
  `\x1b[${String(31 + (line % 7))}m${String(line).padStart(8, '0')}\x1b[0m plain ascii text, \x1b[1mbold\x1b[0m, é è ü ß, 漢字テスト 中文, 🙂🚀, \x1b[38;2;${String(line % 256)};120;200mtruecolor\x1b[0m\n`;
if (MARK.length !== 1 || /[0-9]/.test(MARK) || floodLine(0).includes(MARK) || MARK < ' ' || MARK > '~') {
  throw new Error(`--mark must be one printable ASCII character the flood never prints, not ${JSON.stringify(MARK)}`);
}

async function floodFile(file: string, megabytes: number): Promise<void> {
  const out = createWriteStream(file);
  let size = 0;
  let line = 0;
  while (size < megabytes * 1024 * 1024) {
    let chunk = '';
    for (let i = 0; i < 1000; i++, line++) chunk += floodLine(line);
    size += Buffer.byteLength(chunk);
    if (!out.write(chunk)) await new Promise<void>((resolve) => out.once('drain', () => resolve()));
  }
  await new Promise<void>((resolve) => out.end(() => resolve()));
}

/** The web process that shows the page: the one child of the application whose name says so. */
async function webProcess(app: MeasuredApp): Promise<number | undefined> {
  return (await app.family()).find((p) => p.argv[0]?.endsWith('WebKitWebProcess') === true)?.pid;
}

interface Run {
  keyToPageP50: number;
  keyToPageMax: number;
  busyShare: number;
  longestTask: number;
  echoP50: number;
  echoMax: number;
  echoStampP50: number;
  echoStampMax: number;
  echoStampFirst: number;
  stopStamp: number;
  echoed: string;
  stop: number;
  afterInterrupt: number;
  webBefore: number;
  webMax: number;
  webAfter: number;
  framesPerSecond: number;
}

async function once(): Promise<Run> {
  const app = await startMeasured({ interfaceDir: values.interface });
  try {
    const file = path.join(app.profile.root, 'flood.txt');
    await floodFile(file, Number(values.megabytes));
    const web = await webProcess(app);
    if (web === undefined) throw new Error('no web process found');
    const pss = async () => (await memoryOf(web))?.pss ?? NaN;
    const webBefore = await pss();
    await app.evaluate(`window.${TIMING_GLOBAL} = Object.assign([], { watch: ${JSON.stringify(MARK)} }), true`);
    // Tasks of the page's main thread, seen from a chain of zero-delay timers: a gap over 30 ms is a task
    // (or several) that a key arriving then waits behind.
    await app.evaluate(`(() => {
      const gaps = (window.__kavroFloodGaps = []);
      let last = performance.now();
      const tick = () => {
        const now = performance.now();
        if (now - last > 30) gaps.push([last, now - last]);
        last = now;
        if (!window.__kavroFloodGapsStop) setTimeout(tick, 0);
      };
      setTimeout(tick, 0);
      return true;
    })()`);
    const prompts = await app.prompts();
    await app.type(`cat ${file}`);
    await app.key('Return');

    let webMax = webBefore;
    const sampling = { on: true };
    const sampler = (async () => {
      while (sampling.on) {
        webMax = Math.max(webMax, await pss());
        await pause(250);
      }
    })();
    await pause(2000);
    await app.type(MARK.repeat(10), 300);
    await pause(1000);
    await app.key('ctrl+c');
    await app.waitForPrompt(prompts, 60_000);
    await pause(1500);
    sampling.on = false;
    await sampler;
    const webAfter = await pss();

    const records = await app.evaluate<TimingRecord[]>(`window.${TIMING_GLOBAL}`);
    const gaps = await app.evaluate<[number, number][]>('(window.__kavroFloodGapsStop = true, window.__kavroFloodGaps)');
    await app.evaluate(`delete window.${TIMING_GLOBAL}, true`);
    // From the key event in the page, and from the key's own time stamp (the X server's clock, which can
    // be tens of milliseconds off): in a flood a key can wait long before the page sees it.
    const stamped = records.map((r) => (r.kind === 'key' ? { ...r, t: r.stamp ?? r.t } : r));
    const figures = (list: TimingRecord[]) => {
      const echoes = watchedLatencies(list, MARK);
      // The last c is Ctrl+C's; the command line typed before holds others.
      const interrupt = list.findLast((r) => r.kind === 'key' && r.key.toLowerCase() === 'c');
      const parsed = list.filter((r): r is Extract<TimingRecord, { kind: 'parsed' }> => r.kind === 'parsed');
      const last = parsed.at(-1);
      const lastDrawn = list.find((r) => r.kind === 'drawn' && last !== undefined && r.t >= last.t);
      return {
        echoes,
        stop: interrupt === undefined || lastDrawn === undefined ? NaN : lastDrawn.t - interrupt.t,
        after: interrupt === undefined ? 0 : parsed.filter((r) => r.t > interrupt.t).reduce((sum, r) => sum + r.length, 0),
      };
    };
    // Frames drawn while the marks were typed, the flood running.
    const keys = records.filter((r) => r.kind === 'key' && r.key === MARK);
    const from = keys.at(0)?.t ?? NaN;
    const to = keys.at(-1)?.t ?? NaN;
    const frames = records.filter((r) => r.kind === 'drawn' && r.t >= from && r.t <= to).length;
    // From each mark's X time stamp until the page had its key-down: WebKit's hand-over of the key.
    const keyWaits = keys.flatMap((r) => (r.kind === 'key' && r.stamp !== undefined ? [r.t - r.stamp] : []));
    const typing = gaps.filter(([t, d]) => t + d > from && t < to);
    const page = figures(records);
    const keyed = figures(stamped);
    return {
      keyToPageP50: quantile(keyWaits, 0.5),
      keyToPageMax: quantile(keyWaits, 1),
      busyShare: to > from ? typing.reduce((sum, [t, d]) => sum + Math.min(t + d, to) - Math.max(t, from), 0) / (to - from) : NaN,
      longestTask: Math.max(0, ...typing.map(([, d]) => d)),
      echoP50: quantile(page.echoes, 0.5),
      echoMax: quantile(page.echoes, 1),
      echoStampP50: quantile(keyed.echoes, 0.5),
      echoStampMax: quantile(keyed.echoes, 1),
      echoStampFirst: keyed.echoes.at(0) ?? NaN,
      echoed: `${String(page.echoes.length)}/10`,
      stop: page.stop,
      stopStamp: keyed.stop,
      afterInterrupt: page.after,
      webBefore,
      webMax,
      webAfter,
      framesPerSecond: to > from ? (frames * 1000) / (to - from) : NaN,
    };
  } finally {
    await app.close();
  }
}

const results: Run[] = [];
for (let i = 0; i < Number(values.runs); i++) results.push(await once());
const label = values.label;
const line = (name: string, pick: (r: Run) => number, unit: string, goal: string, digits = 0) =>
  console.log(
    `flood.${label}.${name}: ${median(results.map(pick)).toFixed(digits)}${unit}${goal === '' ? '' : ` (goal ${goal})`} (runs: ${results
      .map((r) => pick(r).toFixed(digits))
      .join(' ')})`,
  );
console.log(`flood.${label}.marks_echoed: ${results.map((r) => r.echoed).join(' ')}`);
line('echo_p50_ms', (r) => r.echoP50, '', '');
line('echo_max_ms', (r) => r.echoMax, '', '');
line('ctrl_c_to_still_ms', (r) => r.stop, '', '');
line('chars_after_ctrl_c', (r) => r.afterInterrupt, '', '');
line('from_key_stamp.echo_p50_ms', (r) => r.echoStampP50, '', '< 100');
line('from_key_stamp.echo_max_ms', (r) => r.echoStampMax, '', '< 250');
// The first mark meets the wide flow-control window; those after it, typed within a second, the narrow one.
line('from_key_stamp.first_echo_ms', (r) => r.echoStampFirst, '', '');
line('from_key_stamp.ctrl_c_to_still_ms', (r) => r.stopStamp, '', '< 300');
line('from_key_stamp.to_page_p50_ms', (r) => r.keyToPageP50, '', '');
line('from_key_stamp.to_page_max_ms', (r) => r.keyToPageMax, '', '');
line('page_main_thread_in_tasks_over_30ms_share', (r) => r.busyShare, '', '', 2);
line('page_longest_task_ms', (r) => r.longestTask, '', '');
line('frames_per_second_while_typing', (r) => r.framesPerSecond, '', '', 1);
line('web_process_pss_before_mb', (r) => r.webBefore / 1024, '', '', 1);
line('web_process_pss_max_mb', (r) => r.webMax / 1024, '', 'bounded', 1);
line('web_process_pss_after_mb', (r) => r.webAfter / 1024, '', '', 1);
