// The interface's memory storage, for tests: writes that can be made to fail (a full device), and a record
// of writes.
import { MemoryStorage } from '../model/interfaceStorage';

export class TestStorage extends MemoryStorage {
  readonly writes: string[] = [];
  /** Keys whose writes throw, as a full storage does; a function decides per key. */
  refuse: (key: string) => boolean = () => false;

  override setItem(key: string, value: string): void {
    if (this.refuse(key)) throw new Error('QuotaExceededError');
    this.writes.push(key);
    super.setItem(key, value);
  }

  keysStartingWith(prefix: string): string[] {
    return this.keys()
      .filter((key) => key.startsWith(prefix))
      .sort();
  }
}
