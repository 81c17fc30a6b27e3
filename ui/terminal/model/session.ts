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
import { slices, type ReleaseTurn } from '../../scrollback/model/restoreOrder';
import { StreamOffset, incompleteTail, utf8Length } from './streamOffset';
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
  /** Sets the grid, as a checkpoint was made at: its text is drawn for that size. */
  resize?(cols: number, rows: number): void;
  hasSelection(): boolean;
  getSelection(): string;
  clearSelection(): void;
  setPalette(palette: TerminalPalette): void;
  setFontSize(size: number): void;
  setLook(look: TerminalLook): void;
  /** Sees every key event first; returning false makes the terminal ignore it. */
  setKeyHook(hook: (event: KeyEventLike) => boolean): void;
  /**
   * What goes to the shell: `typed` when the user typed, pasted or clicked it, false for the terminal's own
   * replies (answers to queries, reports), and false whenever the terminal cannot tell.
   */
  onData(handler: (data: string, typed: boolean) => void): Disposable;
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
   * What the tab's terminal showed before: its last checkpoint and what the host kept after it. Null for
   * nothing, at once when nothing can have been kept: the shell then starts without a wait.
   */
  restoredScreen?(id: string): Promise<RestoredScreen | null> | null;
  /**
   * A new shell's first checkpoint, at offset 0: the text its terminal was given before the shell (empty for
   * none). From it on the host journals the shell's output.
   */
  firstCheckpoint?(id: string, gen: number, text: string, cols: number, rows: number): void;
  /**
   * Resolves when this terminal may read and write the saved text of a new shell; the release, once that
   * is parsed (or there was none), lets the next terminal go. Absent, at once.
   */
  restoreTurn?(id: string): Promise<ReleaseTurn>;
  /** Whether the tab may have saved text; false when it cannot, and it then takes no turn. Absent, true. */
  mayRestore?(id: string): boolean;
  /** The session's shell has shown its first output, or never will (it failed, ended or was closed). */
  shellPrinted?(id: string): void;
  /** Whether the host holds this tab's shell from the page before (asked once per session). */
  heldByHost?(id: string): boolean;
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

/** A tab's saved text, as a session writes it into its terminal. */
export interface RestoredScreen {
  /** The checkpoint (with its modes and alternate screen): the terminal as it was at stream byte `offset`. */
  checkpoint: string;
  /** Null when the checkpoint does not say where it stands: the stream is then asked for from its start. */
  offset: number | null;
  /** The grid the checkpoint was drawn for; null when it does not say. */
  size: { cols: number; rows: number } | null;
  /** What a new shell's terminal shows after the checkpoint: the output kept after it, settled, the marker. */
  afterCheckpoint: string;
  /** What a shell taken back shows after the checkpoint when output between them is gone: settled, a marker. */
  lostHere: string;
}

/** Where a checkpoint of a session stands: its generation and the stream's byte. */
export interface StreamPlace {
  gen: number;
  offset: number;
  cols: number;
  rows: number;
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
  /** The first bytes of a character that the next pulled piece completes: held output is whole characters. */
  private heldTail: Uint8Array = new Uint8Array(0);
  /** Held-back output holds replayed output: its replies were given by the page before. */
  private heldReplay = false;
  /** The bytes of the output stream the terminal has parsed (or holds back). */
  private readonly parsed = new StreamOffset();
  /** The bytes of the output stream handed to the terminal or held back, parsed or not. */
  private received = 0;
  /** Output before this stream byte is replayed: the page before this one saw it and answered it. */
  private replayEnd = 0;
  /** Replayed writes the terminal has not parsed yet: what it says back meanwhile goes nowhere. */
  private replaying = 0;
  /** Output that came while the shell was being taken back, before the host said where its replay ends. */
  private early: PtyOutputPayload[] | null = null;
  /** The shell's end came meanwhile too: it follows that output. */
  private endedEarly = false;
  /** Set while restored text is parsed: what the terminal answers to it must not reach the new shell. */
  private restoring = false;
  /** Restored text is shown and nothing has been sent to the new shell since. */
  private restoredUntouched = false;
  /** `shellPrinted` has been told. */
  private printedTold = false;
  private size: number;
  private sentCols = 0;
  private sentRows = 0;
  private readonly subscriptions = new DisposableStore();
  private readonly resizeTimer = new MutableDisposable();
  private readonly directory: WorkingDirectory;
  private readonly commands = new CommandStream(
    (event) => this.onCommandStream(event),
    (bytes) => this.deps.decodeUtf8(bytes),
  );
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
   * Where a checkpoint made now stands: the stream bytes the terminal has parsed or holds back. Null while the
   * terminal is being given its saved text or taken back, when a checkpoint would miss what comes next.
   */
  checkpointPlace(): StreamPlace | null {
    if (this.lifecycle === 'launching' || this.lifecycle === 'disposed' || this.early !== null) return null;
    return { gen: this.gen, offset: this.parsed.value, cols: this.sentCols, rows: this.sentRows };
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
    this.subscriptions.add(this.term.onData((data, typed) => this.onInput(data, typed)));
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
    if ((this.heldOutput === '' && this.heldTail.length === 0) || this.lifecycle === 'disposed') return;
    const held = this.heldOutput;
    const tail = this.heldTail;
    const replay = this.heldReplay;
    this.heldOutput = '';
    this.heldTail = new Uint8Array(0);
    this.heldReplay = false;
    if (held !== '' && replay) {
      this.replaying++;
      this.term.write(held, () => this.replaying--);
    } else if (held !== '') this.term.write(held);
    // The terminal's own decoder joins these bytes with the rest of their character in the next piece.
    if (tail.length > 0) this.term.write(tail);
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
    this.tellPrinted();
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
    const { deps } = this;
    // A held shell is taken back within the host's grace period, before any turn.
    const held = deps.heldByHost?.(this.id) === true;
    const turn = held || deps.mayRestore?.(this.id) === false ? undefined : deps.restoreTurn?.(this.id);
    const release = turn === undefined ? null : await turn;
    let shown: string | null = null;
    try {
      if (this.closed()) return;
      const loading = deps.restoredScreen?.(this.id) ?? null;
      const saved = loading === null ? null : await loading.catch(() => null);
      // Closed while the text was read: no shell for it.
      if (this.closed()) return;
      if (held) {
        if (await this.takeBack(saved)) return;
        if (this.closed()) return;
        // The shell ended for good meanwhile: a new one starts under what its checkpoint showed.
        if (saved !== null) shown = await this.restore(saved.afterCheckpoint, saved.checkpoint);
      } else if (saved !== null) {
        shown = await this.restore(saved.checkpoint + saved.afterCheckpoint);
      }
    } finally {
      release?.(shown !== null);
    }
    if (this.closed()) return;
    await this.spawnNew(shown);
  }

  /**
   * Takes back the shell the host kept from the page before: its checkpoint, then what the host replays
   * from there, then live output. False when the host holds it no longer; the caller starts a new one.
   */
  private async takeBack(saved: RestoredScreen | null): Promise<boolean> {
    const { id, gen, term, deps } = this;
    if (saved?.size != null) {
      term.resize?.(saved.size.cols, saved.size.rows);
      this.sentCols = saved.size.cols;
      this.sentRows = saved.size.rows;
    }
    if (saved !== null) await this.restore(saved.checkpoint);
    if (this.closed()) return true;
    const offset = saved?.offset ?? 0;
    this.early = [];
    let place: { offset: number; end: number; lost: boolean };
    try {
      place = await deps.pty.attach(id, gen, offset);
    } catch (error) {
      this.early = null;
      this.endedEarly = false;
      deps.log('taking a shell back failed', error);
      return false;
    }
    if (this.closed()) return true;
    if (place.lost && saved !== null) await this.restore(saved.lostHere);
    if (this.closed()) return true;
    const early = this.early;
    this.early = null;
    // The same shell goes on: nothing of it is a restored screen that a save would repeat.
    this.restoredUntouched = false;
    this.parsed.moveTo(place.offset);
    this.received = place.offset;
    this.replayEnd = place.end;
    this.lifecycle = 'running';
    this.sendQueuedInput();
    for (const payload of early) this.onOutput(payload);
    if (this.endedEarly) this.onExit({ gen });
    // The same shell goes on: its prompt is on screen with the replay.
    this.tellPrinted();
    // A pane already fitted this terminal: the shell learns its size now. A hidden one is told by its pane.
    if (term.isAttached() && (term.cols !== this.sentCols || term.rows !== this.sentRows)) {
      this.sentCols = term.cols;
      this.sentRows = term.rows;
      deps.pty.resize(id, term.cols, term.rows).catch(ignore);
    }
    return true;
  }

  /** Read anew after every wait: the tab may have closed meanwhile. */
  private closed(): boolean {
    return this.lifecycle === 'disposed';
  }

  private sendQueuedInput(): void {
    for (const data of this.queuedInput.splice(0)) {
      this.deps.pty.write(this.id, data).catch((error: unknown) => this.deps.log('queued write failed', error));
    }
  }

  private async spawnNew(shown: string | null): Promise<void> {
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
      this.tellPrinted();
      return;
    }
    if (this.lifecycle === 'disposed') {
      // Closed while the shell was starting: the new shell must not outlive its terminal.
      deps.pty.kill(id).catch(ignore);
      return;
    }
    this.sentCols = term.cols;
    this.sentRows = term.rows;
    // What the terminal shows now is the new shell's first checkpoint: a kill from now on loses none of it.
    deps.firstCheckpoint?.(id, gen, shown ?? '', cols, rows);
    // The shell's exit can overtake the spawn reply; its input would go to a session that is gone.
    if (this.lifecycle !== 'launching') {
      this.queuedInput.length = 0;
      return;
    }
    this.lifecycle = 'running';
    this.sendQueuedInput();
    // A size reported during the spawn reached a host that did not know the session yet.
    if (term.cols !== cols || term.rows !== rows) {
      this.resizeTimer.value = undefined;
      deps.pty.resize(id, term.cols, term.rows).catch(ignore);
    }
  }

  // The saved text is terminal data from a file: written before the shell exists, with everything the
  // terminal says back meanwhile (answers to queries, title and directory reports) dropped. Written in
  // pieces, which the terminal parses a few at a time between the page's other work. Gives what the
  // terminal holds from it (`before` was written already), null when nothing was written.
  private async restore(screen: string, before = ''): Promise<string | null> {
    if (!this.alive) return null;
    this.restoring = true;
    // Before the parse: a key typed during it touches the shell.
    this.restoredUntouched = true;
    try {
      await new Promise<void>((parsed) => {
        const pieces = slices(screen);
        const last = pieces.pop() ?? '';
        for (const piece of pieces) this.term.write(piece);
        this.term.write(last, parsed);
      });
    } finally {
      this.restoring = false;
    }
    return before + screen;
  }

  // Tells the host how much output the page has dealt with, so that a flood waits in the shell's terminal
  // instead of piling up here. Held-back output is dealt with as soon as it is held (it is capped).
  private acknowledge(chars: number): void {
    if (this.lifecycle !== 'disposed' && chars > 0) this.deps.pty.ack(this.id, this.gen, chars).catch(ignore);
  }

  private onOutput(payload: PtyOutputPayload): void {
    if (this.lifecycle === 'disposed' || payload.gen !== this.gen) return;
    if (this.early !== null) {
      this.early.push(payload);
      return;
    }
    this.directory.outputArrived();
    const { data, units } = payload;
    const length = typeof data === 'string' ? utf8Length(data) : data.length;
    const replayed = Math.min(length, Math.max(0, this.replayEnd - this.received));
    this.received += length;
    if (replayed > 0 && replayed < length && typeof data !== 'string') {
      // The replay ends inside this piece: the rest is live, and its replies are the shell's.
      this.take(data.subarray(0, replayed), 0, true);
      this.take(data.subarray(replayed), units, false);
    } else {
      this.take(data, units, replayed > 0);
    }
  }

  private take(data: string | Uint8Array, units: number, replay: boolean): void {
    const text = typeof data === 'string' ? data : null;
    // Read as it arrives, shown or not: a hidden terminal's failure is news now, not when it is shown. Read
    // before the terminal parses it: the first write after a key press is parsed at once, and a command's
    // mark takes the duration read here. Replayed commands were news to the page before.
    if (this.deps.commandEvent !== undefined && !replay) this.commands.feed(data);
    if (this.term.isAttached()) {
      if (replay) this.replaying++;
      this.term.write(data, () => {
        if (replay) this.replaying--;
        else this.tellPrinted();
        this.parsed.add(data);
        this.acknowledge(units);
      });
    } else {
      this.heldOutput = holdOutput(this.heldOutput, text ?? this.wholeCharacters(data as Uint8Array));
      if (replay) this.heldReplay = true;
      else this.tellPrinted();
      this.parsed.add(data);
      this.acknowledge(units);
    }
  }

  /** Decodes held-back bytes; a character cut at the piece's end waits for the next piece instead of becoming U+FFFD. */
  private wholeCharacters(data: Uint8Array): string {
    let bytes = data;
    if (this.heldTail.length > 0) {
      bytes = new Uint8Array(this.heldTail.length + data.length);
      bytes.set(this.heldTail);
      bytes.set(data, this.heldTail.length);
    }
    const cut = incompleteTail(Array.from(bytes.subarray(Math.max(0, bytes.length - 3))));
    this.heldTail = bytes.slice(bytes.length - cut);
    return this.deps.decodeUtf8(bytes.subarray(0, bytes.length - cut));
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
    if (this.early !== null) {
      this.endedEarly = true;
      return;
    }
    this.lifecycle = 'exited';
    // Also while the view is away: held-back output follows it when the view returns.
    this.term.write(EXIT_NOTICE);
    this.tellPrinted();
  }

  private tellPrinted(): void {
    if (this.printedTold) return;
    this.printedTold = true;
    this.deps.shellPrinted?.(this.id);
  }

  private onInput(data: string, typed: boolean): void {
    // What the terminal says to restored or replayed text was said to a shell before, or to none; what the
    // user types meanwhile is for the shell, in order.
    if (!typed && (this.restoring || this.replaying > 0)) return;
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
    if (this.lifecycle !== 'running' || this.restoring || this.replaying > 0) return;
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
    // Restored and replayed text holds no bell worth ringing again.
    if (this.restoring || this.replaying > 0) return;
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
