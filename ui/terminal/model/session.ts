// One terminal session: a terminal joined to one host shell. It starts the shell once, carries input to it,
// writes its output into the terminal (or holds it while the view is away), reports size changes, and
// writes a grey notice when the shell ends, cannot be reached or cannot start. Its state is its own: other
// modules read it and call its operations. Plain logic: the terminal, the host channel, the clipboard,
// timers and window events are handed in.
import type { WindowEvents } from '../../events/model/windowEvents';
import { DisposableStore, MutableDisposable, toDisposable, type Disposable, type SetTimer } from '../../common/lifecycle';
import { errorText, NO_SUCH_PTY, type PtyChannel, type PtyExitPayload, type PtyOutputPayload } from '../../host/model/contract';
import type { FindResult } from '../find/model/terminalFind';
import { CommandStream, type StreamEvent } from './commandStream';
import { keyAction, type KeyEventLike } from './keyHook';
import type { TerminalLook, TerminalPalette } from './options';
import { WorkingDirectory } from './workingDirectory';

const GREY = '\x1b[90m';
const RESET = '\x1b[0m';
export const EXIT_NOTICE = `\r\n${GREY}[process exited]${RESET}\r\n`;
export const CONNECTION_LOST_NOTICE = `\r\n${GREY}[shell connection lost]${RESET}\r\n`;
export const PREVIEW_NOTICE = `${GREY}[no shell \u2014 browser preview]${RESET}\r\n`;
export const spawnFailedNotice = (error: string): string => `${GREY}[shell failed to start: ${error}]${RESET}\r\n`;

/** Output held back for a terminal that is not shown, in UTF-16 code units. */
export const HELD_OUTPUT_LIMIT = 524_288;
/** Size reports wait for this long after the last change, so a window drag sends one report. */
export const RESIZE_DELAY_MS = 250;

/**
 * launching: the shell is not confirmed yet (typed input is queued); running: the host confirmed it;
 * exited: it ended, failed to start or stopped taking input (the terminal and its scrollback stay);
 * disposed: the tab is gone and every later event, reply and callback is ignored.
 */
export type Lifecycle = 'launching' | 'running' | 'exited' | 'disposed';

export interface TerminalSearch {
  find(text: string, backwards?: boolean, lastOutputOnly?: boolean): FindResult;
  /** Whether a search can be limited to the last command's output. */
  hasLastOutput(): boolean;
}

/** What a session needs of a terminal component. */
export interface TerminalPort {
  readonly cols: number;
  readonly rows: number;
  /** The component's find next and find previous, over the buffer or the last command's output. */
  readonly search: TerminalSearch;
  /** `parsed` runs once the terminal has processed `data`, text or UTF-8 bytes (output flow control). */
  write(data: string | Uint8Array, parsed?: () => void): void;
  /** Whether the terminal's view is in the live window. */
  isAttached(): boolean;
  hasSelection(): boolean;
  getSelection(): string;
  clearSelection(): void;
  setPalette(palette: TerminalPalette): void;
  setFontSize(size: number): void;
  setLook(look: TerminalLook): void;
  /** Sees every key event first; returning false makes the terminal ignore it. */
  setKeyHook(hook: (event: KeyEventLike) => boolean): void;
  onData(handler: (data: string) => void): Disposable;
  onBinary(handler: (data: string) => void): Disposable;
  onTitleChange(handler: (title: string) => void): Disposable;
  onBell(handler: () => void): Disposable;
  onSelectionChange(handler: () => void): Disposable;
  /** Shows the visual bell: the view flashes once. */
  flash(): void;
  /** The shell's reports of its directory (OSC 7), as they came. */
  onDirectoryReport(handler: (data: string) => void): Disposable;
  /** Where the terminal's command marks learn how long each command ran. */
  setCommandDurations?(take: () => number | null): void;
  dispose(): void;
}

/** What the shell's output said of its commands, with the time they took; read as it arrives. */
export type CommandEvent =
  | { kind: 'bell' }
  | { kind: 'commandEnd'; exitCode: number | null; durationMs: number }
  | { kind: 'notify'; title: string; body: string };

/** Finished commands' durations wait here for their marks, which are made when the output is drawn. */
const MAX_WAITING_DURATIONS = 4096;

/** What every session shares: the host and the window around it. */
export interface SessionDeps {
  pty: PtyChannel;
  /** Whether the interface runs inside the host; decides which notice a failed spawn shows. */
  inHost(): boolean;
  profileFor(shellKey: string): { program: string; args: readonly string[] };
  writeClipboard(text: string): Promise<void>;
  /** Raises a window-level interface event. */
  emit: WindowEvents['emit'];
  setTimer: SetTimer;
  /** UTF-8 bytes as text (output held back while the view is away is kept as text). */
  decodeUtf8(bytes: Uint8Array): string;
  /** The developer log. */
  log(message: string, detail: unknown): void;
  /** Whether a directory report's host part names this machine. */
  isLocalHost(host: string): boolean;
  /** A session's shell is now in this directory. */
  directoryChanged(id: string, directory: string): void;
  /** A session's shell reported a directory on another machine ("host:path", as text), or came back: null. */
  remoteDirectoryChanged?(id: string, text: string | null): void;
  /**
   * What the tab's terminal showed in the last run, written before its new shell starts; null for nothing.
   * Null at once when nothing can have been kept: the shell then starts without a wait.
   */
  restoredScreen?(id: string): Promise<string | null> | null;
  /** What a bell from the shell does, as the preferences say; absent, nothing. */
  bell?(): 'visual' | 'sound' | 'none';
  /** The desktop's bell sound. */
  beep?(): void;
  /** Whether a selection made in the terminal is copied at once. */
  copyOnSelect?(): boolean;
  /** Whether a new shell starts with the product's shell integration; absent, it does. */
  shellIntegration?(): boolean;
  /** The shell rang the bell, finished a command, or a program asked for a notification. */
  commandEvent?(id: string, event: CommandEvent): void;
  /** Milliseconds on a steady clock. */
  now?(): number;
}

export interface SessionSetup<T extends TerminalPort> {
  id: string;
  gen: number;
  term: T;
  shellKey: string;
  cwd: string;
  fontSize: number;
}

/**
 * Appends output to what is held back. Past the limit only the newest output stays, cut to begin at an
 * escape when it holds one after its first character, so the terminal never starts inside a sequence.
 */
export function holdOutput(held: string, data: string): string {
  const all = held + data;
  if (all.length <= HELD_OUTPUT_LIMIT) return all;
  const kept = all.slice(all.length - HELD_OUTPUT_LIMIT);
  const escape = kept.indexOf('\x1b');
  return escape > 0 ? kept.slice(escape) : kept;
}

const ignore = (): void => undefined;

export class TerminalSession<T extends TerminalPort = TerminalPort> {
  readonly id: string;
  readonly gen: number;
  readonly term: T;
  readonly shellKey: string;
  readonly cwd: string;
  private lifecycle: Lifecycle = 'launching';
  /** The spawn, once asked for: a session spawns at most once. */
  private spawning: Promise<void> | null = null;
  private readonly queuedInput: string[] = [];
  private heldOutput = '';
  /** Set while restored text is parsed: what the terminal answers to it must not reach the new shell. */
  private restoring = false;
  /** Restored text is shown and nothing has been sent to the new shell since. */
  private restoredUntouched = false;
  private size: number;
  private sentCols = 0;
  private sentRows = 0;
  private readonly subscriptions = new DisposableStore();
  private readonly resizeTimer = new MutableDisposable();
  private readonly directory: WorkingDirectory;
  private readonly commands = new CommandStream((event) => this.onCommandStream(event));
  private commandStartedAt: number | null = null;
  private readonly waitingDurations: number[] = [];

  constructor(
    setup: SessionSetup<T>,
    private readonly deps: SessionDeps,
  ) {
    this.id = setup.id;
    this.gen = setup.gen;
    this.term = setup.term;
    this.shellKey = setup.shellKey;
    this.cwd = setup.cwd;
    this.size = setup.fontSize;
    this.term.setKeyHook((event) => this.onKey(event));
    this.directory = new WorkingDirectory(
      {
        // Only a running shell has a directory to read.
        read: () => (this.lifecycle === 'running' ? deps.pty.cwd(this.id) : Promise.resolve(null)),
        isLocalHost: (host) => deps.isLocalHost(host),
        changed: (directory) => deps.directoryChanged(this.id, directory),
        remoteChanged: (text) => deps.remoteDirectoryChanged?.(this.id, text),
        setTimer: deps.setTimer,
      },
      setup.cwd,
    );
  }

  get state(): Lifecycle {
    return this.lifecycle;
  }
  /** False once the shell exited, failed to start, lost its input, or the session was disposed. */
  get alive(): boolean {
    return this.lifecycle === 'launching' || this.lifecycle === 'running';
  }
  get disposed(): boolean {
    return this.lifecycle === 'disposed';
  }
  /** The spawn has been asked for. */
  get spawned(): boolean {
    return this.spawning !== null;
  }
  /** The host has confirmed the spawn and the shell runs. */
  get ptyReady(): boolean {
    return this.lifecycle === 'running';
  }
  get fontSize(): number {
    return this.size;
  }
  /** The size last reported to the host, or given at the spawn. */
  get lastSentCols(): number {
    return this.sentCols;
  }
  get lastSentRows(): number {
    return this.sentRows;
  }
  /**
   * Shows restored text and nothing has been typed since: the shell has printed no more than its prompt,
   * so the saved text still stands for it (saving it again would add another marker at every restart).
   */
  get untouchedSinceRestore(): boolean {
    return this.restoredUntouched;
  }

  /** Output held back while the view is not in the window. */
  get pendingOutput(): string {
    return this.heldOutput;
  }

  /**
   * Subscribes to the shell's output, then to its end, and takes the terminal's input from then on. A
   * failed subscription ends this silently: the events not subscribed to never arrive.
   */
  async connect(): Promise<void> {
    const { pty } = this.deps;
    try {
      this.subscriptions.add(toDisposable(await pty.onOutput(this.id, (payload) => this.onOutput(payload))));
      this.subscriptions.add(toDisposable(await pty.onExit(this.id, (payload) => this.onExit(payload))));
    } catch {
      // Without a subscription no output and no exit notice arrive; input still works.
    }
    // Disposed meanwhile: the store has already undone whatever was added after.
    if (this.lifecycle === 'disposed') return;
    this.subscriptions.add(this.term.onData((data) => this.onInput(data)));
    this.subscriptions.add(this.term.onBinary((data) => this.onBinary(data)));
    this.subscriptions.add(this.term.onTitleChange((title) => this.onTitle(title)));
    this.subscriptions.add(this.term.onBell(() => this.onBell()));
    this.subscriptions.add(this.term.onSelectionChange(() => this.onSelection()));
    this.term.setCommandDurations?.(() => this.waitingDurations.shift() ?? null);
    this.subscriptions.add(
      this.term.onDirectoryReport((data) => {
        if (!this.restoring) this.directory.report(data);
      }),
    );
  }

  /** Where the shell is now (its own report, else the host's reading); null when that cannot be told. */
  workingDirectory(): Promise<string | null> {
    return this.directory.current();
  }

  /** Starts the shell at the terminal's current size; later calls share the first one. */
  spawnShell(): Promise<void> {
    this.spawning ??= this.launch();
    return this.spawning;
  }

  /** Writes output held back while the view was away. */
  flushPendingOutput(): void {
    if (this.heldOutput === '' || this.lifecycle === 'disposed') return;
    const held = this.heldOutput;
    this.heldOutput = '';
    this.term.write(held);
  }

  /** Reports the terminal's size to the host 250 ms after the last change; nothing when it is unchanged. */
  scheduleResize(): void {
    if (this.spawning === null || !this.alive) return;
    const { cols, rows } = this.term;
    if (cols === this.sentCols && rows === this.sentRows) return;
    this.sentCols = cols;
    this.sentRows = rows;
    this.resizeTimer.value = this.deps.setTimer(RESIZE_DELAY_MS, () => {
      if (this.alive) this.deps.pty.resize(this.id, cols, rows).catch(ignore);
    });
  }

  /** The terminal's font size; the caller fits the terminal to it. */
  setFontSize(size: number): void {
    this.size = size;
    this.term.setFontSize(size);
  }

  setPalette(palette: TerminalPalette): void {
    this.term.setPalette({ ...palette });
  }

  /** Ends the session: no event reaches it any more, the shell is killed, then the terminal is freed. */
  async dispose(): Promise<void> {
    if (this.lifecycle === 'disposed') return;
    this.lifecycle = 'disposed';
    this.subscriptions.dispose();
    this.resizeTimer.dispose();
    this.directory.dispose();
    // Sent whatever the shell's state: never spawned, running or ended.
    await this.deps.pty.kill(this.id).catch(ignore);
    this.term.dispose();
  }

  // ------------------------------------------------------------------------------------------------

  private async launch(): Promise<void> {
    if (!this.alive) return;
    const restoring = this.deps.restoredScreen?.(this.id) ?? null;
    if (restoring !== null) {
      await this.restore(restoring);
      // Closed while the text was read or written: no shell for it.
      if (this.lifecycle === 'disposed') return;
    }
    const { id, gen, term, deps } = this;
    const profile = deps.profileFor(this.shellKey);
    const { cols, rows } = term;
    try {
      // Sent only when off: a shell with integration is asked for as it always was.
      const integration = deps.shellIntegration?.() === false ? { integration: false } : {};
      await deps.pty.spawn({ id, gen, program: profile.program, args: [...profile.args], cwd: this.cwd, cols, rows, ...integration });
    } catch (error) {
      if (this.lifecycle === 'disposed') return;
      this.lifecycle = 'exited';
      term.write(deps.inHost() ? spawnFailedNotice(errorText(error)) : PREVIEW_NOTICE);
      return;
    }
    if (this.lifecycle === 'disposed') {
      // Closed while the shell was starting: the new shell must not outlive its terminal.
      deps.pty.kill(id).catch(ignore);
      return;
    }
    this.sentCols = term.cols;
    this.sentRows = term.rows;
    const queued = this.queuedInput.splice(0);
    // The shell's exit can overtake the spawn reply; its input would go to a session that is gone.
    if (this.lifecycle !== 'launching') return;
    this.lifecycle = 'running';
    for (const data of queued) {
      deps.pty.write(id, data).catch((error: unknown) => deps.log('queued write failed', error));
    }
    // A size reported during the spawn reached a host that did not know the session yet.
    if (term.cols !== cols || term.rows !== rows) {
      this.resizeTimer.value = undefined;
      deps.pty.resize(id, term.cols, term.rows).catch(ignore);
    }
  }

  // The saved text is terminal data from a file: written before the shell exists, with everything the
  // terminal says back meanwhile (answers to queries, title and directory reports) dropped.
  private async restore(loading: Promise<string | null>): Promise<void> {
    const screen = await loading.catch(() => null);
    if (screen === null || !this.alive) return;
    this.restoring = true;
    try {
      await new Promise<void>((parsed) => {
        this.term.write(screen, parsed);
      });
      this.restoredUntouched = true;
    } finally {
      this.restoring = false;
    }
  }

  // Tells the host how much output the page has dealt with, so that a flood waits in the shell's terminal
  // instead of piling up here. Held-back output is dealt with as soon as it is held (it is capped).
  private acknowledge(chars: number): void {
    if (this.lifecycle !== 'disposed') this.deps.pty.ack(this.id, this.gen, chars).catch(ignore);
  }

  private onOutput({ gen, data, units }: PtyOutputPayload): void {
    if (this.lifecycle === 'disposed' || gen !== this.gen) return;
    this.directory.outputArrived();
    const text = typeof data === 'string' ? data : null;
    // Read as it arrives, shown or not: a hidden terminal's failure is news now, not when it is shown. Read
    // before the terminal parses it: the first write after a key press is parsed at once, and a command's
    // mark takes the duration read here.
    if (this.deps.commandEvent !== undefined) this.commands.feed(text ?? this.deps.decodeUtf8(data as Uint8Array));
    if (this.term.isAttached()) {
      this.term.write(data, () => this.acknowledge(units));
    } else {
      this.heldOutput = holdOutput(this.heldOutput, text ?? this.deps.decodeUtf8(data as Uint8Array));
      this.acknowledge(units);
    }
  }

  private onCommandStream(event: StreamEvent): void {
    const now = this.deps.now?.() ?? 0;
    switch (event.kind) {
      case 'prompt':
        return;
      case 'commandStart':
        this.commandStartedAt = now;
        return;
      case 'commandEnd': {
        if (this.commandStartedAt === null) return;
        const durationMs = Math.max(0, now - this.commandStartedAt);
        this.commandStartedAt = null;
        this.waitingDurations.push(durationMs);
        if (this.waitingDurations.length > MAX_WAITING_DURATIONS) this.waitingDurations.shift();
        this.deps.commandEvent?.(this.id, { kind: 'commandEnd', exitCode: event.exitCode, durationMs });
        return;
      }
      case 'bell':
      case 'notify':
        this.deps.commandEvent?.(this.id, event);
        return;
    }
  }

  private onExit({ gen }: PtyExitPayload): void {
    if (this.lifecycle === 'disposed' || gen !== this.gen) return;
    this.lifecycle = 'exited';
    // Also while the view is away: held-back output follows it when the view returns.
    this.term.write(EXIT_NOTICE);
  }

  private onInput(data: string): void {
    if (this.restoring) return;
    this.restoredUntouched = false;
    if (this.lifecycle === 'launching') {
      this.queuedInput.push(data);
      return;
    }
    if (this.lifecycle !== 'running') return;
    this.directory.inputSent(data);
    this.deps.pty.write(this.id, data).catch((error: unknown) => {
      // Several writes in flight can fail together; the user is told once.
      if (this.lifecycle !== 'running') return;
      this.lifecycle = 'exited';
      // The shell has ended and its end follows the output still on its way, which a notice written now
      // would cut into (inside an escape sequence, even).
      if (errorText(error) !== NO_SUCH_PTY) this.term.write(CONNECTION_LOST_NOTICE);
    });
  }

  private onBinary(data: string): void {
    // Never queued: mouse reports are stale by the time the shell runs.
    if (this.lifecycle !== 'running' || this.restoring) return;
    this.restoredUntouched = false;
    const bytes: number[] = [];
    for (let i = 0; i < data.length; i++) bytes.push(data.charCodeAt(i) & 0xff);
    this.deps.pty.writeBinary(this.id, bytes).catch(ignore);
  }

  private onTitle(title: string): void {
    if (this.lifecycle === 'disposed' || this.restoring || !/\S/.test(title)) return;
    this.deps.emit('title', { id: this.id, title });
  }

  private onBell(): void {
    // Restored text holds no bell worth ringing again.
    if (this.restoring) return;
    const style = this.deps.bell?.() ?? 'none';
    if (style === 'visual') this.term.flash();
    else if (style === 'sound') this.deps.beep?.();
  }

  private onSelection(): void {
    const { term } = this;
    if (this.deps.copyOnSelect?.() !== true || !term.hasSelection()) return;
    const text = term.getSelection();
    if (text === '') return;
    this.deps.writeClipboard(text).catch((error: unknown) => this.deps.log('copy failed', error));
  }

  private onKey(event: KeyEventLike): boolean {
    const { term } = this;
    switch (keyAction(event, term.hasSelection())) {
      case 'terminal':
        return true;
      case 'paste':
        return false;
      case 'copy': {
        event.preventDefault();
        if (term.hasSelection()) {
          this.deps.writeClipboard(term.getSelection()).then(
            () => {
              if (this.lifecycle !== 'disposed') term.clearSelection();
            },
            (error: unknown) => this.deps.log('copy failed', error),
          );
        }
        return false;
      }
    }
  }
}
