// Joins one terminal to one host shell session. Plain logic: the terminal, the host channel and the
// timers are handed in, so it runs under test without a DOM.
import { errorText, startShell, type PtyChannel, type ShellCatalogue, type Unlisten } from '../../host/model/contract';

const GREY = '\x1b[90m';
const RESET = '\x1b[0m';
export const EXIT_NOTICE = `\r\n${GREY}[process exited]${RESET}\r\n`;
export const CONNECTION_LOST_NOTICE = `\r\n${GREY}[shell connection lost]${RESET}\r\n`;
export const PREVIEW_NOTICE = `${GREY}[no shell \u2014 browser preview]${RESET}\r\n`;
export const spawnFailedNotice = (error: string): string => `${GREY}[shell failed to start: ${error}]${RESET}\r\n`;

/** Size reports wait for a quiet spell, so a window drag sends one resize. */
export const RESIZE_DELAY_MS = 250;

export interface TerminalPort {
  readonly cols: number;
  readonly rows: number;
  write(text: string): void;
}

export interface ShellConnectionDeps {
  pty: PtyChannel;
  /** Whether the interface runs inside the host; decides which notice a failed spawn shows. */
  inHost: boolean;
  shells(): Promise<ShellCatalogue>;
  homeDir(): Promise<string>;
  /** Starts a timer; the returned function cancels it. */
  startTimer(ms: number, fn: () => void): () => void;
  log(message: string, detail: unknown): void;
}

export class ShellConnection {
  private alive = true;
  private ready = false;
  private disposed = false;
  private spawned = false;
  private pendingInput: string[] = [];
  private unlisten: Unlisten[] = [];
  private lastCols = 0;
  private lastRows = 0;
  private cancelResize: (() => void) | null = null;

  constructor(
    readonly id: string,
    readonly gen: number,
    private readonly term: TerminalPort,
    private readonly deps: ShellConnectionDeps,
  ) {}

  /** Subscribes to the session's events, then starts its shell at the terminal's current size. */
  async start(): Promise<void> {
    const { pty } = this.deps;
    await this.subscribe(() =>
      pty.onOutput(this.id, ({ gen, data }) => {
        if (!this.disposed && gen === this.gen) this.term.write(data);
      }),
    );
    await this.subscribe(() =>
      pty.onExit(this.id, ({ gen }) => {
        if (this.disposed || gen !== this.gen) return;
        this.alive = false;
        this.term.write(EXIT_NOTICE);
      }),
    );
    const [catalogue, cwd] = await Promise.all([
      this.deps.shells().catch(() => null),
      this.deps.homeDir().catch(() => ''),
    ]);
    if (this.isDisposed()) return;
    // Without a listed shell the host refuses the empty program with its own words.
    const profile = (catalogue && startShell(catalogue)) ?? { program: '', args: [] };
    this.spawned = true;
    const { cols, rows } = this.term;
    try {
      await pty.spawn({ id: this.id, gen: this.gen, program: profile.program, args: profile.args, cwd, cols, rows });
    } catch (error) {
      this.alive = false;
      if (!this.isDisposed()) this.term.write(this.deps.inHost ? spawnFailedNotice(errorText(error)) : PREVIEW_NOTICE);
      return;
    }
    if (this.isDisposed()) {
      // Closed while the shell was starting: the new shell must not outlive its terminal.
      pty.kill(this.id).catch(() => undefined);
      return;
    }
    // The shell may already have come and gone: its exit event can overtake the spawn reply.
    if (!this.alive) return;
    this.ready = true;
    this.lastCols = cols;
    this.lastRows = rows;
    for (const data of this.pendingInput.splice(0)) {
      pty.write(this.id, data).catch((error: unknown) => this.deps.log('queued write failed', error));
    }
    // The terminal may have changed size while the spawn was under way; the shell started at the old one.
    this.sizeChanged();
  }

  /** Read through a call: TypeScript would otherwise keep a narrowing of the field across awaits. */
  private isDisposed(): boolean {
    return this.disposed;
  }

  private async subscribe(listen: () => Promise<Unlisten>): Promise<void> {
    try {
      const unlisten = await listen();
      if (this.isDisposed()) unlisten();
      else this.unlisten.push(unlisten);
    } catch {
      // Without the subscription the session simply never receives those events.
    }
  }

  /** Text typed, pasted or answered by the terminal. */
  input(data: string): void {
    if (!this.alive) return;
    if (!this.ready) {
      this.pendingInput.push(data);
      return;
    }
    this.deps.pty.write(this.id, data).catch(() => {
      if (!this.alive) return;
      this.alive = false;
      if (!this.disposed) this.term.write(CONNECTION_LOST_NOTICE);
    });
  }

  /** Raw bytes (mouse reports); never queued, as they are stale by the time the shell runs. */
  binaryInput(data: string): void {
    if (!this.alive || !this.ready) return;
    const bytes = Array.from(data, (ch) => (ch.codePointAt(0) ?? 0) & 0xff);
    this.deps.pty.writeBinary(this.id, bytes).catch(() => undefined);
  }

  /** Reports the terminal's size to the host once it has been stable for a moment. */
  sizeChanged(): void {
    if (!this.ready || !this.alive) return;
    const { cols, rows } = this.term;
    if (cols === this.lastCols && rows === this.lastRows) return;
    this.lastCols = cols;
    this.lastRows = rows;
    this.cancelResize?.();
    this.cancelResize = this.deps.startTimer(RESIZE_DELAY_MS, () => {
      this.cancelResize = null;
      if (this.alive) this.deps.pty.resize(this.id, cols, rows).catch(() => undefined);
    });
  }

  /** Ends the session: no more events, timers or input; the host shell is killed. */
  dispose(): void {
    if (this.disposed) return;
    this.disposed = true;
    this.alive = false;
    for (const unlisten of this.unlisten.splice(0)) unlisten();
    this.cancelResize?.();
    this.cancelResize = null;
    if (this.spawned) this.deps.pty.kill(this.id).catch(() => undefined);
  }
}
