// The window's start: the storage, the global font size and sidebar width read from it, the workspace, and
// (inside the host) the application's version.
import { appVersion, inHost } from '../host/host';
import { fontSizeStore } from '../terminal/fontSize';
import { applyGlobalFontSize } from '../terminal/sessions';
import type { WorkspaceController } from '../workspace/model/controller';
import type { KeyValueStorage } from '../workspace/model/interfaceStorage';
import { FONT_SIZE_KEY, SIDEBAR_WIDTH_KEY } from '../workspace/model/projectStore';
import { interfaceStorage } from '../workspace/storage';
import { startWorkspace } from '../workspace/workspace';
import { storedSidebarWidth } from './model/mainWindow';

export interface WindowStart {
  controller: WorkspaceController;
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
  started ??= (async () => {
    const [storage, controller] = await Promise.all([interfaceStorage(), startWorkspace()]);
    fontSizeStore.onApply(applyGlobalFontSize);
    fontSizeStore.load({
      read: () => storage.getItem(FONT_SIZE_KEY),
      write: (text) => {
        storage.setItem(FONT_SIZE_KEY, text);
      },
    });
    return {
      controller,
      sidebarWidth: storedSidebarWidth(readItem(storage, SIDEBAR_WIDTH_KEY)),
      storeSidebarWidth: (width) => {
        try {
          storage.setItem(SIDEBAR_WIDTH_KEY, String(width));
        } catch {
          // A full storage keeps the width for this run only.
        }
      },
    };
  })();
  return started;
}

let version: Promise<string | null> | null = null;

/** The application's version, asked once, inside the host only; null when unknown. */
export function applicationVersion(): Promise<string | null> {
  version ??= inHost() ? appVersion().catch(() => null) : Promise.resolve(null);
  return version;
}
