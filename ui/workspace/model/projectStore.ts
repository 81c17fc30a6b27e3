// Projects in interface storage: loading (with the migration of earlier releases' data), saving, and the
// backups of data that could not be read. The storage and its keys: ui/storage.
import {
  ACTIVE_PROJECT_KEY,
  CORRUPT_LAYOUT_BACKUP_PREFIX,
  CORRUPT_STORE_BACKUP_PREFIX,
  LEGACY_LAYOUT_KEY,
  LEGACY_WORKSPACES_KEY,
  PROJECTS_KEY,
} from '../../storage/model/keys';
import type { KeyValueStorage } from '../../storage/model/interfaceStorage';
import { defaultDocument } from './layoutDocument';

export const DEFAULT_PROJECT_NAME = 'Default';
export const SAVE_FAILED_NOTICE =
  "Couldn't save \u2014 device storage may be full. Recent layout changes might not persist.";
/** How many backups of each kind are kept. */
export const KEPT_BACKUPS = 3;

export const corruptedLayoutNotice = (name: string): string =>
  `Layout of "${name}" was corrupted and has been reset. A backup was kept (varnokel.corruptBackup).`;
/** No backup could be written: the stored layout stays until one can be. */
export const unbackedLayoutNotice = (name: string): string =>
  `Layout of "${name}" was corrupted and has been reset. No backup could be written, so the stored layout is kept as it was.`;

/**
 * A project. `layout` is a layout document as stored (null and other unusable values included: they are
 * shown as the default or a reset layout). Fields this release does not know are kept as they are.
 */
export interface ProjectRecord {
  id: string;
  name: string;
  layout: unknown;
  rootDir?: string;
  lastCwd?: string;
  [field: string]: unknown;
}

export interface StoreDeps {
  storage: KeyValueStorage;
  /** Milliseconds since 1970 (backup key suffixes). */
  now(): number;
  /** A random version-4 UUID. */
  newId(): string;
  /** Raises "varnokel:storage-error". */
  raiseStorageError(): void;
}

export interface LoadedProjects {
  projects: ProjectRecord[];
  activeId: string;
  /**
   * An unreadable projects value whose backup could not be written: the user's only copy of it, which no
   * save may replace until a backup is kept (`saveProjectsKeeping`). Null when there is none.
   */
  unbacked: string | null;
}

function parse(text: string): { ok: true; value: unknown } | { ok: false } {
  try {
    return { ok: true, value: JSON.parse(text) as unknown };
  } catch {
    return { ok: false };
  }
}

function isProjectRecord(value: unknown): value is ProjectRecord {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return false;
  const record = value as Record<string, unknown>;
  // null is of object kind too: such a project shows the default layout.
  return typeof record.id === 'string' && typeof record.name === 'string' && typeof record.layout === 'object';
}

function readItem(storage: KeyValueStorage, key: string): string | null {
  try {
    return storage.getItem(key);
  } catch {
    return null;
  }
}

/**
 * Reads the projects and the active id. Writes nothing but a backup of an unreadable projects value: a
 * migration and the chosen active id are stored by the first save, and the legacy keys stay as they are.
 */
export function loadProjects(deps: StoreDeps): LoadedProjects {
  const { storage } = deps;
  const raw = readItem(storage, PROJECTS_KEY);
  let unbacked: string | null = null;
  if (raw !== null) {
    const parsed = parse(raw);
    if (!parsed.ok) {
      if (!corruptStoreBackup(deps, raw)) unbacked = raw;
    } else if (Array.isArray(parsed.value)) {
      const kept = (parsed.value as unknown[]).filter(isProjectRecord);
      const [first] = kept;
      if (first !== undefined) {
        const stored = readItem(storage, ACTIVE_PROJECT_KEY);
        const active = kept.find((project) => project.id === stored) ?? first;
        return { projects: kept, activeId: active.id, unbacked };
      }
    }
  }
  return { ...migrate(deps), unbacked };
}

function isMapping(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function migrate(deps: StoreDeps): { projects: ProjectRecord[]; activeId: string } {
  const projects: ProjectRecord[] = [];
  const legacyLayout = readItem(deps.storage, LEGACY_LAYOUT_KEY);
  if (legacyLayout !== null) {
    const parsed = parse(legacyLayout);
    if (parsed.ok) projects.push({ id: deps.newId(), name: DEFAULT_PROJECT_NAME, layout: parsed.value });
  }
  const workspaces = parse(readItem(deps.storage, LEGACY_WORKSPACES_KEY) ?? '{}');
  // Only an object maps names to layouts: an array's indices are no workspace names.
  if (workspaces.ok && isMapping(workspaces.value)) {
    for (const [name, layout] of Object.entries(workspaces.value)) {
      projects.push({ id: deps.newId(), name, layout });
    }
  }
  const [first] = projects;
  if (first === undefined) {
    const project = { id: deps.newId(), name: DEFAULT_PROJECT_NAME, layout: defaultDocument() };
    return { projects: [project], activeId: project.id };
  }
  return { projects, activeId: first.id };
}

/**
 * Writes the list, then the active id. A failed write raises "varnokel:storage-error" and ends the save:
 * nothing is retried, the next save writes everything again. True when both were written.
 */
export function saveProjects(deps: StoreDeps, projects: readonly ProjectRecord[], activeId: string): boolean {
  try {
    deps.storage.setItem(PROJECTS_KEY, JSON.stringify(projects));
    deps.storage.setItem(ACTIVE_PROJECT_KEY, activeId);
    return true;
  } catch {
    deps.raiseStorageError();
    return false;
  }
}

/**
 * Save projects, for a store whose unreadable value may still lack its backup (`unbacked`): the backup is
 * tried first, and while it cannot be written the value stays as it is and the save fails as a full storage
 * would ("varnokel:storage-error"). Gives what is still unbacked afterwards.
 */
export function saveProjectsKeeping(
  deps: StoreDeps,
  unbacked: string | null,
  projects: readonly ProjectRecord[],
  activeId: string,
): string | null {
  if (unbacked !== null && !corruptStoreBackup(deps, unbacked)) {
    deps.raiseStorageError();
    return unbacked;
  }
  saveProjects(deps, projects, activeId);
  return null;
}

/**
 * Keeps an unreadable projects value; true once it is in the storage. A failure does not stop loading: the
 * defaults take over all the same.
 */
export function corruptStoreBackup(deps: StoreDeps, raw: string): boolean {
  try {
    deps.storage.setItem(`${CORRUPT_STORE_BACKUP_PREFIX}${String(deps.now())}`, raw);
  } catch {
    return false;
  }
  try {
    prune(deps.storage, CORRUPT_STORE_BACKUP_PREFIX);
  } catch {
    // The backup is kept; older ones stay a while longer.
  }
  return true;
}

export interface LayoutBackup {
  /** The backup is in the storage; until it is, the corrupted value must not be overwritten. */
  kept: boolean;
  /** The notice that names the project, and says whether a backup was kept. */
  notice: string;
}

/**
 * Keeps a project's layout that failed to load (one pool of backups for all projects). Inside the host a
 * stored value reaches the disk only in a file write that holds every earlier change too, so the backup is
 * on disk no later than anything written after it.
 */
export function corruptedLayoutBackup(deps: StoreDeps, projectId: string, name: string, layout: unknown): LayoutBackup {
  try {
    const text = JSON.stringify(layout) as string | undefined;
    deps.storage.setItem(`${CORRUPT_LAYOUT_BACKUP_PREFIX}${projectId}.${String(deps.now())}`, text ?? 'null');
  } catch {
    return { kept: false, notice: unbackedLayoutNotice(name) };
  }
  try {
    prune(deps.storage, CORRUPT_LAYOUT_BACKUP_PREFIX);
  } catch {
    // The backup is kept; older ones stay a while longer.
  }
  return { kept: true, notice: corruptedLayoutNotice(name) };
}

/** The number after a key's last ".", or 0 when that is not a number. */
function suffixNumber(key: string): number {
  const suffix = key.slice(key.lastIndexOf('.') + 1);
  return /^\d+$/.test(suffix) ? Number(suffix) : 0;
}

/** Removes all but the newest three keys that begin with prefix, by the number their key ends with. */
export function prune(storage: KeyValueStorage, prefix: string): void {
  const keys = storage
    .keys()
    .filter((key) => key.startsWith(prefix))
    .sort((a, b) => suffixNumber(a) - suffixNumber(b));
  for (const key of keys.slice(0, Math.max(0, keys.length - KEPT_BACKUPS))) storage.removeItem(key);
}
