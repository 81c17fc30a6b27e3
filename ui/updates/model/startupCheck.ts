// Once per start, shortly after the window has rendered and only inside the host: the version floor is
// raised to the running version and written back, and a newer release above the floor is offered. A user who
// ran a newer version and went back to an older one is not offered anything up to the newer one again.
import type { UpdateOffer } from '../../host/model/contract';
import { UPDATE_FLOOR_KEY } from '../../storage/model/keys';
import { compareVersions } from './versionOrder';

const UNKNOWN_VERSION = '0.0.0';

export interface FloorStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

export interface StartupCheckDeps {
  runningVersion(): Promise<string>;
  storage: FloorStorage;
  check(): Promise<UpdateOffer | null>;
  offer(update: UpdateOffer): void;
}

/** The higher of the stored floor and the running version; never lowered. */
export function raisedFloor(stored: string | null, running: string): string {
  return stored !== null && compareVersions(stored, running) >= 0 ? stored : running;
}

export async function runStartupCheck(deps: StartupCheckDeps): Promise<void> {
  const running = await deps.runningVersion().catch(() => UNKNOWN_VERSION);
  let stored: string | null = null;
  try {
    stored = deps.storage.getItem(UPDATE_FLOOR_KEY);
  } catch {
    // An unreadable storage has no floor: the running version is the floor.
  }
  const floor = raisedFloor(stored, running);
  try {
    deps.storage.setItem(UPDATE_FLOOR_KEY, floor);
  } catch {
    // A full storage keeps the floor for this run only.
  }
  // A failed check shows nothing.
  const update = await deps.check().catch(() => null);
  if (update !== null && compareVersions(update.version, floor) > 0) deps.offer(update);
}
