// What the window needs before its first drawing: the started interface, and the sidebar width stored in
// its storage; and (inside the host) the application's version.
import type { Services, Started } from '../app/services';
import { hostApp, inHost } from '../host/host';
import { SIDEBAR_WIDTH_KEY } from '../storage/model/keys';
import type { KeyValueStorage } from '../storage/model/interfaceStorage';
import type { WorkspaceController } from '../workspace/model/controller';
import { storedSidebarWidth } from './model/mainWindow';
import type { ThemeSelection } from '../widgets/model/themeSelection';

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

/** The first terminal starts only after it, at the stored font size. */
function startWindow(started: Promise<Started>): Promise<WindowStart> {
  return started.then(({ storage, controller, themes }) => ({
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
}

/** The application's version, inside the host only; null when unknown. */
function applicationVersion(): Promise<string | null> {
  return inHost() ? hostApp.version().catch(() => null) : Promise.resolve(null);
}

/** What the window is drawn from, asked for once by the page that draws it. */
export interface WindowLaunch {
  start: Promise<WindowStart>;
  version: Promise<string | null>;
}

export function launchWindow(services: Services): WindowLaunch {
  return { start: startWindow(services.start()), version: applicationVersion() };
}
