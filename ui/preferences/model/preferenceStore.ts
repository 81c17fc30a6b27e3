// The preferences in force: loaded once from storage, changed one field at a time, each change checked,
// stored at once and handed to whoever applies it (the terminals, the window). A stored value that is not a
// record is backed up before anything may overwrite it; until the backup is in the storage the stored text
// stays as it was and changes live in memory only.
import { CORRUPT_PREFERENCES_BACKUP_PREFIX, PREFERENCES_KEY } from '../../storage/model/keys';
import type { KeyValueStorage } from '../../storage/model/interfaceStorage';
import {
  DEFAULT_PREFERENCES,
  isValidPreference,
  parsePreferences,
  serializePreferences,
  type Preferences,
} from './preferences';

export const CORRUPTED_PREFERENCES_NOTICE =
  'Preferences were corrupted and have been reset. A backup was kept (varnokel.corruptPreferencesBackup).';
export const UNBACKED_PREFERENCES_NOTICE =
  'Preferences were corrupted and have been reset. No backup could be written, so the stored preferences are kept as they were.';

export interface PreferenceStoreDeps {
  storage: KeyValueStorage;
  now(): number;
  /** Keeps the newest few keys that begin with the prefix. */
  prune(storage: KeyValueStorage, prefix: string): void;
  /** Shown to the user like a corrupted layout's notice. */
  announce(notice: string): void;
  /** The storage refused a write (it is full). */
  raiseStorageError(): void;
}

export class PreferenceStore {
  private current: Preferences = DEFAULT_PREFERENCES;
  private unknown: Readonly<Record<string, unknown>> = {};
  private deps: PreferenceStoreDeps | null = null;
  /** The stored value is unreadable and has no backup yet: it must not be overwritten. */
  private unbacked: string | null = null;
  private readonly listeners = new Set<() => void>();

  readonly get = (): Preferences => this.current;

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  /** Reads the stored record once, at start, before any terminal exists. */
  load(deps: PreferenceStoreDeps): void {
    this.deps = deps;
    let text: string | null = null;
    try {
      text = deps.storage.getItem(PREFERENCES_KEY);
    } catch {
      // Unreadable storage: the defaults, and nothing to back up.
    }
    const loaded = parsePreferences(text);
    this.unknown = loaded.unknown;
    if (loaded.corrupted && text !== null) {
      this.unbacked = text;
      deps.announce(this.backUp() ? CORRUPTED_PREFERENCES_NOTICE : UNBACKED_PREFERENCES_NOTICE);
    }
    this.replace(loaded.preferences);
  }

  /** Sets one field; a value the field does not accept changes nothing and returns false. */
  set<K extends keyof Preferences>(field: K, value: Preferences[K]): boolean {
    if (!isValidPreference(field, value)) return false;
    if (Object.is(this.current[field], value)) return true;
    this.replace({ ...this.current, [field]: value });
    this.save();
    return true;
  }

  private save(): void {
    const deps = this.deps;
    if (deps === null) return;
    if (this.unbacked !== null && !this.backUp()) return;
    try {
      deps.storage.setItem(PREFERENCES_KEY, serializePreferences(this.current, this.unknown));
    } catch {
      deps.raiseStorageError();
    }
  }

  /** Writes the backup of the unreadable value; true once it is in the storage. */
  private backUp(): boolean {
    const deps = this.deps;
    if (deps === null || this.unbacked === null) return true;
    try {
      deps.storage.setItem(`${CORRUPT_PREFERENCES_BACKUP_PREFIX}${String(deps.now())}`, this.unbacked);
    } catch {
      return false;
    }
    this.unbacked = null;
    try {
      deps.prune(deps.storage, CORRUPT_PREFERENCES_BACKUP_PREFIX);
    } catch {
      // The backup is kept; older ones stay a while longer.
    }
    return true;
  }

  private replace(preferences: Preferences): void {
    this.current = preferences;
    for (const listener of [...this.listeners]) listener();
  }
}
