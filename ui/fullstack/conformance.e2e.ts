// Conformance kept: screens of vttest (Debian's vttest) at 80 × 24 in the real application, the terminal's
// buffer text against rows recorded once they matched xterm's on the same display (fixtures/vttest/). An
// upgrade of the terminal library that changes any of them fails here. KAVRO_VTTEST_RECORD=1 writes the
// fixtures anew from what the terminal shows: only after comparing that with xterm.
import { mkdir, readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { expect, it, onTestFinished } from 'vitest';
import { TIMING_GLOBAL } from '../terminal/model/timing';
import { processes, startApp, waitFor, type App, type Proc } from './harness';
import { xdotool } from './measure';

const FIXTURES = path.join(import.meta.dirname, 'fixtures', 'vttest');
const RECORD = process.env.KAVRO_VTTEST_RECORD === '1';
const COLS = 80;
const ROWS = 24;

interface Grid {
  cols: number;
  rows: number;
  cell: { width: number; height: number };
  text: string[];
}

// The measuring hook hands out the page's terminal; its screen rows are read from the buffer.
const READ_GRID = `
  const term = window.${TIMING_GLOBAL}.terminals[0];
  const buffer = term.buffer.active;
  const text = [];
  for (let row = 0; row < term.rows; row++) text.push(buffer.getLine(buffer.viewportY + row).translateToString(true));
  const cell = term._core._renderService.dimensions.css.cell;
  return { cols: term.cols, rows: term.rows, cell: { width: cell.width, height: cell.height }, text };`;

const grid = (app: App) => app.script<Grid>(READ_GRID);

/** Sizes the window until the terminal's grid is exactly 80 × 24 (the fit floors, so aim half a cell over). */
async function fitGrid(app: App): Promise<void> {
  const window = await app.window();
  await waitFor(`a grid of ${String(COLS)} × ${String(ROWS)}`, async () => {
    const now = await grid(app);
    if (now.cols === COLS && now.rows === ROWS) return true;
    const [width, height] = await app.script<[number, number]>('return [window.innerWidth, window.innerHeight];');
    const to = (size: number, cells: number, want: number, cell: number) => Math.round(size + (want - cells + 0.5) * cell);
    await xdotool('windowsize', window, String(to(width, now.cols, COLS, now.cell.width)), String(to(height, now.rows, ROWS, now.cell.height)));
    return false;
  }, 60_000);
}

/** The vttest process the shell started. */
function vttest(): Promise<Proc> {
  return waitFor('vttest to start', async () => (await processes()).find((p) => p.argv[0] === 'vttest' && p.state !== 'Z'));
}

/** How many reads vttest has made: it reads a line (its menu choice, or Return alone) at a time. */
async function readsOf(p: Proc): Promise<number> {
  const io = await readFile(`/proc/${String(p.pid)}/io`, 'utf8');
  return Number(/^syscr:\s*(\d+)/m.exec(io)?.[1] ?? Number.NaN);
}

/** Whether vttest sleeps on its terminal, waiting for a key; it has then written all of its screen. */
async function waitingForKey(p: Proc): Promise<boolean> {
  const [wchan, stat] = await Promise.all([readFile(`/proc/${String(p.pid)}/wchan`, 'utf8'), readFile(`/proc/${String(p.pid)}/stat`, 'utf8')]);
  return wchan === 'wait_woken' && stat.slice(stat.lastIndexOf(')') + 2).startsWith('S');
}

/**
 * Types keys and Return, and waits until vttest has read the line and waits for the next one. A key typed
 * while vttest draws may be dropped by it, so keys are only typed while it waits.
 */
async function advance(app: App, p: Proc, keys: string): Promise<void> {
  await waitFor('vttest to wait for a key', () => waitingForKey(p), 60_000);
  const before = await readsOf(p);
  if (keys !== '') await app.type(keys);
  await app.press('Return');
  await waitFor(
    `vttest to read ${JSON.stringify(keys)} and Return`,
    async () => (await readsOf(p)) > before && (await waitingForKey(p)),
    60_000,
  ).catch(async (error: unknown) => {
    const wchan = await readFile(`/proc/${String(p.pid)}/wchan`, 'utf8').catch(() => '?');
    throw new Error(`${String(error)} (reads ${String(before)} then ${String(await readsOf(p).catch(() => -1))}, sleeping in ${wchan})`);
  });
}

/** The screen once it has been the same for half a second: only for recording. */
function quietScreen(app: App): Promise<string[]> {
  return waitFor('the screen to settle', async () => {
    const first = (await grid(app)).text;
    await new Promise((resolve) => setTimeout(resolve, 500));
    return first.join('\n') === (await grid(app)).text.join('\n') && first;
  }, 60_000);
}

/** Waits until the terminal shows the recorded screen; vttest's output may still be on its way. */
async function expectScreen(app: App, name: string): Promise<void> {
  const file = path.join(FIXTURES, `${name}.txt`);
  if (RECORD) {
    await mkdir(FIXTURES, { recursive: true });
    await writeFile(file, `${(await quietScreen(app)).join('\n')}\n`);
    return;
  }
  const expected = (await readFile(file, 'utf8')).replace(/\n$/, '');
  let shown = '';
  await waitFor(`the screen ${name}`, async () => (shown = (await grid(app)).text.join('\n')) === expected, 20_000).catch(() => undefined);
  expect(shown, name).toBe(expected);
}

// Each step: the keys that lead to a screen, and the fixture it must match (null: a screen passed by).
const STEPS: [keys: string, fixture: string | null][] = [
  ['1', 'cursor-movements-frame'],
  ['', null], // the same frame for 132 columns, which are not offered
  ['', 'autowrap'],
  ['', null], // autowrap at 132 columns
  ['', null], // control characters inside sequences
  ['', null], // leading zeros
  ['', null], // the main menu
  ['2', null], // menu 2: wrap-around
  ['', null], // tab stops
  ['', null], // 132 columns, light background
  ['', null], // 80 columns, light background
  ['', null], // 132 columns, dark background
  ['', null], // 80 columns, dark background
  ['', 'soft-scroll-region-12-13'],
  ['', 'soft-scroll-region-1-24'],
  ['', 'jump-scroll-region-12-13'],
  ['', 'jump-scroll-region-1-24'],
  ['', 'origin-mode-bottom'],
  ['', 'origin-mode-top'],
  ['', null], // graphic rendition, dark
  ['', null], // graphic rendition, light
  ['', 'save-restore-cursor'],
  ['', null], // the main menu
  ['3', null], // menu 3's own menu
  ['8', 'vt100-character-sets'],
];

it('draws the screens of vttest as xterm does at 80 × 24', async () => {
  const app = await startApp();
  onTestFinished(() => app.close());
  await app.waitForPrompt();
  await app.script(`window.${TIMING_GLOBAL} = Object.assign([], { terminals: [] });`);
  await fitGrid(app);
  await app.type('clear; vttest');
  await app.press('Return');
  const p = await vttest();
  const mismatches: string[] = [];
  for (const [keys, fixture] of STEPS) {
    await advance(app, p, keys);
    if (fixture === null) continue;
    await expectScreen(app, fixture).catch((error: unknown) => {
      mismatches.push(`${fixture}: ${String(error)}`);
    });
  }
  expect(mismatches).toEqual([]);
  expect(await grid(app)).toMatchObject({ cols: COLS, rows: ROWS });
}, 300_000);
