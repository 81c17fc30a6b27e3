// Which entry the card shows: index modulo the list's length, advanced on a timer only while there is more
// than one entry. The list is set once per run.
import type { Disposable, SetTimer } from '../../common/lifecycle';
import type { SponsoredEntry } from './feed';

export const ROTATION_PERIOD_MS = 30_000;

export interface RotationState {
  /** Null until the entries are loaded. */
  readonly entry: SponsoredEntry | null;
}

export class CardRotation implements Disposable {
  private entries: readonly SponsoredEntry[] = [];
  private index = 0;
  private state: RotationState = { entry: null };
  private timer: Disposable | null = null;
  private disposed = false;
  private readonly listeners = new Set<() => void>();

  constructor(
    private readonly setTimer: SetTimer,
    private readonly periodMs: number = ROTATION_PERIOD_MS,
  ) {}

  readonly getState = (): RotationState => this.state;

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  /** The loaded list; only the first call counts. */
  show(entries: readonly SponsoredEntry[]): void {
    if (this.disposed || this.entries.length > 0 || entries.length === 0) return;
    this.entries = entries;
    this.index = 0;
    this.publish();
    if (entries.length > 1) this.schedule();
  }

  dispose(): void {
    this.disposed = true;
    this.timer?.dispose();
    this.timer = null;
  }

  private schedule(): void {
    this.timer = this.setTimer(this.periodMs, () => {
      this.index = (this.index + 1) % this.entries.length;
      this.publish();
      if (!this.disposed) this.schedule();
    });
  }

  private publish(): void {
    this.state = { entry: this.entries[this.index % this.entries.length] ?? null };
    for (const listener of [...this.listeners]) listener();
  }
}
