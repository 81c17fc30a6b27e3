// The interface's singletons, made and joined in one place: the global font size, the shells, the terminal
// sessions and their palette, the storage and the workspace controller. Views and start-up code take them
// from here; none of them reaches into another.
import { toDisposable, type SetTimer } from './common/lifecycle';
import { hostApp, hostDialog, inHost, invoke, onCloseRequested, pty } from './host/host';
import { FONT_SIZE_KEY, STORAGE_ERROR_EVENT } from './storage/model/keys';
import type { KeyValueStorage } from './storage/model/interfaceStorage';
import { interfaceStorage, raiseStorageError } from './storage/storage';
import { fitAndReport } from './terminal/model/fit';
import { FontSizeStore } from './terminal/model/fontSize';
import type { TerminalPalette } from './terminal/model/options';
import { SessionRegistry } from './terminal/model/registry';
import { ShellStore } from './terminal/model/shellStore';
import { TimingAddon, isMeasuring, watchMeasuring } from './terminal/timingAddon';
import { XtermTerminal } from './terminal/xtermTerminal';
import { WorkspaceController } from './workspace/model/controller';

/** The one real timer of the interface. */
export const setTimer: SetTimer = (ms, fn) => {
  const timer = window.setTimeout(fn, ms);
  return toDisposable(() => window.clearTimeout(timer));
};

export const fontSize = new FontSizeStore();
export const shells = new ShellStore();

const utf8 = new TextDecoder();

const timed = new WeakSet<XtermTerminal>();
function measure(term: XtermTerminal): void {
  if (timed.has(term)) return;
  timed.add(term);
  term.loadAddon(new TimingAddon());
}

export const sessions = new SessionRegistry<XtermTerminal>({
  // Milliseconds since 1970, times 1000: later than any earlier page's, and an exact integer until 2255.
  firstGeneration: Date.now() * 1000,
  createTerminal: (setup) => {
    const term = new XtermTerminal(setup);
    if (isMeasuring()) measure(term);
    return term;
  },
  pty,
  inHost,
  profileFor: (key) => shells.profileFor(key),
  globalFontSize: fontSize.getSize,
  writeClipboard: (text) => navigator.clipboard.writeText(text),
  decodeUtf8: (bytes) => utf8.decode(bytes),
  emit: (event, detail) => window.dispatchEvent(new CustomEvent(event, { detail })),
  setTimer,
  log: (message, detail) => console.warn(message, detail),
});

fontSize.onApply((size) => {
  sessions.setGlobalFontSize(size);
});
watchMeasuring(() => {
  for (const session of sessions.all()) measure(session.term);
});

/** The theme's terminal colours, for every terminal now and later. */
export function setTerminalPalette(palette: TerminalPalette): void {
  sessions.setTerminalPalette(palette);
}

/** The host's shell catalogue and, for an empty field, the home directory; once. */
export function startShells(): Promise<void> {
  return shells.start({ inHost: inHost(), shellCatalogue: () => hostApp.shells(), homeDir: () => invoke('get_home_dir', {}) });
}

/**
 * The docking layout drew a tab: a visible tab's terminal is fitted at the next display frame, once the
 * layout has its final size.
 */
function refitDrawnTab(tabId: string, visible: boolean): void {
  if (!visible || sessions.findSession(tabId) === undefined) return;
  window.requestAnimationFrame(() => {
    const session = sessions.findSession(tabId);
    if (session !== undefined) fitAndReport(session);
  });
}

export interface Started {
  storage: KeyValueStorage;
  controller: WorkspaceController;
}

let started: Promise<Started> | null = null;

/**
 * Runs once: the storage, the font size stored there, the projects and the active layout, and the host's
 * shells. The layout is shown only then: a restored terminal starts its shell from the host's catalogue, at
 * the stored font size.
 */
export function startInterface(): Promise<Started> {
  started ??= (async () => {
    // Both are round trips to the host: asked together, not one after the other.
    const shellsKnown = startShells();
    const storage = await interfaceStorage();
    fontSize.load({
      read: () => storage.getItem(FONT_SIZE_KEY),
      write: (text) => {
        storage.setItem(FONT_SIZE_KEY, text);
      },
    });
    const controller = new WorkspaceController({
      store: { storage, now: () => Date.now(), newId: () => crypto.randomUUID(), raiseStorageError },
      sessions: { disposeSession: (id) => sessions.disposeSession(id), refitTab: refitDrawnTab },
      shells: {
        state: () => shells.getState(),
        setCwd: (cwd) => {
          shells.setCwd(cwd);
        },
        profileFor: (key) => shells.profileFor(key),
      },
      pickFolder: (start) => hostDialog.pickFolder(start),
      setTimer,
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
    await shellsKnown;
    return { storage, controller };
  })();
  return started;
}
