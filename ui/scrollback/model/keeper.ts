// Keeps each terminal's text across restarts: saves the buffers that changed (on the host's close request and
// at unload, when a project is switched, and every 30 s), gives a new terminal the text its tab had, removes
// a closed tab's text, and at start the texts of tabs no layout holds. The host writes one file per tab, one
// at a time, off the output path. Plain logic: the host, the terminals and the timer are handed in.
import { MutableDisposable, type SetTimer } from '../../common/lifecycle';
import { restoredScreen } from './restore';

/** A periodic save runs this long after the previous one finished. */
export const SAVE_INTERVAL_MS = 30_000;
/**
 * What the close may spend serializing: the host closes the page 3 s after its close request, whatever the
 * page is doing. Terminals left over keep what their last save (at most 30 s old) holds.
 */
export const CLOSE_SAVE_BUDGET_MS = 2000;

export interface SavedText {
  /** Milliseconds since the epoch. */
  savedAt: number;
  text: string;
}

/** The host's scrollback operations. */
export interface ScrollbackHost {
  /** Resolves once the text is on disk. */
  save(id: string, text: string): Promise<unknown>;
  /** Null when there is nothing to restore (no file, or one cut short or unreadable). */
  load(id: string): Promise<SavedText | null>;
  remove(id: string): Promise<unknown>;
  /** Removes the texts of every other tab. */
  keepOnly(ids: string[]): Promise<unknown>;
}

export interface KeptTerminal {
  readonly id: string;
  /** Output held back while the terminal is not shown: not in its buffer yet, but part of what it shows. */
  readonly pendingOutput?: string;
  /** Shows restored text and nothing was typed since: its saved text still stands for it. */
  readonly untouchedSinceRestore?: boolean;
  readonly term: {
    /** Grows whenever the buffer may have changed. */
    readonly changeCount: number;
    serializeBuffer(): string;
    /** Shown in the window: saved first at the close. */
    isAttached?(): boolean;
  };
}

export interface KeeperDeps {
  host: ScrollbackHost;
  /** Every terminal that has a tab, shown or not. */
  terminals(): readonly KeptTerminal[];
  setTimer: SetTimer;
  now(): number;
  log(message: string, detail: unknown): void;
}

export class ScrollbackKeeper {
  /** The state of each terminal (change count, held-back output) when it was last handed to the host. */
  private readonly saved = new Map<string, string>();
  /**
   * The tabs the host may hold a text for: those of some layout at start, the rest being removed then. Null
   * until then. A tab made later has no text until its own terminal saves one.
   */
  private mayHaveText: Set<string> | null = null;
  /** Texts asked for before their terminals exist (the tabs shown at start), each handed out once. */
  private readonly prefetched = new Map<string, Promise<SavedText | null>>();
  private readonly timer = new MutableDisposable();
  private round: Promise<void> | null = null;
  private disposed = false;

  constructor(private readonly deps: KeeperDeps) {}

  /** Saves the changed terminals every 30 s from now on. */
  start(): void {
    if (this.disposed) return;
    this.timer.value = this.deps.setTimer(SAVE_INTERVAL_MS, () => {
      void this.saveChangedInTurn().finally(() => {
        this.start();
      });
    });
  }

  /**
   * Hands every changed terminal's text to the host at once: the page is closing, and the host takes what
   * arrives before it closes the view.
   */
  saveChangedNow(): void {
    const start = this.deps.now();
    const terminals = [...this.deps.terminals()];
    const shown = terminals.filter((t) => t.term.isAttached?.() === true);
    for (const terminal of [...shown, ...terminals.filter((t) => !shown.includes(t))]) {
      if (this.deps.now() - start >= CLOSE_SAVE_BUDGET_MS) {
        this.deps.log('scrollback: the close left terminals with their last save', terminal.id);
        return;
      }
      // Each save is sent before saveIfChanged first waits, so all of them leave within this call.
      void this.saveIfChanged(terminal);
    }
  }

  /** Saves the changed terminals one after the other, each once the host has written the one before. */
  saveChangedInTurn(): Promise<void> {
    this.round ??= (async () => {
      try {
        for (const { id } of this.deps.terminals()) {
          // Looked up again: a tab closed meanwhile has nothing left to save.
          const terminal = this.deps.terminals().find((t) => t.id === id);
          if (terminal !== undefined) await this.saveIfChanged(terminal);
        }
      } finally {
        this.round = null;
      }
    })();
    return this.round;
  }

  /** The tab is closed: its text goes at once, and nothing saves it again. */
  forget(id: string): void {
    this.saved.delete(id);
    this.prefetched.delete(id);
    this.mayHaveText?.delete(id);
    this.deps.host.remove(id).catch((error: unknown) => this.deps.log('scrollback removal failed', error));
  }

  /**
   * Removes, at start, the texts of tabs that no project's layout holds: when handed to `when` (at once
   * unless given). A removal put off still keeps what was saved meanwhile, a new tab's text included.
   */
  keepOnly(ids: readonly string[], when: (prune: () => void) => void = (prune) => prune()): void {
    this.mayHaveText = new Set(ids);
    when(() => {
      if (this.disposed || this.mayHaveText === null) return;
      const keep = new Set([...this.mayHaveText, ...this.saved.keys()]);
      this.deps.host.keepOnly([...keep]).catch((error: unknown) => this.deps.log('scrollback pruning failed', error));
    });
  }

  /**
   * Asks the host now for the texts of the tabs about to be shown: their terminals then find them read
   * instead of waiting for the answer behind the page's first drawing. Only a terminal of the tab saves to
   * its file, so what is read now is still what it will show.
   */
  prefetch(ids: readonly string[]): void {
    for (const id of ids) {
      if (this.prefetched.has(id)) continue;
      const loading = this.load(id);
      // Reported when a terminal takes it.
      loading.catch(() => undefined);
      this.prefetched.set(id, loading);
    }
  }

  /**
   * What a new terminal of this tab shows before its shell, or null when nothing was saved; null at once for
   * a tab made after the start, so its shell starts without a round trip to the host.
   */
  restoredScreen(id: string): Promise<string | null> | null {
    const prefetched = this.prefetched.get(id);
    this.prefetched.delete(id);
    if (prefetched === undefined && this.mayHaveText !== null && !this.mayHaveText.has(id)) return null;
    return this.restore(prefetched ?? this.load(id));
  }

  private async restore(loading: Promise<SavedText | null>): Promise<string | null> {
    let saved: SavedText | null;
    try {
      saved = await loading;
    } catch (error) {
      this.deps.log('scrollback load failed', error);
      return null;
    }
    return saved === null || saved.text === '' ? null : restoredScreen(saved.text, saved.savedAt, this.deps.now());
  }

  // A host that throws at once counts as a failed load.
  private async load(id: string): Promise<SavedText | null> {
    return this.deps.host.load(id);
  }

  dispose(): void {
    this.disposed = true;
    this.timer.dispose();
  }

  private async saveIfChanged({ id, term, pendingOutput = '', untouchedSinceRestore }: KeptTerminal): Promise<void> {
    // Its file already holds the text with one marker; the new prompt under it adds nothing worth a save.
    if (untouchedSinceRestore === true) return;
    const count = `${String(term.changeCount)}/${String(pendingOutput.length)}/${pendingOutput.slice(-16)}`;
    if (this.saved.get(id) === count) return;
    let text: string;
    try {
      // Held-back output is terminal data that continues the buffer: written after it, it shows what the
      // terminal will show once it is written there.
      text = term.serializeBuffer() + pendingOutput;
    } catch (error) {
      this.deps.log('scrollback serialization failed', error);
      return;
    }
    this.saved.set(id, count);
    try {
      await this.deps.host.save(id, text);
    } catch (error) {
      this.deps.log('scrollback save failed', error);
      // Tried again next time, unless a newer save has taken its place.
      if (this.saved.get(id) === count) this.saved.delete(id);
    }
  }
}
