// Keeps each terminal's text across restarts: saves checkpoints of the buffers that changed (on the host's
// close request and at unload, when a project is switched, every 30 s, and soon after a flood), gives a new
// terminal the text its tab had, removes a closed tab's text, and at start the texts of tabs no layout holds.
// The host writes one file per tab, one at a time, off the output path, and journals what each shell prints
// after its checkpoint. Plain logic: the host, the terminals and the timer are handed in.
import { DisposableStore, MutableDisposable, type SetTimer } from '../../common/lifecycle';
import type { RestoredScreen, StreamPlace } from '../../terminal/model/session';
import { readCheckpoint, writeCheckpoint } from './checkpoint';
import { LOST_HERE, restoredEnd } from './restore';

/** A periodic save runs this long after the previous one finished. */
export const SAVE_INTERVAL_MS = 30_000;
/**
 * What the close may spend serializing: the host closes the page 3 s after its close request, whatever the
 * page is doing. Terminals left over keep what their last save (at most 30 s old) holds.
 */
export const CLOSE_SAVE_BUDGET_MS = 2000;
/**
 * A terminal that has parsed this much output since its checkpoint gets a new one once its output pauses
 * for a check: the host's journal of what follows a checkpoint is bounded (16 MiB a shell), and what
 * overflows it is lost to a restore until the next checkpoint. A checkpoint of a full terminal stops the
 * page for 0.05 to 0.2 s, as long as a 20 MB `cat` takes on a fast machine: a flood does not pay for one
 * while it runs, only every few seconds while it goes on.
 */
export const CHECKPOINT_AFTER_BYTES = 4 * 1024 * 1024;
/** How often the terminals' output is looked at. */
export const FLOOD_CHECK_MS = 250;
/** A flood past the threshold that never pauses is checkpointed after this many checks (5 s). */
export const CHECKS_DURING_FLOOD = 20;

export interface SavedText {
  /** Milliseconds since the epoch: the newest byte kept, checkpoint or journal. */
  savedAt: number;
  text: string;
  /** What the shell printed after the checkpoint, as far as the host kept it. */
  journal?: string;
  /** Output between the checkpoint and the journal is missing. */
  lost?: boolean;
}

/** The host's scrollback operations. */
export interface ScrollbackHost {
  /**
   * Resolves once the text is on disk. With `gen` and `offset` it is the checkpoint of that session up to that
   * byte of its output, and the host journals what follows it.
   */
  save(id: string, text: string, gen?: number, offset?: number): Promise<unknown>;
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
  /** Where a checkpoint made now stands in its session's output; null while none can be made. */
  checkpointPlace?(): StreamPlace | null;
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
  private readonly floodTimer = new MutableDisposable();
  private round: Promise<void> | null = null;
  private disposed = false;
  /** The stream byte each terminal's last checkpoint reaches; a session without one starts at 0. */
  private readonly checkpointed = new Map<string, number>();
  /** Each terminal's stream byte at the last flood check: unmoved since, its output has paused. */
  private readonly seenAt = new Map<string, number>();
  /** The checks each terminal has been past the threshold without a pause. */
  private readonly floodChecks = new Map<string, number>();
  private floodRound: Promise<void> | null = null;

  constructor(private readonly deps: KeeperDeps) {}

  /** Saves the changed terminals every 30 s from now on, and a flooded one soon after its flood. */
  start(): void {
    if (this.disposed) return;
    this.timer.value = this.deps.setTimer(SAVE_INTERVAL_MS, () => {
      void this.saveChangedInTurn().finally(() => {
        this.start();
      });
    });
    this.floodTimer.value ??= this.watchFloods();
  }

  private watchFloods() {
    const watching = new DisposableStore();
    const next = (): void => {
      if (this.disposed) return;
      watching.add(
        this.deps.setTimer(FLOOD_CHECK_MS, () => {
          this.floodRound ??= this.checkpointFloods().finally(() => {
            this.floodRound = null;
          });
          void this.floodRound.finally(next);
        }),
      );
    };
    next();
    return watching;
  }

  /** Checkpoints, one after the other, the terminals whose output since their checkpoint says so. */
  async checkpointFloods(): Promise<void> {
    const due: string[] = [];
    for (const terminal of this.deps.terminals()) {
      const place = terminal.checkpointPlace?.() ?? null;
      if (place === null) continue;
      const before = this.seenAt.get(terminal.id);
      this.seenAt.set(terminal.id, place.offset);
      const since = place.offset - (this.checkpointed.get(terminal.id) ?? 0);
      if (since < CHECKPOINT_AFTER_BYTES) {
        this.floodChecks.delete(terminal.id);
        continue;
      }
      const checks = (this.floodChecks.get(terminal.id) ?? 0) + 1;
      this.floodChecks.set(terminal.id, checks);
      if (before === place.offset || checks >= CHECKS_DURING_FLOOD) {
        this.floodChecks.delete(terminal.id);
        due.push(terminal.id);
      }
    }
    for (const id of due) {
      const terminal = this.deps.terminals().find((t) => t.id === id);
      if (terminal !== undefined) await this.saveIfChanged(terminal, true);
    }
  }

  /**
   * A new shell's terminal shows `text` before the shell (empty for none): its first checkpoint, at the stream's
   * start. The host journals the shell's output from there on, also of a tab made after the start.
   */
  firstCheckpoint(id: string, gen: number, text: string, cols: number, rows: number): void {
    this.checkpointed.set(id, 0);
    this.mayHaveText?.add(id);
    this.deps.host
      .save(id, writeCheckpoint({ offset: 0, cols, rows }, text), gen, 0)
      .catch((error: unknown) => this.deps.log('scrollback save failed', error));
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
    this.checkpointed.delete(id);
    this.seenAt.delete(id);
    this.floodChecks.delete(id);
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

  /** Whether the tab may have saved text: false for a tab made after the start. */
  mayRestore(id: string): boolean {
    return this.prefetched.has(id) || this.mayHaveText === null || this.mayHaveText.has(id);
  }

  /**
   * What a new terminal of this tab shows before its shell, or null when nothing was saved; null at once for
   * a tab made after the start, so its shell starts without a round trip to the host.
   */
  restoredScreen(id: string): Promise<RestoredScreen | null> | null {
    const prefetched = this.prefetched.get(id);
    if (!this.mayRestore(id)) return null;
    this.prefetched.delete(id);
    return this.restore(id, prefetched ?? this.load(id));
  }

  private async restore(id: string, loading: Promise<SavedText | null>): Promise<RestoredScreen | null> {
    let saved: SavedText | null;
    try {
      saved = await loading;
    } catch (error) {
      this.deps.log('scrollback load failed', error);
      return null;
    }
    if (saved === null) return null;
    const { text, place } = readCheckpoint(saved.text);
    const journal = saved.journal ?? '';
    if (text === '' && journal === '') return null;
    // A shell taken back goes on from its checkpoint; a new one starts its own count with its first.
    if (place !== null) this.checkpointed.set(id, place.offset);
    return {
      checkpoint: text,
      offset: place?.offset ?? null,
      size: place === null || place.cols === 0 || place.rows === 0 ? null : { cols: place.cols, rows: place.rows },
      afterCheckpoint: journal + restoredEnd(saved.savedAt, this.deps.now(), saved.lost === true),
      lostHere: LOST_HERE,
    };
  }

  // A host that throws at once counts as a failed load.
  private async load(id: string): Promise<SavedText | null> {
    return this.deps.host.load(id);
  }

  dispose(): void {
    this.disposed = true;
    this.timer.dispose();
    this.floodTimer.dispose();
  }

  /** `flood`: saved for the output since its checkpoint, even where nothing was typed since a restore. */
  private async saveIfChanged(terminal: KeptTerminal, flood = false): Promise<void> {
    const { id, term, pendingOutput = '', untouchedSinceRestore } = terminal;
    // Its file already holds the text with one marker; the new prompt under it adds nothing worth a save.
    if (untouchedSinceRestore === true && !flood) return;
    const place = terminal.checkpointPlace === undefined ? undefined : terminal.checkpointPlace();
    // Being given its saved text, or taken back: a checkpoint now would miss what comes next.
    if (place === null) return;
    const count = `${String(term.changeCount)}/${String(place?.offset ?? '')}/${String(pendingOutput.length)}/${pendingOutput.slice(-16)}`;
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
    if (place !== undefined) this.checkpointed.set(id, place.offset);
    try {
      if (place === undefined) await this.deps.host.save(id, text);
      else await this.deps.host.save(id, writeCheckpoint(place, text), place.gen, place.offset);
    } catch (error) {
      this.deps.log('scrollback save failed', error);
      // Tried again next time, unless a newer save has taken its place.
      if (this.saved.get(id) === count) this.saved.delete(id);
    }
  }
}
