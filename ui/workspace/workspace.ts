// The interface's one workspace controller, joined to the storage, the terminal sessions, the shells and
// the host's folder picker.
import { inHost, onCloseRequested, pickFolder } from '../host/host';
import { disposeSession, refitDrawnTab } from '../terminal/sessions';
import { shellStore, startShells } from '../terminal/shells';
import { WorkspaceController } from './model/controller';
import type { WorkspaceCommand } from './model/keys';
import { STORAGE_ERROR_EVENT } from './model/projectStore';
import { interfaceStorage, raiseStorageError } from './storage';

let started: Promise<WorkspaceController> | null = null;

/**
 * Loads the storage, the projects and the active layout, and the host's shells; once. The layout is shown
 * only then: a restored terminal starts its shell from the host's catalogue.
 */
export function startWorkspace(): Promise<WorkspaceController> {
  started ??= (async () => {
    // Both are round trips to the host: asked together, not one after the other.
    const shells = startShells();
    const storage = await interfaceStorage();
    const controller = new WorkspaceController({
      store: { storage, now: () => Date.now(), newId: () => crypto.randomUUID(), raiseStorageError },
      sessions: { disposeSession, refitTab: refitDrawnTab },
      shells: {
        state: () => shellStore.getState(),
        setCwd: (cwd) => {
          shellStore.setCwd(cwd);
        },
        profileFor: (key) => shellStore.profileFor(key),
      },
      pickFolder,
      setTimer: (ms, fn) => {
        const timer = window.setTimeout(fn, ms);
        return () => window.clearTimeout(timer);
      },
    });
    // From now on, not from the first drawing: a window closed at once still keeps its layout. The host's
    // close request comes first and is waited for; the unload handlers may be cut short on a busy page.
    const save = () => {
      controller.saveNow();
      storage.flush();
    };
    if (inHost()) void onCloseRequested(save).catch(() => undefined);
    window.addEventListener('beforeunload', save);
    window.addEventListener('pagehide', save);
    window.addEventListener(STORAGE_ERROR_EVENT, () => {
      controller.saveFailed();
    });
    await shells;
    return controller;
  })();
  return started;
}

/** Runs a window-wide terminal key's command. */
export function runCommand(controller: WorkspaceController, command: WorkspaceCommand): void {
  const commands: Record<WorkspaceCommand, () => void> = {
    newTerminal: () => {
      controller.newTerminal();
    },
    duplicateTerminal: () => {
      controller.duplicateTerminal();
    },
    splitRight: () => {
      controller.split('right');
    },
    splitBelow: () => {
      controller.split('below');
    },
    closeTerminal: () => {
      controller.closeTerminal();
    },
    nextTab: () => {
      controller.cycleTab(1);
    },
    previousTab: () => {
      controller.cycleTab(-1);
    },
    zoom: () => {
      controller.zoom();
    },
  };
  commands[command]();
}
