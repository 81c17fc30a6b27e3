// Projects in the real web view. Switch latency: from the click on a project in the sidebar being handled
// to the frame that draws the other project's three terminals, over `switches` switches between two
// projects (real X pointer clicks), against the frame interval measured in the same run. Memory of hidden
// projects' terminals: PSS of the application with 3 projects of 3 terminals each, every one of them shown
// once, against the same application while only the first project's 3 had been shown (the others' terminals
// are made when their project is first shown).
// Run by bench/app-projects.sh; arguments: [--switches 20] [--runs 1].
import { randomUUID } from 'node:crypto';
import { parseArgs } from 'node:util';
import { focusWindow, waitFor } from '../harness';
import { median, pause, sampleMemory, screenCentreOf, startMeasured, windowOf, xdotool, type MeasuredApp, type MemorySample } from '../measure';

const { values } = parseArgs({
  options: {
    switches: { type: 'string', default: '20' },
    runs: { type: 'string', default: '1' },
  },
});
const switches = Number(values.switches);
const runs = Number(values.runs);

interface Project {
  id: string;
  name: string;
  tabs: string[];
}

/** Three tab sets side by side, so every terminal of the project is on screen. */
function layoutOf(tabs: readonly string[]): unknown {
  return {
    global: {},
    borders: [],
    layout: {
      type: 'row',
      children: tabs.map((id, i) => ({
        type: 'tabset',
        active: i === 0,
        children: [{ type: 'tab', id, name: 'Bash', component: 'terminal', config: { shellKey: 'bash' } }],
      })),
    },
  };
}

function projects(count: number): Project[] {
  return Array.from({ length: count }, (_, i) => ({
    id: `p${String(i)}`,
    name: `Project ${String(i + 1)}`,
    tabs: [randomUUID(), randomUUID(), randomUUID()],
  }));
}

function start(list: readonly Project[]): Promise<MeasuredApp> {
  return startMeasured({
    storage: {
      'varnokel.projects.v1': JSON.stringify(list.map((p) => ({ id: p.id, name: p.name, layout: layoutOf(p.tabs) }))),
      'varnokel.activeProject': list[0]?.id ?? '',
    },
  });
}

/** The screen point at the middle of a project's item in the sidebar. */
const itemCentre = (app: MeasuredApp, index: number) => screenCentreOf(app, '.project-item', index);

/** True once every one of these terminals is on screen with its rows drawn. */
const drawnCheck = (tabs: readonly string[]) => `
  ${JSON.stringify(tabs)}.every((id) => {
    const pane = document.querySelector('.terminal-pane[data-session-id="' + id + '"]');
    if (pane === null || pane.getBoundingClientRect().width === 0) return false;
    return (pane.querySelector('.xterm-rows')?.textContent ?? '').trim() !== '';
  })`;

/**
 * Clicks a project's item and gives the time from the click being handled to the animation frame that
 * first has the project's terminals in place (that frame draws them), and to the frame after it (by which
 * the drawing has ended).
 */
async function timedSwitch(app: MeasuredApp, index: number, target: Project): Promise<{ shown: number; drawn: number }> {
  await app.evaluate(`(() => {
    window.__switchTiming = null;
    addEventListener('click', () => {
      const handled = performance.now();
      const check = () => {
        if (!(${drawnCheck(target.tabs)})) { requestAnimationFrame(check); return; }
        const shown = performance.now();
        requestAnimationFrame((next) => { window.__switchTiming = { shown: shown - handled, drawn: next - handled }; });
      };
      requestAnimationFrame(check);
    }, { capture: true, once: true });
    return true;
  })()`);
  const at = await itemCentre(app, index);
  await focusWindow(await windowOf(app));
  await xdotool('mousemove', '--sync', String(at.x), String(at.y));
  await xdotool('click', '1');
  const timing = await waitFor(`project ${target.name} drawn`, () =>
    app.evaluate<{ shown: number; drawn: number } | null>('window.__switchTiming').then((t) => t ?? undefined),
  );
  // The pointer rests between switches, as a hand does.
  await pause(300);
  return timing;
}

/** The interval between animation frames of the idle page, p50 over a second. */
async function frameInterval(app: MeasuredApp): Promise<number> {
  await app.evaluate(`(() => {
    window.__frames = [];
    const tick = (t) => { window.__frames.push(t); if (window.__frames.length < 61) requestAnimationFrame(tick); };
    requestAnimationFrame(tick);
    return true;
  })()`);
  const frames = await waitFor('60 frames', () =>
    app.evaluate<number[]>('window.__frames').then((f) => (f.length >= 61 ? f : undefined)),
  );
  return median(frames.slice(1).map((t, i) => t - (frames[i] ?? t)));
}

/** Shows every project once, so all their terminals run, and comes back to the first. */
async function showAll(app: MeasuredApp, list: readonly Project[]): Promise<void> {
  for (const [index, project] of [...list.entries()].slice(1)) await timedSwitch(app, index, project);
  const [first] = list;
  if (first !== undefined && list.length > 1) await timedSwitch(app, 0, first);
  await app.waitForPrompt(3 * list.length - 1);
}

interface Run {
  frame: number;
  shown: number[];
  drawn: number[];
  one: MemorySample;
  three: MemorySample;
}

async function once(): Promise<Run> {
  const list = projects(3);
  const app = await start(list);
  try {
    // The other projects' terminals exist only once they have been shown: first the 1 x 3 reading, then,
    // in the same processes, the 3 x 3 one.
    await app.waitForPrompt(2);
    const one = await sampleMemory(app, NOTHING);
    await showAll(app, list);
    const three = await sampleMemory(app, NOTHING);
    const frame = await frameInterval(app);
    const shown: number[] = [];
    const drawn: number[] = [];
    for (let i = 0; i < switches; i++) {
      const index = (i + 1) % 2;
      const timing = await timedSwitch(app, index, list[index] as Project);
      shown.push(timing.shown);
      drawn.push(timing.drawn);
    }
    return { frame, shown, drawn, one, three };
  } finally {
    await app.close();
  }
}

/** Every process counts here, the shells too: a hidden project's shells are part of what it costs. */
const NOTHING: ReadonlySet<string> = new Set(['bwrap', 'xdg-dbus-proxy']);

const results: Run[] = [];
for (let i = 0; i < runs; i++) results.push(await once());
const mb = (kib: number) => (kib / 1024).toFixed(1);
const ms = (value: number) => value.toFixed(1);
for (const [label, pick] of [
  ['1x3', (r: Run) => r.one],
  ['3x3', (r: Run) => r.three],
] as const) {
  const first = results[0];
  if (first !== undefined) {
    for (const [name, part] of pick(first).parts) console.log(`projects.memory_${label}.${name}: pss ${mb(part.pss)} MB, rss ${mb(part.rss)} MB`);
  }
}
const frame = median(results.map((r) => r.frame));
const shown = median(results.flatMap((r) => r.shown));
const drawn = median(results.flatMap((r) => r.drawn));
const pss1 = median(results.map((r) => r.one.pss));
const pss3 = median(results.map((r) => r.three.pss));
const rss1 = median(results.map((r) => r.one.rss));
const rss3 = median(results.map((r) => r.three.rss));
console.log(`projects.frame_interval_p50_ms: ${ms(frame)} (baseline, idle page)`);
console.log(`projects.switch_to_frame_p50_ms: ${ms(shown)} over ${String(switches * runs)} switches`);
console.log(`projects.switch_drawn_p50_ms: ${ms(drawn)} = ${(drawn / frame).toFixed(2)} frames (goal <= 2)`);
console.log(`projects.memory_1x3.total_pss_mb: ${mb(pss1)} (rss ${mb(rss1)})`);
console.log(
  `projects.memory_3x3.total_pss_mb: ${mb(pss3)} (rss ${mb(rss3)}) = ${(pss3 / pss1).toFixed(2)} x 1x3; ` +
    `per hidden terminal pss ${mb((pss3 - pss1) / 6)} MB, rss ${mb((rss3 - rss1) / 6)} MB`,
);
