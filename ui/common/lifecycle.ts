// Things that must be undone once: subscriptions, timers, listeners. The shape of xterm.js's disposables,
// so code on both sides of the terminal reads alike. No DOM: the model code uses it too.

export interface Disposable {
  dispose(): void;
}

/** A disposable that runs fn once, however often it is disposed. */
export function toDisposable(fn: () => void): Disposable {
  let done = false;
  return {
    dispose: () => {
      if (done) return;
      done = true;
      fn();
    },
  };
}

/** Runs fn after ms; disposing the result cancels it. The one real timer lives in the composition module. */
export type SetTimer = (ms: number, fn: () => void) => Disposable;

/**
 * Holds disposables and disposes them together, newest first. Once disposed, whatever is added is disposed
 * at once, so a continuation that resumes after its owner has gone leaves nothing behind.
 */
export class DisposableStore implements Disposable {
  private readonly items = new Set<Disposable>();
  private disposed = false;

  get isDisposed(): boolean {
    return this.disposed;
  }

  add<D extends Disposable>(item: D): D {
    if (this.disposed) disposeQuietly(item);
    else this.items.add(item);
    return item;
  }

  /** Disposes one item now and forgets it. */
  delete(item: Disposable): void {
    if (this.items.delete(item)) disposeQuietly(item);
  }

  /** Disposes everything held so far; the store stays usable. */
  clear(): void {
    const items = [...this.items].reverse();
    this.items.clear();
    for (const item of items) disposeQuietly(item);
  }

  dispose(): void {
    if (this.disposed) return;
    this.disposed = true;
    this.clear();
  }
}

/** Holds at most one disposable: setting another disposes the one before (a pending timer, say). */
export class MutableDisposable<D extends Disposable = Disposable> implements Disposable {
  private current: D | undefined;
  private disposed = false;

  get value(): D | undefined {
    return this.current;
  }

  set value(next: D | undefined) {
    if (this.disposed) {
      if (next !== undefined) disposeQuietly(next);
      return;
    }
    if (next === this.current) return;
    const previous = this.current;
    this.current = next;
    if (previous !== undefined) disposeQuietly(previous);
  }

  dispose(): void {
    this.disposed = true;
    const previous = this.current;
    this.current = undefined;
    if (previous !== undefined) disposeQuietly(previous);
  }
}

// One part that throws must not keep the others alive.
function disposeQuietly(item: Disposable): void {
  try {
    item.dispose();
  } catch {
    // Already gone, or its owner is being torn down: nothing left to undo.
  }
}

/** Listeners of one kind of event, called in the order they were added; each added one can be taken away. */
export class Listeners<A extends unknown[]> {
  private readonly handlers = new Set<(...args: A) => void>();

  add(handler: (...args: A) => void): Disposable {
    // Its own function: the same handler added twice is two listeners.
    const own = (...args: A) => handler(...args);
    this.handlers.add(own);
    return toDisposable(() => this.handlers.delete(own));
  }

  fire(...args: A): void {
    for (const handler of [...this.handlers]) handler(...args);
  }
}
