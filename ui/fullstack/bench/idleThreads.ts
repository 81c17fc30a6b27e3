// What an idle, focused terminal spends its CPU on, by thread, with the page changed in ways that may take
// the repaint away: each variant is applied in the running page after the cursor's blink timeout and
// measured for a while, the unchanged page measured between the variants in the same run.
// Run by bench/idle-threads.sh; arguments: [--seconds 8] [--rounds 2] [--interface <Vite output folder>].
import { readdir, readFile } from 'node:fs/promises';
import { parseArgs } from 'node:util';
import { pause, startMeasured, type MeasuredApp } from '../measure';

const { values } = parseArgs({
  options: {
    seconds: { type: 'string', default: '8' },
    rounds: { type: 'string', default: '2' },
    interface: { type: 'string' },
    gtk: { type: 'string', multiple: true },
    probe: { type: 'string', multiple: true },
    hold: { type: 'string', default: '0' },
  },
});
const seconds = Number(values.seconds);

const TEXTAREA = "document.querySelector('.xterm-helper-textarea')";
/** Each variant: what it does to the page, and what undoes it. */
const VARIANTS: Record<string, [string, string]> = {
  unchanged: ['0', '0'],
  caret_transparent: [`${TEXTAREA}.style.caretColor = 'transparent'`, `${TEXTAREA}.style.caretColor = ''`],
  readonly: [`${TEXTAREA}.readOnly = true`, `${TEXTAREA}.readOnly = false`],
  blurred: [`${TEXTAREA}.blur()`, `${TEXTAREA}.focus()`],
};

const TICK_MS = 10;

async function threadTicks(app: MeasuredApp): Promise<Map<string, number>> {
  const ticks = new Map<string, number>();
  for (const p of await app.family()) {
    const program = (p.argv[0] ?? '').split('/').at(-1) ?? '';
    const tids = await readdir(`/proc/${String(p.pid)}/task`).catch(() => [] as string[]);
    for (const tid of tids) {
      try {
        const stat = await readFile(`/proc/${String(p.pid)}/task/${tid}/stat`, 'utf8');
        const close = stat.lastIndexOf(')');
        const name = stat.slice(stat.indexOf('(') + 1, close).replace(/[0-9]+$/, '#');
        const fields = stat.slice(close + 2).split(' ');
        const used = Number(fields[11]) + Number(fields[12]);
        const key = `${program}/${name}`;
        ticks.set(key, (ticks.get(key) ?? 0) + used);
      } catch {
        // The thread ended between the listing and the reading.
      }
    }
  }
  return ticks;
}

async function measure(app: MeasuredApp): Promise<Map<string, number>> {
  const before = await threadTicks(app);
  await pause(seconds * 1000);
  const after = await threadTicks(app);
  const used = new Map<string, number>();
  for (const [key, value] of after) used.set(key, (value - (before.get(key) ?? 0)) * TICK_MS);
  return used;
}

const app = await startMeasured({ interfaceDir: values.interface, gtkSettings: values.gtk });
try {
  // Past the cursor's blink timeout, as a user who has stopped typing.
  await pause(14_000);
  if (Number(values.hold) > 0) {
    console.log(`holding ${values.hold} s: ${(await app.family()).map((p) => `${String(p.pid)} ${p.argv[0] ?? ''}`).join(', ')}`);
    await pause(Number(values.hold) * 1000);
  }
  for (const expression of values.probe ?? []) console.log(`probe ${expression}: ${JSON.stringify(await app.evaluate(expression))}`);
  for (let round = 1; round <= Number(values.rounds); round++) {
    for (const [name, [apply, undo]] of Object.entries(VARIANTS)) {
      await app.evaluate(`(${apply}, true)`);
      await pause(500);
      const used = await measure(app);
      await app.evaluate(`(${undo}, true)`);
      const total = [...used.values()].reduce((a, b) => a + b, 0);
      const top = [...used.entries()]
        .filter(([, ms]) => ms > 0)
        .sort((a, b) => b[1] - a[1])
        .slice(0, 8)
        .map(([key, ms]) => `${key} ${String(ms)}`)
        .join(', ');
      console.log(`idle_threads.${name}.round_${String(round)}: ${((total / (seconds * 1000)) * 100).toFixed(2)} % (ms: ${top})`);
    }
  }
} finally {
  await app.close();
}
