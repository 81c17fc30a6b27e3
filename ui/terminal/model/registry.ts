// The terminal sessions of the whole interface, keyed by session id: each joins one terminal to one
// host shell. Plain logic: the terminal, the host channel, the clipboard, timers and window events are
// handed in, so the rules run under test with fakes.
import { errorText, type PtyChannel, type PtyExitPayload, type PtyOutputPayload, type Unlisten } from '../../host/model/contract';
import { keyAction, type KeyEventLike } from './keyHook';
import { TERMINAL_FONT_FAMILY, TERMINAL_SCROLLBACK, type TerminalPalette, type TerminalSetup } from './options';

const GREY = '\x1b[90m';
const RESET = '\x1b[0m';
export const EXIT_NOTICE = `\r\n${GREY}[process exited]${RESET}\r\n`;
export const CONNECTION_LOST_NOTICE = `\r\n${GREY}[shell connection lost]${RESET}\r\n`;
export const PREVIEW_NOTICE = `${GREY}[no shell \u2014 browser preview]${RESET}\r\n`;
export const spawnFailedNotice = (error: string): string => `${GREY}[shell failed to start: ${error}]${RESET}\r\n`;

export const OPEN_LINK_EVENT = 'varnokel:open-link';
export const TITLE_EVENT = 'varnokel:title';

/** Output held back for a terminal that is not shown, in UTF-16 code units. */
export const HELD_OUTPUT_LIMIT = 524_288;
/** Size reports wait for this long after the last change, so a window drag sends one report. */
export const RESIZE_DELAY_MS = 250;

export interface Disposable {
  dispose(): void;
}

/** What the registry needs of a terminal component. */
export interface TerminalPort {
  readonly cols: number;
  readonly rows: number;
  /** The component's find operation. */
  readonly search: unknown;
  /** `parsed` runs once the terminal has processed `data` (output flow control). */
  write(data: string, parsed?: () => void): void;
  /** Whether the terminal's view is in the live window. */
  isAttached(): boolean;
  /** Fits the grid to the view's container. */
  fit(): void;
  hasSelection(): boolean;
  getSelection(): string;
  clearSelection(): void;
  setPalette(palette: TerminalPalette): void;
  /** Sees every key event first; returning false makes the terminal ignore it. */
  setKeyHook(hook: (event: KeyEventLike) => boolean): void;
  onData(handler: (data: string) => void): Disposable;
  onBinary(handler: (data: string) => void): Disposable;
  onTitleChange(handler: (title: string) => void): Disposable;
  dispose(): void;
}

/** Cancels a timer; calling it again does nothing. */
export type Cancel = () => void;

export interface RegistryDeps<T extends TerminalPort> {
  createTerminal(setup: TerminalSetup): T;
  pty: PtyChannel;
  /** Whether the interface runs inside the host; decides which notice a failed spawn shows. */
  inHost(): boolean;
  profileFor(shellKey: string): { program: string; args: readonly string[] };
  globalFontSize(): number;
  writeClipboard(text: string): Promise<void>;
  /** Raises a window-level interface event. */
  emit(event: string, detail: unknown): void;
  setTimer(ms: number, fn: () => void): Cancel;
  /** The developer log. */
  log(message: string, detail: unknown): void;
}

export interface TerminalSession<T extends TerminalPort = TerminalPort> {
  readonly id: string;
  readonly gen: number;
  readonly term: T;
  readonly fit: () => void;
  readonly search: T['search'];
  /** False once the shell exited, failed to start, lost its input, or the session was disposed. */
  alive: boolean;
  /** The spawn request has been sent; a session spawns at most once. */
  spawned: boolean;
  /** The host has confirmed the spawn; until then text input is queued. */
  ptyReady: boolean;
  pendingInput: string[];
  disposed: boolean;
  unlisten: Unlisten[];
  readonly shellKey: string;
  readonly cwd: string;
  fontSize: number;
  lastSentCols: number;
  lastSentRows: number;
  /** Output held back while the view is not in the window. */
  pendingOutput: string;
  resizeTimer: Cancel | null;
}

export interface SessionRegistry<T extends TerminalPort> {
  openSession: (id: string, shellKey: string, cwd: string) => Promise<TerminalSession<T>>;
  findSession: (id: string) => TerminalSession<T> | undefined;
  spawnShell: (session: TerminalSession<T>) => Promise<void>;
  flushPendingOutput: (session: TerminalSession<T>) => void;
  scheduleResize: (session: TerminalSession<T>) => void;
  disposeSession: (id: string) => Promise<void>;
  setTerminalPalette: (palette: TerminalPalette) => void;
  /** Every registered session, in the order they were opened. */
  sessions: () => TerminalSession<T>[];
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

export function createSessionRegistry<T extends TerminalPort>(deps: RegistryDeps<T>): SessionRegistry<T> {
  const registry = new Map<string, TerminalSession<T>>();
  let generation = 0;
  let palette: TerminalPalette = {};
  const { pty } = deps;

  // Tells the host how much output the page has dealt with, so that a flood waits in the shell's terminal
  // instead of piling up here. Held-back output is dealt with as soon as it is held (it is capped).
  function acknowledge(session: TerminalSession<T>, chars: number): void {
    if (!session.disposed) pty.ack(session.id, session.gen, chars).catch(ignore);
  }

  function onOutput(session: TerminalSession<T>, { gen, data }: PtyOutputPayload): void {
    if (session.disposed || gen !== session.gen) return;
    if (session.term.isAttached()) {
      session.term.write(data, () => acknowledge(session, data.length));
    } else {
      session.pendingOutput = holdOutput(session.pendingOutput, data);
      acknowledge(session, data.length);
    }
  }

  function onExit(session: TerminalSession<T>, { gen }: PtyExitPayload): void {
    if (session.disposed || gen !== session.gen) return;
    session.alive = false;
    session.term.write(EXIT_NOTICE);
  }

  function onInput(session: TerminalSession<T>, data: string): void {
    if (!session.alive) return;
    if (!session.ptyReady) {
      session.pendingInput.push(data);
      return;
    }
    pty.write(session.id, data).catch(() => {
      // Several writes in flight can fail together; the user is told once.
      if (!session.alive) return;
      session.alive = false;
      if (!session.disposed) session.term.write(CONNECTION_LOST_NOTICE);
    });
  }

  function onBinary(session: TerminalSession<T>, data: string): void {
    // Never queued: mouse reports are stale by the time the shell runs.
    if (!session.alive || !session.ptyReady) return;
    const bytes: number[] = [];
    for (let i = 0; i < data.length; i++) bytes.push(data.charCodeAt(i) & 0xff);
    pty.writeBinary(session.id, bytes).catch(ignore);
  }

  function onTitle(session: TerminalSession<T>, title: string): void {
    if (session.disposed || !/\S/.test(title)) return;
    deps.emit(TITLE_EVENT, { id: session.id, title });
  }

  function onKey(session: TerminalSession<T>, event: KeyEventLike): boolean {
    const { term } = session;
    switch (keyAction(event, term.hasSelection())) {
      case 'terminal':
        return true;
      case 'paste':
        return false;
      case 'copy': {
        event.preventDefault();
        if (term.hasSelection()) {
          deps.writeClipboard(term.getSelection()).then(
            () => {
              if (!session.disposed) term.clearSelection();
            },
            (error: unknown) => deps.log('copy failed', error),
          );
        }
        return false;
      }
    }
  }

  async function subscribe(session: TerminalSession<T>, listen: () => Promise<Unlisten>): Promise<boolean> {
    try {
      session.unlisten.push(await listen());
      return true;
    } catch {
      return false;
    }
  }

  async function openSession(id: string, shellKey: string, cwd: string): Promise<TerminalSession<T>> {
    const existing = registry.get(id);
    if (existing !== undefined) return existing;

    const fontSize = deps.globalFontSize();
    const term = deps.createTerminal({
      fontFamily: TERMINAL_FONT_FAMILY,
      fontSize,
      cursorBlink: true,
      scrollback: TERMINAL_SCROLLBACK,
      palette: { ...palette },
      onLink: (url) => deps.emit(OPEN_LINK_EVENT, url),
    });
    const session: TerminalSession<T> = {
      id,
      gen: ++generation,
      term,
      fit: () => term.fit(),
      search: term.search,
      alive: true,
      spawned: false,
      ptyReady: false,
      pendingInput: [],
      disposed: false,
      unlisten: [],
      shellKey,
      cwd,
      fontSize,
      lastSentCols: 0,
      lastSentRows: 0,
      pendingOutput: '',
      resizeTimer: null,
    };
    term.setKeyHook((event) => onKey(session, event));
    // Registered before the subscriptions complete, so a second open meanwhile shares this session.
    registry.set(id, session);

    const subscribed = await subscribe(session, () => pty.onOutput(id, (payload) => onOutput(session, payload)));
    if (subscribed) await subscribe(session, () => pty.onExit(id, (payload) => onExit(session, payload)));

    // Read through the record: the session may have been disposed while the subscriptions were made.
    if (isDisposed(session)) {
      for (const unlisten of session.unlisten.splice(0)) unlisten();
      return session;
    }
    term.onData((data) => onInput(session, data));
    term.onBinary((data) => onBinary(session, data));
    term.onTitleChange((title) => onTitle(session, title));
    return session;
  }

  async function spawnShell(session: TerminalSession<T>): Promise<void> {
    if (session.spawned || !session.alive) return;
    session.spawned = true;
    const { id, gen, term } = session;
    const profile = deps.profileFor(session.shellKey);
    const { cols, rows } = term;
    try {
      await pty.spawn({ id, gen, program: profile.program, args: [...profile.args], cwd: session.cwd, cols, rows });
    } catch (error) {
      session.alive = false;
      if (!session.disposed) term.write(deps.inHost() ? spawnFailedNotice(errorText(error)) : PREVIEW_NOTICE);
      return;
    }
    if (isDisposed(session)) {
      // Closed while the shell was starting: the new shell must not outlive its terminal.
      pty.kill(id).catch(ignore);
      return;
    }
    session.lastSentCols = term.cols;
    session.lastSentRows = term.rows;
    session.ptyReady = true;
    const queued = session.pendingInput.splice(0);
    // The shell's exit can overtake the spawn reply; its input would go to a session that is gone.
    if (!isAlive(session)) return;
    for (const data of queued) {
      pty.write(id, data).catch((error: unknown) => deps.log('queued write failed', error));
    }
    // A size reported during the spawn reached a host that did not know the session yet.
    if (term.cols !== cols || term.rows !== rows) {
      session.resizeTimer?.();
      session.resizeTimer = null;
      pty.resize(id, term.cols, term.rows).catch(ignore);
    }
  }

  function flushPendingOutput(session: TerminalSession<T>): void {
    if (session.pendingOutput === '' || session.disposed) return;
    const held = session.pendingOutput;
    session.pendingOutput = '';
    session.term.write(held);
  }

  function scheduleResize(session: TerminalSession<T>): void {
    if (!session.spawned || !session.alive) return;
    const { cols, rows } = session.term;
    if (cols === session.lastSentCols && rows === session.lastSentRows) return;
    session.lastSentCols = cols;
    session.lastSentRows = rows;
    session.resizeTimer?.();
    session.resizeTimer = deps.setTimer(RESIZE_DELAY_MS, () => {
      session.resizeTimer = null;
      if (session.alive) pty.resize(session.id, cols, rows).catch(ignore);
    });
  }

  async function disposeSession(id: string): Promise<void> {
    const session = registry.get(id);
    if (session === undefined) return;
    registry.delete(id);
    session.alive = false;
    session.disposed = true;
    for (const unlisten of session.unlisten.splice(0)) unlisten();
    session.resizeTimer?.();
    session.resizeTimer = null;
    // Sent whatever the shell's state: never spawned, running or ended.
    await pty.kill(id).catch(ignore);
    session.term.dispose();
  }

  function setTerminalPalette(next: TerminalPalette): void {
    palette = { ...next };
    for (const session of registry.values()) session.term.setPalette({ ...palette });
  }

  return {
    openSession,
    findSession: (id) => registry.get(id),
    spawnShell,
    flushPendingOutput,
    scheduleResize,
    disposeSession,
    setTerminalPalette,
    sessions: () => [...registry.values()],
  };
}

// Read through calls: TypeScript would otherwise keep a narrowing of these flags across awaits.
function isDisposed(session: { disposed: boolean }): boolean {
  return session.disposed;
}
function isAlive(session: { alive: boolean }): boolean {
  return session.alive;
}
