// The terminal sessions of the whole interface, keyed by session id (the tab's id). A session outlives the
// panes that show it; only disposeSession ends it. Beside the map: the generation counter and the palette
// every terminal is created with.
import { fitAndReport, type MeasuredTerminal } from './fit';
import { clampFontSize } from './fontSize';
import { DEFAULT_TERMINAL_LOOK, type TerminalLook, type TerminalPalette, type TerminalSetup } from './options';
import { TerminalSession, type SessionDeps, type TerminalPort } from './session';

export interface RegistryDeps<T extends TerminalPort> extends SessionDeps {
  createTerminal(setup: TerminalSetup): T;
  globalFontSize(): number;
  /**
   * Where this page's generations start (0 when absent). A reloaded page reuses its tabs' ids, so its
   * generations must not repeat the last page's: the host tells sessions apart by id and generation.
   */
  firstGeneration?: number;
}

export class SessionRegistry<T extends TerminalPort & MeasuredTerminal> {
  private readonly sessions = new Map<string, TerminalSession<T>>();
  private generation: number;
  private palette: TerminalPalette = {};
  private look: TerminalLook = DEFAULT_TERMINAL_LOOK;

  constructor(private readonly deps: RegistryDeps<T>) {
    this.generation = deps.firstGeneration ?? 0;
  }

  /**
   * The session of this id; a new one, with the next generation, when none is registered. It is registered
   * before its subscriptions are made, so a second open meanwhile shares it; the given shell and directory
   * then count for nothing.
   */
  async openSession(id: string, shellKey: string, cwd: string): Promise<TerminalSession<T>> {
    const existing = this.sessions.get(id);
    if (existing !== undefined) return existing;
    const { deps } = this;
    const fontSize = deps.globalFontSize();
    const term = deps.createTerminal({
      ...this.look,
      fontSize,
      palette: { ...this.palette },
      onLink: (url) => deps.emit('openLink', url),
      onClipboardWrite: (text, bytes) => {
        deps.writeClipboard(text).then(
          () => deps.emit('programCopied', bytes),
          (error: unknown) => deps.log("terminal: a program's clipboard write failed", error),
        );
      },
    });
    const session = new TerminalSession({ id, gen: ++this.generation, term, shellKey, cwd, fontSize }, deps);
    this.sessions.set(id, session);
    await session.connect();
    return session;
  }

  findSession(id: string): TerminalSession<T> | undefined {
    return this.sessions.get(id);
  }

  /** Every registered session, in the order they were opened. */
  all(): TerminalSession<T>[] {
    return [...this.sessions.values()];
  }

  /** Ends a session and its shell; a second call for the id does nothing. */
  async disposeSession(id: string): Promise<void> {
    const session = this.sessions.get(id);
    if (session === undefined) return;
    this.sessions.delete(id);
    await session.dispose();
  }

  /** The palette of every terminal, now and later. */
  setTerminalPalette(palette: TerminalPalette): void {
    this.palette = { ...palette };
    for (const session of this.sessions.values()) session.setPalette(this.palette);
  }

  /**
   * The preferences' look of every terminal, now and later. Each takes it at once; the shown ones are fitted
   * to their new cell size and report their grid, a hidden one is fitted when it is shown again.
   */
  setTerminalLook(look: TerminalLook): void {
    this.look = { ...look };
    for (const session of this.sessions.values()) {
      session.term.setLook(this.look);
      fitAndReport(session);
    }
  }

  /**
   * Every terminal, shown or not, takes the size at once; the shown ones are fitted and report their grid.
   * A hidden one is fitted by its pane when it is shown again: fitting it now would squeeze it to nothing.
   */
  setGlobalFontSize(size: number): void {
    for (const session of this.sessions.values()) {
      session.setFontSize(size);
      fitAndReport(session);
    }
  }

  /** One terminal's own size, held within the limits; the terminal is fitted to it and reports its grid. */
  setSessionFontSize(session: TerminalSession<T>, size: number): void {
    session.setFontSize(clampFontSize(size));
    fitAndReport(session);
  }
}
