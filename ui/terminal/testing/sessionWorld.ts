// The world a terminal session meets in tests: a fake terminal, the fake host behind a real PTY channel, and
// the session's other dependencies, recording what the session does with them.
import { toDisposable, type Disposable } from '../../common/lifecycle';
import { createPtyChannel } from '../../host/model/ptyChannel';
import type { CommandArgs, CommandName, CommandReply, KavroHost, PtyChannel, PtyOutputPayload } from '../../host/model/contract';
import { WINDOW_EVENTS } from '../../events/model/windowEvents';
import { FakeHostCore, type FakeControl } from '../../host/testing/fakeHostCore';
import type { Box, MeasuredTerminal, Padding } from '../model/fit';
import type { KeyEventLike } from '../model/keyHook';
import { DEFAULT_TERMINAL_LOOK, type TerminalLook, type TerminalPalette, type TerminalSetup } from '../model/options';
import type { RegistryDeps } from '../model/registry';
import { TerminalSession, type CommandEvent, type RestoredScreen, type TerminalPort } from '../model/session';

export class FakeTerminal implements TerminalPort, MeasuredTerminal {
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
  look: TerminalLook;
  readonly search = { find: () => ({ found: false, count: { current: 0, total: 0 } }), hasLastOutput: () => false };
  /** What each command mark took as its duration, as the terminal parsed the command's end. */
  readonly markDurations: (number | null)[] = [];
  /** What the user does while a written chunk is being parsed, after the terminal's own answer to it. */
  whileParsing: ((text: string) => void) | null = null;
  private takeDuration: () => number | null = () => null;
  private readonly decoder = new TextDecoder();
  private keyHook: ((event: KeyEventLike) => boolean) | null = null;
  private readonly handlers = {
    data: [] as ((d: string, typed: boolean) => void)[],
    binary: [] as ((d: string) => void)[],
    title: [] as ((t: string) => void)[],
    directory: [] as ((d: string) => void)[],
    bell: [] as (() => void)[],
    selection: [] as (() => void)[],
  };

  constructor(readonly setup: TerminalSetup) {
    this.palette = setup.palette;
    this.fontSize = setup.fontSize;
    const { fontFamily, lineHeight, cursorStyle, cursorBlink, cursorBlinkTimeoutMs, scrollback, wordSeparator, middleClickPaste } = setup;
    this.look = { fontFamily, lineHeight, cursorStyle, cursorBlink, cursorBlinkTimeoutMs, scrollback, wordSeparator, middleClickPaste };
  }

  write(data: string | Uint8Array, parsed?: () => void): void {
    if (this.disposed) throw new Error('write into a disposed terminal');
    // Bytes go through one decoder, as in xterm.js: a character may be cut between two writes.
    const text = typeof data === 'string' ? data : this.decoder.decode(data, { stream: true });
    this.screen += text;
    // As xterm.js with an empty write queue (the first output after a key press): parsed within the write,
    // so a command's end makes its mark now.
    for (let at = text.indexOf('\x1b]133;D'); at >= 0; at = text.indexOf('\x1b]133;D', at + 1)) {
      this.markDurations.push(this.takeDuration());
    }
    const osc = text.indexOf('\x1b]0;');
    if (osc >= 0) this.title(text.slice(osc + 4, text.indexOf('\x07', osc)));
    // Like xterm, the terminal parses a chunk later, not within the write, one after the other: it answers a
    // device-attributes query then, and reports the chunk as parsed right after.
    setTimeout(() => {
      if (text.includes('\x1b[c') && !this.disposed) this.reply('\x1b[?1;2c');
      if (!this.disposed) this.whileParsing?.(text);
      parsed?.();
    }, 0);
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
    return { width: this.fontSize * 0.6, height: this.fontSize * 1.2 * this.look.lineHeight };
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
  setLook(look: TerminalLook): void {
    this.look = { ...look };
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
  setCommandDurations(take: () => number | null): void {
    this.takeDuration = take;
  }
  private on<H>(list: H[], handler: H): Disposable {
    list.push(handler);
    return toDisposable(() => list.splice(list.indexOf(handler), 1));
  }
  onData(handler: (data: string, typed: boolean) => void): Disposable {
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
  onBell(handler: () => void): Disposable {
    return this.on(this.handlers.bell, handler);
  }
  onSelectionChange(handler: () => void): Disposable {
    return this.on(this.handlers.selection, handler);
  }
  flashes = 0;
  flash(): void {
    this.flashes++;
  }
  ring(): void {
    for (const handler of this.handlers.bell) handler();
  }
  select(text: string): void {
    this.selection = text;
    for (const handler of this.handlers.selection) handler();
  }
  dispose(): void {
    this.disposed = true;
  }

  // What the emulator would do ------------------------------------------------------------------------
  /** What the user types or pastes. */
  type(data: string): void {
    for (const handler of this.handlers.data) handler(data, true);
  }
  /** What the terminal says back on its own: an answer to a query, a report. */
  reply(data: string): void {
    for (const handler of this.handlers.data) handler(data, false);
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

/** A setup as the registry gives it, for a session made on its own. */
const SETUP: Omit<TerminalSetup, 'onLink' | 'onClipboardWrite'> = {
  ...DEFAULT_TERMINAL_LOOK,
  fontFamily: 'monospace',
  fontSize: 14,
  palette: {},
};

/** Timers are the test's (fake) ones: the host answers at the next turn of them. */
export class SessionWorld {
  readonly fake: FakeControl;
  readonly host: KavroHost;
  readonly terms: FakeTerminal[] = [];
  readonly emitted: [string, unknown][] = [];
  /** What the shell's output said of its commands, per session. */
  readonly commandEvents: [string, CommandEvent][] = [];
  /** The steady clock the sessions read, in milliseconds. */
  clock = 0;
  readonly directories: [string, string][] = [];
  readonly logged: string[] = [];
  readonly clipboard: { text: string; failure: Error | null } = { text: '', failure: null };
  inHost = true;
  /** What the preferences say of the bell and of copying a selection. */
  bell: 'visual' | 'sound' | 'none' = 'visual';
  copyOnSelect = false;
  beeps = 0;
  /** While set, pty_spawn reaches the host only once it resolves. */
  spawnGate: Promise<void> | null = null;
  /** While set, pty_write fails with this text. */
  writeFailure: string | null = null;
  /**
   * What each tab showed before: a checkpoint, or a text alone (a checkpoint that says nothing of where it
   * stands, with nothing after it); an error stands for a load that failed.
   */
  readonly restored = new Map<string, RestoredScreen | string | Error>();
  /** The tabs whose shells the host kept from the page before; each is taken back once. */
  readonly held = new Set<string>();
  /** What pty_attach answers: where the replay starts and ends, or the host's error text. */
  attachReply: { offset: number; end: number; lost: boolean } | string = 'no such pty';
  /** While set, pty_attach answers only once it resolves. */
  attachGate: Promise<void> | null = null;
  readonly attached: { id: string; gen: number; offset: number }[] = [];
  /** The first checkpoints of new shells: id, generation, the text before the shell. */
  readonly firstCheckpoints: [string, number, string][] = [];
  /** The terminal's screen at each spawn, by id. */
  readonly screenAtSpawn = new Map<string, string>();
  /** Each session's output handler, for output that arrives as the host's pulled bytes. */
  readonly outputHandlers = new Map<string, (payload: PtyOutputPayload) => void>();
  readonly deps: RegistryDeps<FakeTerminal>;
  /** How sessions are opened and found: on their own unless a test puts a registry here. */
  opener: {
    openSession(id: string, shellKey: string, cwd: string): Promise<TerminalSession<FakeTerminal>>;
    findSession(id: string): TerminalSession<FakeTerminal> | undefined;
  } = this;
  private readonly sessions = new Map<string, TerminalSession<FakeTerminal>>();
  private generation = 0;

  /** `settle` lets the replies and events that are due arrive (the test's timers run them). */
  constructor(private readonly settle: () => Promise<unknown>) {
    const core = new FakeHostCore((fn) => setTimeout(fn, 0));
    this.host = core.host();
    this.fake = core.control();
    const channel = channelOver(this.host);
    this.deps = {
      createTerminal: (setup) => {
        const term = new FakeTerminal(setup);
        this.terms.push(term);
        return term;
      },
      pty: {
        ...channel,
        spawn: async (args) => {
          const term = this.opener.findSession(args.id)?.term;
          this.screenAtSpawn.set(args.id, term !== undefined && !term.disposed ? term.screen : '');
          if (this.spawnGate !== null) await this.spawnGate;
          return channel.spawn(args);
        },
        write: (id, data) =>
          // eslint-disable-next-line @typescript-eslint/prefer-promise-reject-errors -- host errors are plain strings
          this.writeFailure === null ? channel.write(id, data) : Promise.reject(this.writeFailure),
        attach: async (id, gen, offset) => {
          this.attached.push({ id, gen, offset });
          if (this.attachGate !== null) await this.attachGate;
          const reply = this.attachReply;
          // eslint-disable-next-line @typescript-eslint/prefer-promise-reject-errors -- host errors are plain strings
          return typeof reply === 'string' ? Promise.reject(reply) : { ...reply };
        },
        onOutput: (id, handler) => {
          this.outputHandlers.set(id, handler);
          return channel.onOutput(id, handler);
        },
      },
      inHost: () => this.inHost,
      profileFor: (key) => (key === 'sh' ? { program: 'sh', args: ['-i'] } : { program: 'bash', args: [] }),
      globalFontSize: () => 14,
      writeClipboard: (text) => {
        if (this.clipboard.failure !== null) return Promise.reject(this.clipboard.failure);
        this.clipboard.text = text;
        return Promise.resolve();
      },
      emit: (kind, payload) => this.emitted.push([WINDOW_EVENTS[kind].name, payload]),
      setTimer: (ms, fn) => {
        const timer = setTimeout(fn, ms);
        return toDisposable(() => clearTimeout(timer));
      },
      decodeUtf8: (bytes) => new TextDecoder().decode(bytes),
      log: (message) => this.logged.push(message),
      isLocalHost: (name) => name === '' || name === 'box',
      directoryChanged: (id, directory) => this.directories.push([id, directory]),
      bell: () => this.bell,
      beep: () => {
        this.beeps++;
      },
      copyOnSelect: () => this.copyOnSelect,
      commandEvent: (id, event) => this.commandEvents.push([id, event]),
      now: () => this.clock,
      restoredScreen: (id) => {
        const screen = this.restored.get(id);
        if (screen === undefined) return null;
        if (screen instanceof Error) return Promise.reject(screen);
        return Promise.resolve(
          typeof screen === 'string' ? { checkpoint: screen, offset: null, size: null, afterCheckpoint: '', lostHere: '' } : screen,
        );
      },
      firstCheckpoint: (id, gen, text) => void this.firstCheckpoints.push([id, gen, text]),
      heldByHost: (id) => this.held.delete(id),
    };
  }

  /** A session of its own, with the next generation, as the registry would make it. */
  async openSession(id: string, shellKey: string, cwd: string): Promise<TerminalSession<FakeTerminal>> {
    const fontSize = this.deps.globalFontSize();
    const term = this.deps.createTerminal({ ...SETUP, fontSize, onLink: () => undefined, onClipboardWrite: () => undefined });
    const session = new TerminalSession({ id, gen: ++this.generation, term, shellKey, cwd, fontSize }, this.deps);
    this.sessions.set(id, session);
    await session.connect();
    return session;
  }

  findSession(id: string): TerminalSession<FakeTerminal> | undefined {
    return this.sessions.get(id);
  }

  async disposeSession(id: string): Promise<void> {
    const session = this.sessions.get(id);
    this.sessions.delete(id);
    await session?.dispose();
  }

  /** The arguments of every call of this host command, in order. */
  invoked(cmd: string) {
    return this.fake
      .calls()
      .filter((c) => c.cmd === cmd)
      .map((c) => c.args);
  }

  /** Holds pty_spawn back before the host sees it; the result lets it through. */
  holdSpawn(): () => void {
    let release = (): void => undefined;
    this.spawnGate = new Promise<void>((resolve) => {
      release = resolve;
    });
    return release;
  }

  /** A session whose shell runs, once the host's replies have arrived. */
  async running(id = 's1') {
    const session = await this.opener.openSession(id, 'bash', '/work');
    await session.spawnShell();
    await this.settle();
    return { session, term: session.term };
  }
}
