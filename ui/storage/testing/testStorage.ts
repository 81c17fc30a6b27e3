// A storage for tests: a map, writes that can be made to fail (a full device), and a record of writes.
import type { KeyValueStorage } from './interfaceStorage';

export class TestStorage implements KeyValueStorage {
  readonly entries: Map<string, string>;
  readonly writes: string[] = [];
  /** Keys whose writes throw, as a full storage does; a function decides per key. */
  refuse: (key: string) => boolean = () => false;

  constructor(initial: Record<string, string> = {}) {
    this.entries = new Map(Object.entries(initial));
  }

  getItem(key: string): string | null {
    return this.entries.get(key) ?? null;
  }

  setItem(key: string, value: string): void {
    if (this.refuse(key)) throw new Error('QuotaExceededError');
    this.writes.push(key);
    this.entries.set(key, value);
  }

  removeItem(key: string): void {
    this.entries.delete(key);
  }

  keys(): string[] {
    return [...this.entries.keys()];
  }

  flush(): void {
    // Writes are immediate.
  }

  keysStartingWith(prefix: string): string[] {
    return this.keys()
      .filter((key) => key.startsWith(prefix))
      .sort();
  }
}
