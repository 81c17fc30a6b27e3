// The build users run, for measurements: started with a fresh profile whose shell stamps every prompt into
// a file, reached through WebKit's remote inspector, typed into with real X key events. The interface a
// benchmark measures may be swapped for another build of it (a GResource overlay), so one binary serves
// every variant.
import { execFile } from 'node:child_process';
import { mkdir, readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { setTimeout as delay } from 'node:timers/promises';
import { promisify } from 'node:util';
import { familyOf, focusWindow, newProfile, processes, startRelease, waitFor, type Proc, type Profile, type ReleaseApp } from './harness';
import { seedStorage } from './workspaceDriver';

const execFileAsync = promisify(execFile);
const UI_RESOURCES = '/com/kavrostudio/terminal/ui';

export async function xdotool(...args: string[]): Promise<string> {
  const { stdout } = await execFileAsync('xdotool', args, { timeout: 60_000 });
  return stdout.trim();
}

export interface MeasuredApp {
  app: ReleaseApp;
  profile: Profile;
  /** Runs an expression in the page and gives back its (JSON) value. */
  evaluate<T>(expression: string): Promise<T>;
  /** How many prompts the shell has printed so far. */
  prompts(): Promise<number>;
  /** Waits until the shell has printed more than `after` prompts. */
  waitForPrompt(after: number, timeoutMs?: number): Promise<number>;
  /** Real key presses into the terminal: text typed with a pause between keys, or named keys. */
  type(text: string, delayMs?: number): Promise<void>;
  key(...keys: string[]): Promise<void>;
  /** Runs a command line in the shell and waits for the prompt after it. */
  run(command: string, timeoutMs?: number): Promise<void>;
  /** The application process and everything it started. */
  family(): Promise<Proc[]>;
  close(): Promise<void>;
}

export interface MeasureOptions {
  /** A build of the interface (a Vite output folder) that replaces the embedded one. */
  interfaceDir?: string;
  /** Lines added to the shell's start-up file. */
  bashrc?: string;
  /** Interface storage entries the application finds at its start, as an earlier run left them. */
  storage?: Record<string, string>;
  /** Lines of GTK's settings file (`[Settings]` section) the application finds, as a desktop may set them. */
  gtkSettings?: string[];
}

export async function startMeasured(options: MeasureOptions = {}): Promise<MeasuredApp> {
  const profile = await newProfile();
  const stamps = path.join(profile.root, 'prompts');
  await writeFile(stamps, '');
  await writeFile(
    path.join(profile.home, '.bashrc'),
    `PS1='$ '\nPROMPT_COMMAND='echo >> ${stamps}'\n${options.bashrc ?? ''}\n`,
  );
  if (options.storage !== undefined) await seedStorage(profile, options.storage);
  if (options.gtkSettings !== undefined) {
    const folder = path.join(profile.env.XDG_CONFIG_HOME ?? path.join(profile.home, '.config'), 'gtk-4.0');
    await mkdir(folder, { recursive: true });
    await writeFile(path.join(folder, 'settings.ini'), ['[Settings]', ...options.gtkSettings, ''].join('\n'));
  }
  if (options.interfaceDir !== undefined) {
    profile.env.G_RESOURCE_OVERLAYS = `${UI_RESOURCES}=${path.resolve(options.interfaceDir)}`;
  }
  let app: ReleaseApp;
  try {
    app = await startRelease(profile);
  } catch (error) {
    await profile.remove();
    throw error;
  }
  const me = { pid: app.process.pid ?? 0 };
  const windowId = async () =>
    waitFor('the application window', async () => {
      const found = await xdotool('search', '--all', '--pid', String(me.pid), '--name', '^Kavro Terminal$').catch(() => '');
      return found === '' ? undefined : found.split('\n')[0];
    });
  const focus = async () => {
    await focusWindow(await windowId());
    await app.page.evaluate("document.querySelector('.xterm-helper-textarea')?.focus(), true");
  };
  const prompts = async () => (await readFile(stamps, 'utf8')).length;
  const waitForPrompt = (after: number, timeoutMs = 30_000) =>
    waitFor(`prompt ${String(after + 1)}`, async () => ((await prompts()) > after ? prompts() : undefined), timeoutMs);
  const measured: MeasuredApp = {
    app,
    profile,
    evaluate: (expression) => app.page.evaluate(expression),
    prompts,
    waitForPrompt,
    type: async (text, delayMs = 20) => {
      await focus();
      await xdotool('type', '--delay', String(delayMs), '--', text);
    },
    key: async (...keys) => {
      await focus();
      await xdotool('key', ...keys);
    },
    run: async (command, timeoutMs = 60_000) => {
      const before = await prompts();
      await measured.type(command);
      await measured.key('Return');
      await waitForPrompt(before, timeoutMs);
    },
    family: async () => {
      const root = (await processes()).find((p) => p.pid === me.pid);
      return root === undefined ? [] : [root, ...(await familyOf(root))];
    },
    close: async () => {
      await app.close();
      await profile.remove();
    },
  };
  await waitForPrompt(0);
  return measured;
}

/** Proportional and resident memory of one process, in KiB, from /proc. */
export async function memoryOf(pid: number): Promise<{ pss: number; rss: number } | undefined> {
  try {
    const rollup = await readFile(`/proc/${String(pid)}/smaps_rollup`, 'utf8');
    const field = (name: string) => Number(new RegExp(`^${name}:\\s+(\\d+)`, 'm').exec(rollup)?.[1] ?? NaN);
    return { pss: field('Pss'), rss: field('Rss') };
  } catch {
    return undefined;
  }
}

/** The shells and the helpers around the web processes: not the application's own memory. */
export const SHELL_PROCESSES: ReadonlySet<string> = new Set(['bash', 'sh', 'zsh', 'fish', 'bwrap', 'xdg-dbus-proxy', 'cat', 'seq']);

export interface MemorySample {
  pss: number;
  rss: number;
  parts: Map<string, { pss: number; rss: number }>;
}

/** PSS and RSS in KiB of the application's processes by program name, after the page's garbage is collected. */
export async function sampleMemory(app: MeasuredApp, skipped: ReadonlySet<string> = SHELL_PROCESSES): Promise<MemorySample> {
  // What the page still holds, not what it has yet to collect.
  await app.app.page.send('Heap.gc');
  await pause(3000);
  const parts = new Map<string, { pss: number; rss: number }>();
  for (const p of await app.family()) {
    const name = (p.argv[0] ?? '').split('/').at(-1) ?? '';
    if (skipped.has(name) || name === '') continue;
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

export function median(values: readonly number[]): number {
  const sorted = values.filter((v) => Number.isFinite(v)).sort((a, b) => a - b);
  if (sorted.length === 0) return NaN;
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 === 1 ? (sorted[mid] ?? NaN) : ((sorted[mid - 1] ?? 0) + (sorted[mid] ?? 0)) / 2;
}

export const pause = (ms: number): Promise<void> => delay(ms);

/** The application's X window. */
export async function windowOf(app: MeasuredApp): Promise<string> {
  const found = await xdotool('search', '--all', '--pid', String(app.app.process.pid), '--name', '^Kavro Terminal$');
  return found.split('\n')[0] ?? '';
}

/** The centre of the page's element that a selector finds (the `index`th of them), on the X screen. */
export async function screenCentreOf(app: MeasuredApp, selector: string, index = 0): Promise<{ x: number; y: number }> {
  const box = await app.evaluate<{ x: number; y: number; width: number; height: number }>(
    `(() => { const r = document.querySelectorAll(${JSON.stringify(selector)})[${String(index)}].getBoundingClientRect();
       return { x: r.x, y: r.y, width: r.width, height: r.height }; })()`,
  );
  const { stdout } = await execFileAsync('xwininfo', ['-id', await windowOf(app)]);
  const x = Number(/Absolute upper-left X:\s+(-?\d+)/.exec(stdout)?.[1]);
  const y = Number(/Absolute upper-left Y:\s+(-?\d+)/.exec(stdout)?.[1]);
  return { x: Math.round(x + box.x + box.width / 2), y: Math.round(y + box.y + box.height / 2) };
}
