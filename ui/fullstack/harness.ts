// The real application for full-stack tests: started through WebKitWebDriver with a home and storage of
// its own, and seen through its page, its X window and /proc. Whatever a test starts, close() ends.
import { execFile, spawn, type ChildProcess } from 'node:child_process';
import { access, constants, mkdir, mkdtemp, readFile, readdir, readlink, realpath, rm } from 'node:fs/promises';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { setTimeout as delay } from 'node:timers/promises';
import { promisify } from 'node:util';
import { Builder, type WebDriver } from 'selenium-webdriver';
import { TIMING_GLOBAL } from '../terminal/model/timing';
import { InspectedPage } from './remoteProtocol';

const execFileAsync = promisify(execFile);

/** The automation-enabled build (`make automation`); only it lets WebDriver in. */
export const APP = path.resolve(
  process.env.KAVRO_APP ?? path.join(import.meta.dirname, '../../build/automation/src/kavro-terminal'),
);
/** The build users run (`make host`). */
export const RELEASE_APP = path.resolve(
  process.env.KAVRO_RELEASE_APP ?? path.join(path.dirname(APP), '../../host/src/kavro-terminal'),
);
export const TITLE = 'Kavro Terminal';
const DRIVER = process.env.KAVRO_WEBDRIVER ?? '/usr/bin/WebKitWebDriver';

/** Polls until probe gives something other than undefined or false. */
export async function waitFor<T>(
  what: string,
  probe: () => Promise<T | undefined | false> | T | undefined | false,
  timeoutMs = 20_000,
): Promise<T> {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await probe();
    if (value !== undefined && value !== false) return value;
    if (Date.now() > deadline) throw new Error(`timed out after ${timeoutMs} ms waiting for ${what}`);
    await delay(50);
  }
}

/** Resolves with the promise's value, or undefined when it fails or takes longer than ms. */
async function settle<T>(promise: Promise<T>, ms: number): Promise<T | undefined> {
  const done = new AbortController();
  const late = delay(ms, undefined, { signal: done.signal }).catch(() => undefined);
  try {
    return await Promise.race([promise.catch(() => undefined), late]);
  } finally {
    done.abort();
  }
}

// ---- processes

export interface Proc {
  pid: number;
  ppid: number;
  sid: number;
  state: string;
  /** Start time in clock ticks since boot: tells a process from a later one that got the same pid. */
  start: number;
  argv: string[];
}

async function readProc(pid: number): Promise<Proc | undefined> {
  try {
    const stat = await readFile(`/proc/${pid}/stat`, 'utf8');
    // The command name may hold spaces and parentheses; the fields after its closing one do not.
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    const cmdline = await readFile(`/proc/${pid}/cmdline`, 'utf8').catch(() => '');
    return {
      pid,
      state: fields[0] ?? '?',
      ppid: Number(fields[1]),
      sid: Number(fields[3]),
      start: Number(fields[19]),
      argv: cmdline.split('\0').slice(0, -1),
    };
  } catch {
    return undefined;
  }
}

export async function processes(): Promise<Proc[]> {
  const names = (await readdir('/proc')).filter((name) => /^\d+$/.test(name));
  const found = await Promise.all(names.map((name) => readProc(Number(name))));
  return found.filter((p): p is Proc => p !== undefined);
}

/** Whether the process has not ended; a zombie has ended, only its parent has not collected it yet. */
export async function isRunning(p: Proc): Promise<boolean> {
  const now = await readProc(p.pid);
  return now !== undefined && now.start === p.start && now.state !== 'Z' && now.state !== 'X';
}

export async function exeOf(p: Proc): Promise<string | undefined> {
  return readlink(`/proc/${p.pid}/exe`).catch(() => undefined);
}

/** Everything below root, and every process in a session that one of them leads (the shells' jobs). */
export async function familyOf(root: Proc): Promise<Proc[]> {
  const all = await processes();
  const family = new Map<number, Proc>();
  let parents = new Set([root.pid]);
  while (parents.size > 0) {
    const children = all.filter((p) => parents.has(p.ppid) && !family.has(p.pid));
    for (const child of children) family.set(child.pid, child);
    parents = new Set(children.map((p) => p.pid));
  }
  const sessions = new Set([...family.values()].filter((p) => p.sid === p.pid).map((p) => p.sid));
  for (const p of all) if (sessions.has(p.sid) && p.pid !== root.pid) family.set(p.pid, p);
  return [...family.values()];
}

async function killIfRunning(p: Proc, signal: NodeJS.Signals): Promise<void> {
  if (!(await isRunning(p))) return;
  try {
    process.kill(p.pid, signal);
  } catch {
    // It ended meanwhile.
  }
}

/** The process and everything it started, all at once, as a crash or a power cut would end them. */
export async function killAbruptly(root: Proc): Promise<void> {
  const family = await familyOf(root);
  for (const p of [root, ...family]) {
    try {
      process.kill(p.pid, 'SIGKILL');
    } catch {
      // Already gone.
    }
  }
}

async function endedWithin(p: Proc, ms: number): Promise<boolean> {
  return waitFor(`process ${p.pid} to end`, async () => !(await isRunning(p)), ms).then(
    () => true,
    () => false,
  );
}

/** Ends root (politely first) and its family; give the family when it was recorded before root ended. */
async function endFamily(root: Proc, family?: Proc[]): Promise<void> {
  family ??= await familyOf(root);
  if (await isRunning(root)) {
    await killIfRunning(root, 'SIGTERM');
    if (!(await endedWithin(root, 5_000))) await killIfRunning(root, 'SIGKILL');
  }
  const sessions = new Set(family.filter((p) => p.sid === p.pid).map((p) => p.sid));
  const late = (await processes()).filter((p) => sessions.has(p.sid));
  for (const p of [...family, ...late]) await killIfRunning(p, 'SIGKILL');
}

interface Exit {
  code: number | null;
  signal: NodeJS.Signals | null;
}

function exitOf(child: ChildProcess): Promise<Exit> {
  if (child.exitCode !== null || child.signalCode !== null) {
    return Promise.resolve({ code: child.exitCode, signal: child.signalCode });
  }
  return new Promise((resolve) => {
    child.once('exit', (code, signal) => {
      resolve({ code, signal });
    });
  });
}

/** Waits for a child of ours to end; SIGKILL after ms. */
export async function childExit(child: ChildProcess, ms: number): Promise<Exit & { timedOut: boolean }> {
  const ended = await settle(exitOf(child), ms);
  if (ended) return { ...ended, timedOut: false };
  child.kill('SIGKILL');
  return { ...(await exitOf(child)), timedOut: true };
}

/** Recent output of a child, for failure messages. */
function captureOutput(child: ChildProcess): () => string {
  let text = '';
  const keep = (chunk: Buffer) => {
    text = (text + chunk.toString('utf8')).slice(-4000);
  };
  child.stdout?.on('data', keep);
  child.stderr?.on('data', keep);
  child.on('error', (error) => {
    text += `\n${String(error)}`;
  });
  return () => text;
}

// ---- the X display

async function x11(command: string, ...args: string[]): Promise<string> {
  const { stdout } = await execFileAsync(command, args, { timeout: 15_000 });
  return stdout.trim();
}

async function search(...criteria: string[]): Promise<string[]> {
  // xdotool exits with 1 when nothing matches.
  const found = await x11('xdotool', 'search', ...criteria).catch(() => '');
  return found === '' ? [] : found.split('\n');
}

export function windowsTitled(title: string): Promise<string[]> {
  return search('--name', `^${title}$`);
}

/**
 * The process's windows that can be seen: mapped, and on the screen. GTK keeps a mapped 1 × 1 window for
 * drag and drop off the screen's corner; that one is no picture.
 */
export async function shownWindowsOf(pid: number): Promise<string[]> {
  const shown: string[] = [];
  for (const id of await search('--onlyvisible', '--pid', String(pid))) {
    const info = await x11('xwininfo', '-id', id).catch(() => '');
    const number = (label: string) => Number(new RegExp(`${label}:\\s+(-?\\d+)`).exec(info)?.[1] ?? NaN);
    const [x, y, width, height] = ['Absolute upper-left X', 'Absolute upper-left Y', 'Width', 'Height'].map(number);
    if (/Map State: IsViewable/.test(info) && (x ?? 0) + (width ?? 0) > 0 && (y ?? 0) + (height ?? 0) > 0) shown.push(id);
  }
  return shown;
}

export function focusedWindow(): Promise<string> {
  return x11('xdotool', 'getwindowfocus');
}

export async function focusWindow(id: string): Promise<void> {
  await x11('xdotool', 'windowfocus', '--sync', id);
}

export async function rootWindow(): Promise<string> {
  const info = await x11('xwininfo', '-root');
  const id = /Window id: (0x[0-9a-f]+)/i.exec(info)?.[1];
  if (id === undefined) throw new Error(`no root window in: ${info}`);
  return String(parseInt(id, 16));
}

export interface WindowFacts {
  title: string;
  width: number;
  height: number;
  /** From _MOTIF_WM_HINTS: undefined when the window sets no decoration hint. */
  decorations: number | undefined;
}

export async function windowFacts(id: string): Promise<WindowFacts> {
  const info = await x11('xwininfo', '-id', id);
  const size = (name: string) => Number(new RegExp(`${name}: (\\d+)`).exec(info)?.[1]);
  const title = /_NET_WM_NAME\(UTF8_STRING\) = "(.*)"/.exec(await x11('xprop', '-id', id, '_NET_WM_NAME'))?.[1];
  // flags, functions, decorations, input mode, status; the decorations field counts only with flag 2.
  const hints = /=\s*(.*)$/
    .exec(await x11('xprop', '-id', id, '_MOTIF_WM_HINTS'))?.[1]
    ?.split(',')
    .map((v) => parseInt(v.trim(), 16));
  const [flags, , decorations] = hints ?? [];
  return {
    title: title ?? '',
    width: size('Width'),
    height: size('Height'),
    decorations: flags !== undefined && (flags & 2) !== 0 ? decorations : undefined,
  };
}

// ---- a profile: home, storage and caches of one application's runs

export interface Profile {
  root: string;
  home: string;
  data: string;
  env: NodeJS.ProcessEnv;
  remove(): Promise<void>;
}

export async function newProfile(): Promise<Profile> {
  const root = await mkdtemp(path.join(os.tmpdir(), 'kavro-fullstack-'));
  const [home, data, cache, config] = ['home', 'data', 'cache', 'config'].map((name) => path.join(root, name)) as [
    string,
    string,
    string,
    string,
  ];
  await Promise.all([home, data, cache, config].map((dir) => mkdir(dir)));
  // The shell reads no rc file of the account running the tests, and writes its history here.
  const env = { ...process.env, HOME: home, XDG_DATA_HOME: data, XDG_CACHE_HOME: cache, XDG_CONFIG_HOME: config };
  return { root, home, data, env, remove: () => rm(root, { recursive: true, force: true }) };
}

async function requireSetting(): Promise<void> {
  if (!process.env.DISPLAY || !process.env.DBUS_SESSION_BUS_ADDRESS) {
    throw new Error(
      'full-stack tests need an X display and a D-Bus session: run `make test-app`, or in ui/: ' +
        'KAVRO_APP=<automation binary> xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- npm run fullstack',
    );
  }
  await access(DRIVER, constants.X_OK).catch(() => {
    throw new Error(`${DRIVER} is missing: install Debian's webkit2gtk-driver (scripts/setup)`);
  });
}

async function requireBinary(binary: string, how: string): Promise<void> {
  await access(binary, constants.X_OK).catch(() => {
    throw new Error(`${binary} is missing: build it with \`${how}\``);
  });
}

async function freePort(): Promise<number> {
  const server = net.createServer();
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const address = server.address();
  await new Promise((resolve) => server.close(resolve));
  if (address === null || typeof address === 'string') throw new Error('no free port');
  return address.port;
}

// ---- the application under WebDriver

export interface CallResult {
  value?: unknown;
  error?: unknown;
}

export class App {
  private closed = false;

  private constructor(
    readonly driver: WebDriver,
    /** The application process (a child of WebKitWebDriver). */
    readonly process: Proc,
    readonly profile: Profile,
    private readonly webDriver: ChildProcess,
    private readonly driverLog: () => string,
    private readonly ownsProfile: boolean,
  ) {}

  /** Starts WebKitWebDriver and, through it, the application, with a fresh profile unless given one. */
  static async start(profile?: Profile): Promise<App> {
    await requireSetting();
    await requireBinary(APP, 'make automation');
    const own = profile ?? (await newProfile());
    const port = await freePort();
    const webDriver = spawn(DRIVER, [`--port=${String(port)}`], {
      env: own.env,
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    const driverLog = captureOutput(webDriver);
    const driverProc = await waitFor('WebKitWebDriver to start', () =>
      webDriver.pid === undefined ? undefined : readProc(webDriver.pid),
    );
    let driver: WebDriver | undefined;
    try {
      const url = `http://127.0.0.1:${String(port)}`;
      await waitFor(
        'WebKitWebDriver to listen',
        async () => {
          if (webDriver.exitCode !== null) throw new Error(`WebKitWebDriver ended: ${driverLog()}`);
          return fetch(`${url}/status`).then(
            (r) => r.ok,
            () => false,
          );
        },
        15_000,
      );
      driver = new Builder()
        .usingServer(url)
        // WebKitWebDriver matches the browser name against the name the application gives its session.
        .withCapabilities({ browserName: TITLE, 'webkitgtk:browserOptions': { binary: APP, args: [] } })
        .build();
      await driver.getSession();
      const exe = await realpath(APP);
      const app = await waitFor('the application process', async () => {
        for (const p of await processes()) {
          if (p.ppid === webDriver.pid && (await exeOf(p)) === exe) return p;
        }
        return undefined;
      });
      return new App(driver, app, own, webDriver, driverLog, profile === undefined);
    } catch (error) {
      if (driver) await settle(driver.quit(), 10_000);
      await endFamily(driverProc);
      await childExit(webDriver, 5_000);
      if (profile === undefined) await own.remove();
      throw new Error(`starting the application failed: ${String(error)}\n${driverLog()}`, { cause: error });
    }
  }

  get pid(): number {
    return this.process.pid;
  }

  /** Runs a function body in the page; a promise it returns is awaited. */
  script<T>(body: string, ...args: unknown[]): Promise<T> {
    return this.driver.executeScript<T>(body, ...args);
  }

  /** One host command through the page's bridge. */
  invoke(cmd: string, args: Record<string, unknown> = {}): Promise<CallResult> {
    return this.script(
      'return window.__KAVRO_HOST__.invoke(arguments[0], arguments[1]).then((value) => ({ value }), (error) => ({ error }));',
      cmd,
      args,
    );
  }

  /** The terminal's rows as the page shows them, trailing blanks removed. */
  async screenLines(): Promise<string[]> {
    const rows = await this.script<string[]>(
      "return [...document.querySelectorAll('.xterm-rows > div')].map((row) => row.textContent ?? '');",
    );
    return rows.map((row) => row.replaceAll('\u00a0', ' ').trimEnd());
  }

  /** Waits until the shell has printed something (its prompt). */
  async waitForPrompt(): Promise<string[]> {
    return waitFor(
      'the shell to show its prompt',
      async () => {
        const lines = await this.screenLines();
        return lines.some((line) => line !== '') && lines;
      },
      30_000,
    );
  }

  /** The application's one top-level window. */
  async window(): Promise<string> {
    return waitFor('the application window', async () => {
      const found = await search('--all', '--pid', String(this.pid), '--name', `^${TITLE}$`);
      return found.length === 1 ? found[0] : undefined;
    });
  }

  /** Real key presses (XTEST) into the terminal: WebDriver's own key actions are not available for GTK 4. */
  async type(text: string): Promise<void> {
    await this.focusTerminal();
    await x11('xdotool', 'type', '--delay', '20', '--', text);
  }

  async press(key: string): Promise<void> {
    await this.focusTerminal();
    await x11('xdotool', 'key', key);
  }

  private async focusTerminal(): Promise<void> {
    await focusWindow(await this.window());
    await this.script("document.querySelector('.xterm-helper-textarea')?.focus();");
  }

  /** The shell the page started: a child of the application leading its own session. */
  async shell(): Promise<Proc> {
    return waitFor('the shell process', async () =>
      (await processes()).find((p) => p.ppid === this.pid && p.sid === p.pid && p.state !== 'Z'),
    );
  }

  isRunning(): Promise<boolean> {
    return isRunning(this.process);
  }

  async waitForExit(ms = 20_000): Promise<void> {
    await waitFor('the application to exit', async () => !(await this.isRunning()), ms);
  }

  /** Ends the WebDriver session, the application, every shell and job it started, and the driver. */
  async close(): Promise<void> {
    if (this.closed) return;
    this.closed = true;
    const family = await familyOf(this.process);
    // Ending the session closes the window; the application then ends its shells itself.
    await settle(this.driver.quit(), 15_000);
    await endedWithin(this.process, 10_000);
    await endFamily(this.process, family);
    this.webDriver.kill('SIGTERM');
    await childExit(this.webDriver, 5_000);
    if (this.ownsProfile) await this.profile.remove();
  }

  /** WebKitWebDriver's recent output, for failure messages. */
  log(): string {
    return this.driverLog();
  }
}

/** Types a command line into the terminal, presses Enter and waits until the screen's lines match. */
export async function runCommand(app: App, command: string, until: (lines: string[]) => boolean): Promise<string[]> {
  await app.type(command);
  await app.press('Return');
  return waitFor(`output of ${command}`, async () => {
    const lines = await app.screenLines();
    return until(lines) && lines;
  });
}

/** The shells the application runs: its children that lead a session of their own. */
export async function shellsOf(app: App): Promise<Proc[]> {
  const shells: Proc[] = [];
  for (const p of await processes()) if (p.ppid === app.pid && p.sid === p.pid && (await isRunning(p))) shells.push(p);
  return shells;
}

/**
 * The buffer lines of the terminals the measuring hook hands out (the list set up first), in the
 * order the page made them, each joined where it wrapped.
 */
export function terminalBuffers(app: App): Promise<string[][]> {
  return app.script<string[][]>(`
    return window.${TIMING_GLOBAL}.terminals.map((term) => {
      const buffer = term.buffer.active;
      const lines = [];
      for (let i = 0; i < buffer.length; i++) {
        const line = buffer.getLine(i);
        const text = line.translateToString(true);
        if (line.isWrapped && lines.length > 0) lines[lines.length - 1] += text;
        else lines.push(text);
      }
      return lines;
    });`);
}

/** The application's web process: the page runs there. */
export async function webProcessOf(app: App): Promise<Proc> {
  return waitFor('the web process', async () => {
    for (const p of await familyOf(app.process)) {
      if ((await exeOf(p))?.endsWith('/WebKitWebProcess') && (await isRunning(p))) return p;
    }
    return undefined;
  });
}

export function startApp(profile?: Profile): Promise<App> {
  return App.start(profile);
}

// ---- the release build, reached through WebKit's remote inspector

export interface ReleaseApp {
  process: ChildProcess;
  page: InspectedPage;
  /** The remote inspector's port, to reach the page again after the program has started anew. */
  inspectorPort: number;
  /** How the process ended; fails when it has not ended within ms. */
  exited(ms?: number): Promise<Exit>;
  close(): Promise<void>;
}

/**
 * Starts the build users run. It never lets WebDriver in, but WebKit serves its page to the remote inspector
 * when WEBKIT_INSPECTOR_HTTP_SERVER is set, and that page keeps its storage on disk.
 */
export async function startRelease(profile: Profile, program = RELEASE_APP, builtBy = 'make host'): Promise<ReleaseApp> {
  await requireSetting();
  await requireBinary(program, builtBy);
  const port = await freePort();
  const child = spawn(program, [], {
    env: { ...profile.env, WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${String(port)}` },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const output = captureOutput(child);
  const exit = exitOf(child);
  const me = await waitFor('the application to start', () =>
    child.pid === undefined ? undefined : readProc(child.pid),
  );
  let page: InspectedPage | undefined;
  const close = async () => {
    page?.close();
    await endFamily(me);
    await childExit(child, 5_000);
  };
  try {
    page = await InspectedPage.connect(port, 'kavro://app/index.html', 30_000);
    const inspected = page;
    await waitFor('the page to load', () =>
      inspected.evaluate<boolean>("document.readyState === 'complete'").catch(() => false),
    );
    const exited = async (ms = 20_000) => {
      const ended = await settle(exit, ms);
      if (ended === undefined) throw new Error(`the application did not exit within ${String(ms)} ms`);
      return ended;
    };
    return { process: child, page, inspectorPort: port, exited, close };
  } catch (error) {
    await close();
    throw new Error(`starting ${program} failed: ${String(error)}\n${output()}`, { cause: error });
  }
}
