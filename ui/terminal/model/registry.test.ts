import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeHostCore, type FakeControl } from '../../host/model/fakeHostCore';
import { createPtyChannel } from '../../host/model/ptyChannel';
import type { CommandArgs, CommandName, CommandReply, KavroHost, PtyChannel, PtyOutputPayload } from '../../host/model/contract';
import { toDisposable, type Disposable } from '../../common/lifecycle';
import type { Box, MeasuredTerminal, Padding } from './fit';
import type { KeyEventLike } from './keyHook';
import type { TerminalPalette, TerminalSetup } from './options';
import { SessionRegistry, type RegistryDeps } from './registry';
import {
  CONNECTION_LOST_NOTICE,
  EXIT_NOTICE,
  HELD_OUTPUT_LIMIT,
  holdOutput,
  PREVIEW_NOTICE,
  RESIZE_DELAY_MS,
  spawnFailedNotice,
  type TerminalPort,
} from './session';
import { READ_LATEST_MS, READ_QUIET_MS } from './workingDirectory';

class FakeTerminal implements TerminalPort, MeasuredTerminal {
  cols = 80;
  rows = 24;
  readonly scrollback = 5000;
  /** The pane the view lies in: null without a view, 0 x 0 while its tab is hidden. */
  container: Box | null = null;
  /** Cell size at font size 10; it grows with the font. */
  fontSize: number;
  /** Everything ever written, in order. */
  screen = '';
  attached = true;
  selection = '';
  disposed = false;
  palette: TerminalPalette;
  readonly search = { find: () => ({ found: false, count: { current: 0, total: 0 } }) };
  private keyHook: ((event: KeyEventLike) => boolean) | null = null;
  private readonly handlers = {
    data: [] as ((d: string) => void)[],
    binary: [] as ((d: string) => void)[],
    title: [] as ((t: string) => void)[],
    directory: [] as ((d: string) => void)[],
  };

  constructor(readonly setup: TerminalSetup) {
    this.palette = setup.palette;
    this.fontSize = setup.fontSize;
  }

  write(data: string | Uint8Array, parsed?: () => void): void {
    if (this.disposed) throw new Error('write into a disposed terminal');
    const text = typeof data === 'string' ? data : new TextDecoder().decode(data);
    this.screen += text;
    // As xterm.js while it parses: it answers a device-attributes query and takes a title at once.
    if (text.includes('\x1b[c')) this.type('\x1b[?1;2c');
    const osc = text.indexOf('\x1b]0;');
    if (osc >= 0) this.title(text.slice(osc + 4, text.indexOf('\x07', osc)));
    // Like xterm, the terminal reports a chunk as parsed later, not within the write.
    if (parsed !== undefined) setTimeout(parsed, 0);
  }
  isAttached(): boolean {
    return this.attached;
  }
  viewPadding(): Padding {
    return { top: 0, right: 0, bottom: 0, left: 0 };
  }
  containerBox(): Box | null {
    return this.container;
  }
  cellSize(): { width: number; height: number } {
    return { width: this.fontSize * 0.6, height: this.fontSize * 1.2 };
  }
  drawnRowsBox(): Box | null {
    return null;
  }
  scrollBarWidth(): number {
    return 0;
  }
  resize(cols: number, rows: number): void {
    this.cols = cols;
    this.rows = rows;
  }
  setFontSize(size: number): void {
    this.fontSize = size;
  }
  hasSelection(): boolean {
    return this.selection !== '';
  }
  getSelection(): string {
    return this.selection;
  }
  clearSelection(): void {
    this.selection = '';
  }
  setPalette(palette: TerminalPalette): void {
    this.palette = palette;
  }
  setKeyHook(hook: (event: KeyEventLike) => boolean): void {
    this.keyHook = hook;
  }
  private on<H>(list: H[], handler: H): Disposable {
    list.push(handler);
    return toDisposable(() => list.splice(list.indexOf(handler), 1));
  }
  onData(handler: (data: string) => void): Disposable {
    return this.on(this.handlers.data, handler);
  }
  onBinary(handler: (data: string) => void): Disposable {
    return this.on(this.handlers.binary, handler);
  }
  onTitleChange(handler: (title: string) => void): Disposable {
    return this.on(this.handlers.title, handler);
  }
  onDirectoryReport(handler: (data: string) => void): Disposable {
    return this.on(this.handlers.directory, handler);
  }
  dispose(): void {
    this.disposed = true;
  }

  // What the emulator would do ------------------------------------------------------------------------
  type(data: string): void {
    for (const handler of this.handlers.data) handler(data);
  }
  mouse(data: string): void {
    for (const handler of this.handlers.binary) handler(data);
  }
  title(text: string): void {
    for (const handler of this.handlers.title) handler(text);
  }
  /** The shell's OSC 7 report. */
  reportDirectory(data: string): void {
    for (const handler of this.handlers.directory) handler(data);
  }
  /** A key event as the emulator hands it to the hook: whether the emulator may handle it, and whether its default was prevented. */
  key(init: Partial<KeyEventLike>): { toTerminal: boolean; prevented: boolean } {
    let prevented = false;
    const event: KeyEventLike = {
      type: 'keydown',
      key: 'c',
      ctrlKey: false,
      altKey: false,
      shiftKey: false,
      ...init,
      preventDefault: () => void (prevented = true),
    };
    const toTerminal = this.keyHook?.(event) ?? true;
    return { toTerminal, prevented };
  }
}

function channelOver(host: KavroHost): PtyChannel {
  const invoke = <C extends CommandName>(cmd: C, args: CommandArgs<C>) =>
    host.invoke(cmd, args) as Promise<CommandReply<C>>;
  return createPtyChannel(invoke, (event, handler) => host.listen(event, handler));
}

let fake: FakeControl;
let host: KavroHost;
let terms: FakeTerminal[];
let emitted: [string, unknown][];
let directories: [string, string][];
let logged: string[];
let clipboard: { text: string; failure: Error | null };
let inHost: boolean;
/** While set, pty_spawn reaches the host only once it resolves. */
let spawnGate: Promise<void> | null;
/** While set, pty_write fails with this text. */
let writeFailure: string | null;
/** What each tab showed in the last run; a rejection stands for a load that failed. */
let restored: Map<string, string | Error>;
/** The terminal's screen at each spawn, by id. */
let screenAtSpawn: Map<string, string>;
let registry: SessionRegistry<FakeTerminal>;
let deps: RegistryDeps<FakeTerminal>;
/** Each session's output handler, for output that arrives as the host's pulled bytes. */
let outputHandlers: Map<string, (payload: PtyOutputPayload) => void>;

beforeEach(() => {
  vi.useFakeTimers();
  const core = new FakeHostCore((fn) => setTimeout(fn, 0));
  host = core.host();
  fake = core.control();
  terms = [];
  emitted = [];
  directories = [];
  logged = [];
  clipboard = { text: '', failure: null };
  inHost = true;
  spawnGate = null;
  writeFailure = null;
  restored = new Map();
  screenAtSpawn = new Map();
  const channel = channelOver(host);
  outputHandlers = new Map();
  deps = {
    createTerminal: (setup) => {
      const term = new FakeTerminal(setup);
      terms.push(term);
      return term;
    },
    pty: {
      ...channel,
      spawn: async (args) => {
        screenAtSpawn.set(args.id, terms.find((t) => !t.disposed && registry.findSession(args.id)?.term === t)?.screen ?? '');
        if (spawnGate !== null) await spawnGate;
        return channel.spawn(args);
      },
      // eslint-disable-next-line @typescript-eslint/prefer-promise-reject-errors -- host errors are plain strings
      write: (id, data) => (writeFailure === null ? channel.write(id, data) : Promise.reject(writeFailure)),
      onOutput: (id, handler) => {
        outputHandlers.set(id, handler);
        return channel.onOutput(id, handler);
      },
    },
    inHost: () => inHost,
    profileFor: (key) => (key === 'sh' ? { program: 'sh', args: ['-i'] } : { program: 'bash', args: [] }),
    globalFontSize: () => 14,
    writeClipboard: (text) => {
      if (clipboard.failure !== null) return Promise.reject(clipboard.failure);
      clipboard.text = text;
      return Promise.resolve();
    },
    emit: (event, detail) => emitted.push([event, detail]),
    setTimer: (ms, fn) => {
      const timer = setTimeout(fn, ms);
      return toDisposable(() => clearTimeout(timer));
    },
    decodeUtf8: (bytes) => new TextDecoder().decode(bytes),
    log: (message) => logged.push(message),
    isLocalHost: (name) => name === '' || name === 'box',
    directoryChanged: (id, directory) => directories.push([id, directory]),
    restoredScreen: (id) => {
      const screen = restored.get(id);
      if (screen === undefined) return null;
      return screen instanceof Error ? Promise.reject(screen) : Promise.resolve(screen);
    },
  };
  registry = new SessionRegistry(deps);
});

afterEach(() => {
  vi.useRealTimers();
});

/** Lets replies and events that are due arrive. */
const settle = () => vi.advanceTimersByTimeAsync(0);
const invoked = (cmd: string) => fake.calls().filter((c) => c.cmd === cmd).map((c) => c.args);

/** Holds pty_spawn back before the host sees it; the result lets it through. */
function holdSpawn(): () => void {
  let release = (): void => undefined;
  spawnGate = new Promise<void>((resolve) => {
    release = resolve;
  });
  return release;
}

async function running(id = 's1') {
  const session = await registry.openSession(id, 'bash', '/work');
  await session.spawnShell();
  await settle();
  return { session, term: session.term };
}

describe('opening', () => {
  it('creates the terminal as configured and counts generations from 1 across the run', async () => {
    registry.setTerminalPalette({ background: '#141214' });
    const first = await registry.openSession('s1', 'bash', '/a');
    expect(first).toMatchObject({ alive: true, spawned: false, ptyReady: false, fontSize: 14, shellKey: 'bash', cwd: '/a' });
    const second = await registry.openSession('s2', 'sh', '/b');
    await registry.disposeSession('s1');
    const again = await registry.openSession('s1', 'bash', '/a');
    expect([first.gen, second.gen, again.gen]).toEqual([1, 2, 3]);
    expect(first.term.setup).toMatchObject({
      fontFamily: "'Cascadia Mono', 'Cascadia Code', Consolas, 'Segoe UI Symbol', monospace",
      fontSize: 14,
      cursorBlink: true,
      scrollback: 5000,
      palette: { background: '#141214' },
    });
  });

  it('counts from where the page says, so a reloaded page reusing an id does not repeat a generation', async () => {
    const reloaded = new SessionRegistry({ ...deps, firstGeneration: 1_765_900_000_000_000 });
    const session = await reloaded.openSession('s1', 'bash', '/a');
    expect(session.gen).toBe(1_765_900_000_000_001);
    await session.spawnShell();
    expect(invoked('pty_spawn')).toMatchObject([{ id: 's1', gen: 1_765_900_000_000_001 }]);
  });

  it('returns the registered session for an id, also while it is still subscribing, ignoring shell and directory', async () => {
    const opening = registry.openSession('s1', 'bash', '/a');
    const meanwhile = registry.openSession('s1', 'sh', '/b');
    const [first, second] = await Promise.all([opening, meanwhile]);
    expect(second).toBe(first);
    expect(await registry.openSession('s1', 'sh', '/c')).toBe(first);
    expect(terms).toHaveLength(1);
    expect(first).toMatchObject({ shellKey: 'bash', cwd: '/a' });
    expect(registry.findSession('s1')).toBe(first);
    expect(registry.findSession('s2')).toBeUndefined();
  });

  it('drops the subscriptions of a session disposed while it subscribed', async () => {
    const opening = registry.openSession('s1', 'bash', '/a');
    const disposing = registry.disposeSession('s1');
    await Promise.all([opening, disposing]);
    const ops = fake.calls().filter((c) => c.op !== 'invoke').map((c) => c.op);
    expect(ops.filter((op) => op === 'listen').length).toBe(ops.filter((op) => op === 'unlisten').length);
  });

  it('gives the current palette to every terminal, now and later', async () => {
    const { term: before } = await running('s1');
    registry.setTerminalPalette({ background: '#ffffff', foreground: '#1b1b1e' });
    const { term: after } = await running('s2');
    expect(before.palette).toEqual({ background: '#ffffff', foreground: '#1b1b1e' });
    expect(after.palette).toEqual({ background: '#ffffff', foreground: '#1b1b1e' });
  });
});

describe('spawning', () => {
  it('starts the profile in the directory at the terminal size, once', async () => {
    const session = await registry.openSession('s1', 'sh', '/work');
    session.term.cols = 100;
    session.term.rows = 30;
    await Promise.all([session.spawnShell(), session.spawnShell()]);
    expect(invoked('pty_spawn')).toEqual([{ id: 's1', gen: 1, program: 'sh', args: ['-i'], cwd: '/work', cols: 100, rows: 30 }]);
    expect(session).toMatchObject({ spawned: true, ptyReady: true, lastSentCols: 100, lastSentRows: 30 });
  });

  it('sends text typed before the spawn reply right after it, in order; mouse reports of that time are lost', async () => {
    const session = await registry.openSession('s1', 'bash', '/work');
    const release = holdSpawn();
    const spawning = session.spawnShell();
    session.term.type('echo ');
    session.term.mouse('\x1b[M !!');
    session.term.type('hi\r');
    expect(invoked('pty_write')).toEqual([]);
    release();
    await spawning;
    await settle();
    expect(invoked('pty_write')).toEqual([
      { id: 's1', data: 'echo ' },
      { id: 's1', data: 'hi\r' },
    ]);
    expect(invoked('pty_write_binary')).toEqual([]);
    expect(session.term.screen).toBe('echo hi\r\n');
  });

  it.each([
    ['inside the host', true, spawnFailedNotice('program not allowed: nope')],
    ['in a browser preview', false, PREVIEW_NOTICE],
  ])('ends the session with a notice when the shell cannot start %s', async (_where, host_, notice) => {
    inHost = host_;
    fake.failNextSpawn('program not allowed: nope');
    const session = await registry.openSession('s1', 'bash', '/work');
    session.term.type('queued');
    await session.spawnShell();
    session.term.type('later');
    await settle();
    expect(session.term.screen).toBe(notice);
    expect(session.alive).toBe(false);
    expect(invoked('pty_write')).toEqual([]);
  });

  it('writes the notices with their exact characters', () => {
    expect([EXIT_NOTICE, CONNECTION_LOST_NOTICE, PREVIEW_NOTICE, spawnFailedNotice('x')]).toEqual([
      '\r\n\x1b[90m[process exited]\x1b[0m\r\n',
      '\r\n\x1b[90m[shell connection lost]\x1b[0m\r\n',
      '\x1b[90m[no shell \u2014 browser preview]\x1b[0m\r\n',
      '\x1b[90m[shell failed to start: x]\x1b[0m\r\n',
    ]);
  });

  it('kills a shell whose spawn completes after the session was disposed, and writes no notice', async () => {
    const session = await registry.openSession('s1', 'bash', '/work');
    const release = holdSpawn();
    const spawning = session.spawnShell();
    await registry.disposeSession('s1');
    release();
    await spawning;
    await settle();
    expect(invoked('pty_spawn')).toHaveLength(1);
    expect(invoked('pty_kill')).toEqual([{ id: 's1' }, { id: 's1' }]);
    expect(fake.sessions()).toEqual([]);
    expect(session.term.screen).toBe('');
  });

  it('sends nothing into a shell that ended before its spawn reply arrived', async () => {
    const session = await registry.openSession('s1', 'bash', '/work');
    const release = holdSpawn();
    const spawning = session.spawnShell();
    session.term.type('rm -rf build\r');
    // The exit event of this generation overtakes the spawn reply.
    await host.invoke('pty_spawn', { id: 's1', gen: 1, program: 'bash', args: [], cwd: '', cols: 80, rows: 24 });
    fake.print('s1', 'bash: fatal\r\n');
    fake.exit('s1');
    await settle();
    release();
    await spawning;
    await settle();
    expect(invoked('pty_write')).toEqual([]);
    expect(session.term.screen).toBe(`bash: fatal\r\n${EXIT_NOTICE}`);
  });

  it('gives the shell a size that changed while the spawn was under way', async () => {
    const session = await registry.openSession('s1', 'bash', '/work');
    const release = holdSpawn();
    const spawning = session.spawnShell();
    session.term.cols = 132;
    session.term.rows = 40;
    session.scheduleResize();
    // The delayed report leaves while the host does not know the session yet, and is refused.
    await vi.advanceTimersByTimeAsync(RESIZE_DELAY_MS);
    release();
    await spawning;
    await vi.advanceTimersByTimeAsync(RESIZE_DELAY_MS);
    expect(invoked('pty_spawn')).toMatchObject([{ cols: 80, rows: 24 }]);
    expect(fake.sessions()).toMatchObject([{ cols: 132, rows: 40 }]);
  });
});

describe('restored text', () => {
  it('is written before the shell starts, and nothing the terminal says back to it reaches the shell', async () => {
    const saved = 'old output\r\n\x1b[c\x1b]0;from the file\x07\x1b]7;file:///etc\x07';
    restored.set('s1', saved);
    const session = await registry.openSession('s1', 'bash', '/work');
    const { term } = session;
    const spawning = session.spawnShell();
    await settle();
    await spawning;
    expect(screenAtSpawn.get('s1')).toBe(saved);
    // The terminal's own answer to the restored text does not count as the user's input.
    expect(session.untouchedSinceRestore).toBe(true);
    term.reportDirectory('file:///etc');  // reported while the restored text was parsed
    session.term.type('ls\r');
    expect(session.untouchedSinceRestore).toBe(false);
    await settle();
    expect(invoked('pty_write')).toEqual([{ id: 's1', data: 'ls\r' }]);
    expect(emitted).toEqual([]);
  });

  it('is nothing when the tab has none or its load fails; the shell starts all the same', async () => {
    restored.set('s2', new Error('unreadable'));
    for (const id of ['s1', 's2']) {
      const session = await registry.openSession(id, 'bash', '/work');
      await session.spawnShell();
      expect(session.term.screen).toBe('');
      expect(session.ptyReady).toBe(true);
      expect(session.untouchedSinceRestore).toBe(false);
    }
    expect(invoked('pty_spawn')).toHaveLength(2);
  });
});

describe('output', () => {
  it('is written while the view is shown, held back in order while it is not, and written on return', async () => {
    const { session, term } = await running();
    fake.print('s1', 'one ');
    await settle();
    term.attached = false;
    fake.print('s1', 'two ');
    fake.print('s1', 'three');
    await settle();
    expect(term.screen).toBe('one ');
    term.attached = true;
    session.flushPendingOutput();
    session.flushPendingOutput();
    expect(term.screen).toBe('one two three');
    expect(session.pendingOutput).toBe('');
  });

  it('acknowledges output once the terminal has parsed it, and held-back output as it is held', async () => {
    const { session, term } = await running();
    fake.print('s1', 'shown 中🙂');
    await vi.advanceTimersByTimeAsync(10);
    term.attached = false;
    fake.print('s1', 'held');
    await vi.advanceTimersByTimeAsync(10);
    // UTF-16 code units, as the host counts them: the emoji is two.
    expect(invoked('pty_ack')).toEqual([
      { id: 's1', gen: session.gen, chars: 'shown 中🙂'.length },
      { id: 's1', gen: session.gen, chars: 4 },
    ]);
  });

  it('writes pulled UTF-8 bytes as they are, holds them back as text, and acknowledges the units the host counted', async () => {
    const { session, term } = await running();
    const pulled = (text: string) =>
      outputHandlers.get('s1')?.({ gen: session.gen, data: new TextEncoder().encode(text), units: text.length });
    pulled('shown 中🙂 ');
    await vi.advanceTimersByTimeAsync(10);
    term.attached = false;
    pulled('held é');
    pulled('stranger');
    outputHandlers.get('s1')?.({ gen: session.gen + 1, data: new TextEncoder().encode('other'), units: 5 });
    await vi.advanceTimersByTimeAsync(10);
    expect(session.pendingOutput).toBe('held éstranger');
    term.attached = true;
    session.flushPendingOutput();
    expect(term.screen).toBe('shown 中🙂 held éstranger');
    expect(invoked('pty_ack').map((a) => a.chars)).toEqual([10, 6, 8]);
  });

  it('ignores events of another generation with the same id', async () => {
    const { term } = await running();
    // The host ends this shell, and a newer host session takes the id.
    await host.invoke('pty_kill', { id: 's1' });
    await host.invoke('pty_spawn', { id: 's1', gen: 9, program: 'bash', args: [], cwd: '', cols: 80, rows: 24 });
    fake.print('s1', 'stranger');
    fake.exit('s1');
    await settle();
    expect(term.screen).toBe(EXIT_NOTICE);
  });

  it('shows the end of the shell also while the view is away, before the output held back', async () => {
    const { session, term } = await running();
    term.attached = false;
    fake.print('s1', 'last words');
    fake.exit('s1');
    await settle();
    expect(term.screen).toBe(EXIT_NOTICE);
    term.attached = true;
    session.flushPendingOutput();
    expect(term.screen).toBe(`${EXIT_NOTICE}last words`);
  });

  const ESC = '\x1b';
  const LIMIT = HELD_OUTPUT_LIMIT;
  it.each<[string, string, string, string]>([
    ['under the limit', 'abc', 'def', 'abcdef'],
    ['exactly at the limit', 'a'.repeat(LIMIT - 1), 'b', `${'a'.repeat(LIMIT - 1)}b`],
    ['past it without an escape', 'a'.repeat(LIMIT), 'bc', `${'a'.repeat(LIMIT - 2)}bc`],
    ['past it, cut at the first escape kept', 'a'.repeat(LIMIT), `x${ESC}[31mred${ESC}[0m`, `${ESC}[31mred${ESC}[0m`],
    ['past it, an escape kept only as the last character', `${ESC}[1m${'a'.repeat(LIMIT)}`, ESC, ESC],
    ['past it, an escape only in what is dropped', `${ESC}[1m${'a'.repeat(LIMIT)}`, 'z', `${'a'.repeat(LIMIT - 1)}z`],
    ['past it, kept text beginning at an escape', `xy${ESC}${'a'.repeat(LIMIT - 2)}`, ESC, `${ESC}${'a'.repeat(LIMIT - 2)}${ESC}`],
  ])('held back %s', (_name, held, data, expected) => {
    const kept = holdOutput(held, data);
    expect(kept.length).toBe(expected.length);
    expect(kept).toBe(expected);
  });

  it('keeps at most the limit for a terminal that stays hidden, starting at an escape', async () => {
    const { session, term } = await running();
    term.attached = false;
    const chunk = `${ESC}[32m${'x'.repeat(60_000)}${ESC}[0m\r\n`;
    for (let i = 0; i < 12; i++) fake.print('s1', chunk);
    await settle();
    expect(session.pendingOutput.length).toBeLessThanOrEqual(LIMIT);
    expect(session.pendingOutput.startsWith(`${ESC}[`)).toBe(true);
    expect(session.pendingOutput.endsWith(chunk)).toBe(true);
  });
});

describe('input', () => {
  it('sends nothing and writes nothing once the shell has ended', async () => {
    const { session, term } = await running();
    fake.exit('s1');
    await settle();
    fake.clearCalls();
    term.type('ls\r');
    term.mouse('\x1b[M !!');
    term.cols = 120;
    session.scheduleResize();
    await vi.advanceTimersByTimeAsync(RESIZE_DELAY_MS * 2);
    expect(fake.calls()).toEqual([]);
    expect(term.screen).toBe(EXIT_NOTICE);
  });

  it('tells the user once when the shell stops taking input, and drops what follows', async () => {
    const { session, term } = await running();
    fake.closeInput('s1');
    term.type('a');
    term.type('b');
    await settle();
    term.type('c');
    await settle();
    expect(term.screen).toBe(CONNECTION_LOST_NOTICE);
    expect(invoked('pty_write')).toHaveLength(2);
    expect(session.alive).toBe(false);
  });

  it('only logs a queued write that fails', async () => {
    const session = await registry.openSession('s1', 'bash', '/work');
    const release = holdSpawn();
    const spawning = session.spawnShell();
    session.term.type('x');
    writeFailure = 'pty closed';
    release();
    await spawning;
    await settle();
    writeFailure = null;
    session.term.type('y');
    await settle();
    expect(logged).toEqual(['queued write failed']);
    expect(session.alive).toBe(true);
    expect(session.term.screen).toBe('y');
  });

  it('sends mouse reports as bytes', async () => {
    const { term } = await running();
    term.mouse('\x1b[M\u00ff\u0141');
    await settle();
    expect(invoked('pty_write_binary')).toEqual([{ id: 's1', data: [27, 91, 77, 255, 0x41] }]);
  });
});

describe('titles and links', () => {
  it.each<[string, string, boolean]>([
    ['a plain title', 'vim notes.md', true],
    ['leading and trailing spaces, kept', '  build  ', true],
    ['an empty title', '', false],
    ['only spaces', '   ', false],
    ['only tabs and new lines', '\t\n', false],
  ])('%s', async (_name, title, reported) => {
    const { term } = await running();
    term.title(title);
    expect(emitted).toEqual(reported ? [['varnokel:title', { id: 's1', title }]] : []);
  });

  it('reports no title of a disposed session', async () => {
    const { term } = await running();
    await registry.disposeSession('s1');
    term.title('late');
    expect(emitted).toEqual([]);
  });

  it('raises the open-link event with the link text', async () => {
    const { term } = await running();
    term.setup.onLink('https://example.com/x');
    expect(emitted).toEqual([['varnokel:open-link', 'https://example.com/x']]);
  });

  it('puts a program\'s copy on the clipboard and then raises its event; a failed write only logs', async () => {
    const { term } = await running();
    term.setup.onClipboardWrite('from tmux', 9);
    await vi.waitFor(() => expect(emitted).toEqual([['varnokel:program-copied', 9]]));
    expect(clipboard.text).toBe('from tmux');
    clipboard.failure = new Error('denied');
    term.setup.onClipboardWrite('again', 5);
    await vi.waitFor(() => expect(logged).toContain("terminal: a program's clipboard write failed"));
    expect(emitted).toHaveLength(1);
  });
});

describe('the working directory', () => {
  const cwdReads = () => invoked('pty_cwd').length;

  it('is read once the output after an entered command line has been quiet, and reported when it changed', async () => {
    const { session, term } = await running();
    fake.chdir('s1', '/tmp/x');
    term.type('cd /tmp/x');
    await vi.advanceTimersByTimeAsync(READ_QUIET_MS * 2);
    expect(cwdReads()).toBe(0);
    term.type('\r');
    await vi.advanceTimersByTimeAsync(READ_QUIET_MS - 50);
    fake.print('s1', 'prompt$ ');
    await vi.advanceTimersByTimeAsync(READ_QUIET_MS - 50);
    expect(cwdReads()).toBe(0);
    await vi.advanceTimersByTimeAsync(100);
    expect(directories).toEqual([['s1', '/tmp/x']]);
    // The same directory again is no change; a removed one tells nothing.
    term.type('\r');
    fake.chdir('s1', null);
    term.type('true\r');
    await vi.advanceTimersByTimeAsync(READ_LATEST_MS);
    expect(directories).toEqual([['s1', '/tmp/x']]);
    expect(await session.workingDirectory()).toBeNull();
    fake.chdir('s1', '/srv');
    expect(await session.workingDirectory()).toBe('/srv');
    expect(directories).toEqual([
      ['s1', '/tmp/x'],
      ['s1', '/srv'],
    ]);
  });

  it('is read at the latest a while after Enter while a command keeps printing', async () => {
    const { term } = await running();
    fake.chdir('s1', '/build');
    term.type('make\r');
    for (let t = 0; t < READ_LATEST_MS; t += READ_QUIET_MS / 2) {
      fake.print('s1', 'compiling\r\n');
      await vi.advanceTimersByTimeAsync(READ_QUIET_MS / 2);
    }
    expect(directories).toEqual([['s1', '/build']]);
  });

  it('follows the shell’s own reports of this machine, and then reads nothing from the host', async () => {
    const { session, term } = await running();
    term.reportDirectory('file://box/home/ana/my%20src');
    term.reportDirectory('file://elsewhere/home/remote');
    term.reportDirectory('file://box/tmp%0Ax');
    expect(directories).toEqual([['s1', '/home/ana/my src']]);
    fake.chdir('s1', '/not/the/report');
    term.type('cd\r');
    await vi.advanceTimersByTimeAsync(READ_LATEST_MS);
    expect(await session.workingDirectory()).toBe('/home/ana/my src');
    expect(cwdReads()).toBe(0);
  });

  it('is not read for a shell that is not running, nor reported after the session is gone', async () => {
    const session = await registry.openSession('s1', 'bash', '/work');
    expect(await session.workingDirectory()).toBeNull();
    const { term } = await running('s2');
    term.type('cd /x\r');
    await registry.disposeSession('s2');
    await vi.advanceTimersByTimeAsync(READ_LATEST_MS);
    term.reportDirectory('file:///y');
    expect(cwdReads()).toBe(0);
    expect(directories).toEqual([]);
  });
});

describe('copy and paste keys', () => {
  it.each<[string, Partial<KeyEventLike>, string, { toTerminal: boolean; prevented: boolean }, string, string]>([
    // name, key, selection before, hook result, clipboard after, selection after
    ['Ctrl+C with a selection copies', { ctrlKey: true }, 'sel', { toTerminal: false, prevented: true }, 'sel', ''],
    ['Ctrl+C without a selection interrupts', { ctrlKey: true }, '', { toTerminal: true, prevented: false }, '', ''],
    ['Ctrl+Shift+C copies', { ctrlKey: true, shiftKey: true, key: 'C' }, 'sel', { toTerminal: false, prevented: true }, 'sel', ''],
    ['Ctrl+Shift+C without a selection does nothing', { ctrlKey: true, shiftKey: true, key: 'C' }, '', { toTerminal: false, prevented: true }, '', ''],
    ['Ctrl+V pastes', { ctrlKey: true, key: 'v' }, 'sel', { toTerminal: false, prevented: false }, '', 'sel'],
    ['Ctrl+Shift+V pastes', { ctrlKey: true, shiftKey: true, key: 'V' }, '', { toTerminal: false, prevented: false }, '', ''],
    ['Ctrl+Alt+C goes to the terminal', { ctrlKey: true, altKey: true }, 'sel', { toTerminal: true, prevented: false }, '', 'sel'],
    ['the release of Ctrl+C goes to the terminal', { type: 'keyup', ctrlKey: true }, 'sel', { toTerminal: true, prevented: false }, '', 'sel'],
    ['C alone goes to the terminal', {}, 'sel', { toTerminal: true, prevented: false }, '', 'sel'],
  ])('%s', async (_name, key, selection, result, copied, selectionAfter) => {
    const { term } = await running();
    term.selection = selection;
    expect(term.key(key)).toEqual(result);
    await settle();
    expect(clipboard.text).toBe(copied);
    expect(term.selection).toBe(selectionAfter);
  });

  it('keeps the selection and logs when the clipboard refuses', async () => {
    const { term } = await running();
    term.selection = 'sel';
    clipboard.failure = new Error('denied');
    expect(term.key({ ctrlKey: true })).toEqual({ toTerminal: false, prevented: true });
    await settle();
    expect(term.selection).toBe('sel');
    expect(logged).toEqual(['copy failed']);
  });
});

describe('size reports', () => {
  it('reports a burst of changes once, with the last size, after the last change', async () => {
    const { session, term } = await running();
    for (const cols of [90, 100, 110]) {
      term.cols = cols;
      session.scheduleResize();
      await vi.advanceTimersByTimeAsync(RESIZE_DELAY_MS - 1);
    }
    expect(invoked('pty_resize')).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(invoked('pty_resize')).toEqual([{ id: 's1', cols: 110, rows: 24 }]);
    session.scheduleResize();
    await vi.advanceTimersByTimeAsync(RESIZE_DELAY_MS * 2);
    expect(invoked('pty_resize')).toHaveLength(1);
    expect(fake.sessions()).toMatchObject([{ cols: 110, rows: 24 }]);
  });

  it('reports nothing before the spawn', async () => {
    const session = await registry.openSession('s1', 'bash', '/work');
    session.term.cols = 100;
    session.scheduleResize();
    await vi.advanceTimersByTimeAsync(RESIZE_DELAY_MS * 2);
    expect(invoked('pty_resize')).toEqual([]);
  });
});

describe('disposing', () => {
  it('kills the shell, cancels the subscriptions and a pending report, then frees the terminal', async () => {
    const { session, term } = await running();
    term.cols = 100;
    session.scheduleResize();
    const disposing = registry.disposeSession('s1');
    expect(registry.findSession('s1')).toBeUndefined();
    expect(session).toMatchObject({ alive: false, disposed: true, state: 'disposed' });
    expect(term.disposed).toBe(false);
    await disposing;
    await registry.disposeSession('s1');
    expect(term.disposed).toBe(true);
    expect(invoked('pty_kill')).toEqual([{ id: 's1' }]);
    expect(fake.calls().filter((c) => c.op === 'unlisten')).toHaveLength(2);
    fake.clearCalls();
    await vi.advanceTimersByTimeAsync(RESIZE_DELAY_MS * 2);
    expect(fake.calls()).toEqual([]);
    expect(term.screen).toBe('');
  });

  it('sends the kill also for a session that never spawned', async () => {
    await registry.openSession('s1', 'bash', '/work');
    await registry.disposeSession('s1');
    expect(invoked('pty_kill')).toEqual([{ id: 's1' }]);
    expect(invoked('pty_spawn')).toEqual([]);
  });
});

describe('font sizes', () => {
  it('reaches every terminal at once, and fits and reports only those shown', async () => {
    const { session: shown, term: shownTerm } = await running('s1');
    const { session: hidden, term: hiddenTerm } = await running('s2');
    shownTerm.container = { left: 0, right: 600, width: 600, height: 300 };
    // A tab that is not selected: the docking layout hides its pane.
    hiddenTerm.container = { left: 0, right: 0, width: 0, height: 0 };
    registry.setGlobalFontSize(20);
    await vi.advanceTimersByTimeAsync(RESIZE_DELAY_MS);
    expect([shown.fontSize, hidden.fontSize, hiddenTerm.fontSize]).toEqual([20, 20, 20]);
    expect([hiddenTerm.cols, hiddenTerm.rows]).toEqual([80, 24]);
    // 20-pixel text: 12 x 24 cells, 14 pixels kept for the scroll bar.
    expect(invoked('pty_resize')).toEqual([{ id: 's1', cols: 48, rows: 12 }]);
  });

  it('sets one terminal within 8 to 24, fits it and reports its grid, until the next global change', async () => {
    const { session, term } = await running('s1');
    const { session: other } = await running('s2');
    term.container = { left: 0, right: 600, width: 600, height: 300 };
    for (const [asked, given] of [
      [20, 20],
      [30, 24],
      [2, 8],
    ] as const) {
      registry.setSessionFontSize(session, asked);
      expect([session.fontSize, term.fontSize, other.fontSize]).toEqual([given, given, 14]);
    }
    await vi.advanceTimersByTimeAsync(RESIZE_DELAY_MS);
    // 8-pixel text: 4.8 x 9.6 cells.
    expect(invoked('pty_resize')).toEqual([{ id: 's1', cols: 122, rows: 31 }]);
    registry.setGlobalFontSize(14);
    expect([session.fontSize, other.fontSize]).toEqual([14, 14]);
  });
});
