// Which terminals need the user: a terminal not shown that rang the bell, finished a command with a
// failure, or finished one that ran long, and the strongest of them per project. Showing a terminal clears
// its mark.

export type Attention = 'none' | 'done' | 'bell' | 'failed';

/** A command that ran at least this long is worth telling about when it ends. */
export const LONG_COMMAND_MS = 10_000;

const STRENGTH: Record<Attention, number> = { none: 0, done: 1, bell: 2, failed: 3 };

export function stronger(a: Attention, b: Attention): Attention {
  return STRENGTH[b] > STRENGTH[a] ? b : a;
}

/** The strongest of the marks; 'none' for none. */
export function strongest(marks: Iterable<Attention>): Attention {
  let result: Attention = 'none';
  for (const mark of marks) result = stronger(result, mark);
  return result;
}

/** What a finished command asks for: a failure, a long run, or nothing. */
export function commandAttention(exitCode: number | null, durationMs: number): Attention {
  if (exitCode !== null && exitCode !== 0) return 'failed';
  return durationMs >= LONG_COMMAND_MS ? 'done' : 'none';
}

/** The marks of every terminal, by session id, with a change notification for the views. */
export class AttentionBoard {
  private readonly marks = new Map<string, Attention>();
  private readonly listeners = new Set<() => void>();
  private version = 0;

  /** Raises the terminal's mark to at least this one. */
  raise(id: string, attention: Attention): void {
    const now = this.marks.get(id) ?? 'none';
    const next = stronger(now, attention);
    if (next === now) return;
    this.marks.set(id, next);
    this.changed();
  }

  clear(id: string): void {
    if (this.marks.delete(id)) this.changed();
  }

  of(id: string): Attention {
    return this.marks.get(id) ?? 'none';
  }

  /** The strongest mark among these terminals. */
  strongestOf(ids: Iterable<string>): Attention {
    const found: Attention[] = [];
    for (const id of ids) found.push(this.of(id));
    return strongest(found);
  }

  /** Grows with every change: a view's snapshot. */
  get revision(): number {
    return this.version;
  }

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  readonly getRevision = (): number => this.version;

  private changed(): void {
    this.version++;
    for (const listener of [...this.listeners]) listener();
  }
}
