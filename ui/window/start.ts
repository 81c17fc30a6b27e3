// What the window needs before its first drawing: the started interface, and the sidebar width stored in
// its storage; and (inside the host) the application's version.
import { startInterface } from '../composition';
import { hostApp, inHost } from '../host/host';
import { SIDEBAR_WIDTH_KEY } from '../storage/model/keys';
import type { KeyValueStorage } from '../storage/model/interfaceStorage';
import type { WorkspaceController } from '../workspace/model/controller';
import { storedSidebarWidth } from './model/mainWindow';
import type { ThemeSelection } from './model/themeSelection';

export interface WindowStart {
  controller: WorkspaceController;
  themes: ThemeSelection;
  sidebarWidth: number;
  storeSidebarWidth(width: number): void;
}

function readItem(storage: KeyValueStorage, key: string): string | null {
  try {
    return storage.getItem(key);
  } catch {
    return null;
  }
}

let started: Promise<WindowStart> | null = null;

/** Runs once; the first terminal starts only after it, at the stored font size. */
export function startWindow(): Promise<WindowStart> {
  started ??= startInterface().then(({ storage, controller, themes }) => ({
    controller,
    themes,
    sidebarWidth: storedSidebarWidth(readItem(storage, SIDEBAR_WIDTH_KEY)),
    storeSidebarWidth: (width) => {
      try {
        storage.setItem(SIDEBAR_WIDTH_KEY, String(width));
      } catch {
        // A full storage keeps the width for this run only.
      }
    },
  }));
  return started;
}

let version: Promise<string | null> | null = null;

/** The application's version, asked once, inside the host only; null when unknown. */
export function applicationVersion(): Promise<string | null> {
  version ??= inHost() ? hostApp.version().catch(() => null) : Promise.resolve(null);
  return version;
}
