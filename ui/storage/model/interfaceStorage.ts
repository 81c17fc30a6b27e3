// Interface storage: string keys and values kept across runs, read and written synchronously. Inside the
// host the values live in a file that the host writes to disk at once (the web view's own storage reaches
// the disk only about half a second after a change); here they are a map in memory whose every change is
// sent to the host. Without the host (a preview) the web view's storage serves directly.

/** The synchronous storage interface that every part of the interface uses. */
export interface KeyValueStorage {
  getItem(key: string): string | null;
  /** Throws when the storage refuses the value (it is full); nothing is changed then. */
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
  /** Every key, in no particular order. */
  keys(): string[];
  /** Sends what the current task changed now rather than at its end (before the window closes). */
  flush(): void;
}

/** One change as sent to the host: a key and its new value, or null to remove it. */
export type StorageChange = [key: string, value: string | null];

/** The same room as the web view's own storage gives: 5 Mi UTF-16 code units of keys and values. */
export const STORAGE_CAPACITY = 5 * 1024 * 1024;

export class StorageFullError extends Error {
  override readonly name = 'QuotaExceededError';
}

/** Lone surrogates cannot cross the host's JSON; they become U+FFFD there (the page keeps them as they are). */
export function wellFormed(text: string): string {
  return text.replace(/[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g, '\uFFFD');
}

export interface MirroredStorageDeps {
  /** Sends one batch of changes; resolves once they are on disk, rejects when the host could not write them. */
  send(changes: StorageChange[]): Promise<void>;
  /** A write that the host could not make ("varnokel:storage-error"). */
  writeFailed: () => void;
  /** Runs fn once the current task's own work is done (a microtask), so one task's changes travel together. */
  defer: (fn: () => void) => void;
  capacity?: number;
}

/** The interface storage kept in memory and mirrored to the host's file. */
export class MirroredStorage implements KeyValueStorage {
  private readonly entries: Map<string, string>;
  private size = 0;
  private pending: StorageChange[] = [];
  private lastSend: Promise<void> = Promise.resolve();

  constructor(
    entries: Map<string, string>,
    private readonly deps: MirroredStorageDeps,
  ) {
    this.entries = new Map(entries);
    for (const [key, value] of this.entries) this.size += key.length + value.length;
  }

  getItem(key: string): string | null {
    return this.entries.get(key) ?? null;
  }

  setItem(key: string, value: string): void {
    const old = this.entries.get(key);
    const size = this.size - (old === undefined ? 0 : key.length + old.length) + key.length + value.length;
    if (size > (this.deps.capacity ?? STORAGE_CAPACITY)) {
      throw new StorageFullError(`interface storage is full: ${key} was not stored`);
    }
    this.entries.set(key, value);
    this.size = size;
    this.queue([wellFormed(key), wellFormed(value)]);
  }

  removeItem(key: string): void {
    const old = this.entries.get(key);
    if (old === undefined) return;
    this.entries.delete(key);
    this.size -= key.length + old.length;
    this.queue([wellFormed(key), null]);
  }

  keys(): string[] {
    return [...this.entries.keys()];
  }

  /** Sends every entry: the first start with a host file takes over what the web view kept. */
  importAll(): void {
    const all: StorageChange[] = [...this.entries].map(([key, value]) => [wellFormed(key), wellFormed(value)]);
    this.send(all);
  }

  /** Settles when everything changed so far has been answered by the host. */
  settled(): Promise<void> {
    this.flush();
    return this.lastSend;
  }

  flush(): void {
    if (this.pending.length === 0) return;
    this.send(this.pending.splice(0));
  }

  private queue(change: StorageChange): void {
    if (this.pending.length === 0) this.deps.defer(() => this.flush());
    this.pending.push(change);
  }

  private send(changes: StorageChange[]): void {
    this.lastSend = this.deps.send(changes).catch(() => this.deps.writeFailed());
  }
}

/** A storage that holds nothing across runs, for a page where even the web view's storage is refused. */
export class MemoryStorage implements KeyValueStorage {
  readonly entries: Map<string, string>;
  constructor(initial: Record<string, string> = {}) {
    this.entries = new Map(Object.entries(initial));
  }
  getItem(key: string): string | null {
    return this.entries.get(key) ?? null;
  }
  setItem(key: string, value: string): void {
    this.entries.set(key, value);
  }
  removeItem(key: string): void {
    this.entries.delete(key);
  }
  keys(): string[] {
    return [...this.entries.keys()];
  }
  flush(): void {
    // Nothing leaves memory.
  }
}

export interface StorageSnapshot {
  fresh: boolean;
  entries: Map<string, string>;
}

export interface OpenStorageDeps {
  /** The host's storage file; null outside the host. */
  host: { load(): Promise<StorageSnapshot>; write(changes: StorageChange[]): Promise<void> } | null;
  /** The web view's own storage (null when the page may not use it). */
  local: KeyValueStorage | null;
  writeFailed: () => void;
  defer: (fn: () => void) => void;
}

/**
 * The storage the interface uses for this run. The first time the host has no file, everything the web
 * view's storage holds (data of earlier releases) is taken over unchanged; the web view's copy is left as
 * it is.
 */
export async function openInterfaceStorage(deps: OpenStorageDeps): Promise<KeyValueStorage> {
  const fallback = deps.local ?? new MemoryStorage();
  if (deps.host === null) return fallback;
  const { host } = deps;
  let snapshot: StorageSnapshot;
  try {
    snapshot = await host.load();
  } catch {
    // A host that cannot load its file: the web view's storage still keeps the data across runs.
    return fallback;
  }
  let entries = snapshot.entries;
  if (snapshot.fresh && deps.local !== null) {
    const local = deps.local;
    entries = new Map(local.keys().flatMap((key) => {
      const value = local.getItem(key);
      return value === null ? [] : [[key, value] as const];
    }));
  }
  const storage = new MirroredStorage(entries, {
    send: (changes) => host.write(changes),
    writeFailed: deps.writeFailed,
    defer: deps.defer,
  });
  // Also when there is nothing to take over: the file then exists and the next start imports nothing.
  if (snapshot.fresh) storage.importAll();
  return storage;
}
