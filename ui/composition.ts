// The interface's services, made and joined in one place: the global font size, the shells, the terminal
// sessions and their palette, the storage, the workspace controller, and the window's keys, find bar,
// overlays and tab menus. main.tsx makes them once and hands them to the views (app/services.ts); nothing
// here runs before that call.
import type { Services, Started } from './app/services';
import { toDisposable, type SetTimer } from './common/lifecycle';
import { pageWindowEvents } from './events/windowEvents';
import {
  hostApp,
  hostDialog,
  hostLink,
  hostOpener,
  hostScrollback,
  hostShellCatalogue,
  hostUpdate,
  hostWindow,
  inHost,
  invoke,
  listen,
  onCloseRequested,
  pty,
} from './host/host';
import { DESKTOP_LOOK_EVENT, decodeDesktopLook, type DesktopLook, type HeldSession } from './host/model/contract';
import { DesktopSettings } from './preferences/model/desktopSettings';
import { InstalledFonts } from './preferences/model/installedFonts';
import { terminalLook } from './preferences/model/look';
import { fontFamilyList } from './preferences/model/preferences';
import { PreferenceStore } from './preferences/model/preferenceStore';
import { ScrollbackKeeper, type KeptTerminal } from './scrollback/model/keeper';
import { RestoreOrder } from './scrollback/model/restoreOrder';
import { sponsoredCard } from './sponsored/card';
import { FONT_SIZE_KEY } from './storage/model/keys';
import { interfaceStorage, raiseStorageError } from './storage/storage';
import { fitAndReport } from './terminal/model/fit';
import { TERMINAL_FALLBACK_FONTS, TERMINAL_FONT_FAMILY } from './terminal/model/options';
import { AttentionBoard } from './terminal/model/attention';
import { FontSizeStore } from './terminal/model/fontSize';
import { SessionRegistry } from './terminal/model/registry';
import { CLIPBOARD_NOTICE_MS, clipboardNotice } from './terminal/fidelity/model/clipboardWrite';
import type { CommandEvent } from './terminal/model/session';
import { ShellStore } from './terminal/model/shellStore';
import { isLocalHost } from './terminal/model/workingDirectory';
import { zoomTerminalsWithCtrlWheel } from './terminal/fontWheel';
import { FirstDrawAddon } from './terminal/firstDrawAddon';
import { TimingAddon, isMeasuring, watchMeasuring } from './terminal/timingAddon';
import { XtermTerminal } from './terminal/xtermTerminal';
import { checkForUpdate } from './updates/startup';
import { UpdateDialog } from './updates/model/updateDialog';
import { startThemes } from './widgets/theme';
import { installWindowKeys } from './window/keyboard';
import { rowsInForce } from './workspace/model/keyBindings';
import { AfterFirstPrompt } from './window/model/afterFirstPrompt';
import { EscapeOrder } from './window/model/escapeOrder';
import { FindBar } from './window/model/findBar';
import { Flag } from './window/model/flag';
import { LinkConfirmation } from './widgets/model/linkConfirmation';
import { runShortcut } from './window/model/shortcutCommands';
import { WorkspaceController } from './workspace/model/controller';
import { serializeLayout, shownTabIds, tabIds } from './workspace/model/layoutDocument';
import { CloseGuard } from './workspace/model/closeGuard';
import { planHeldShells } from './workspace/model/heldShells';
import { askBeforeWindowCloses } from './workspace/model/windowClose';
import { attentionOf, TabButtonMarks } from './workspace/attentionMarks';
import { tabTooltip } from './terminal/model/remoteDirectory';
import { NoticeGate } from './workspace/model/notices';
import { TabMenus } from './workspace/model/paneMenu';
import { prune } from './workspace/model/projectStore';
import { followTabDirectory, nameTabFromTitle } from './workspace/model/tabNaming';
import { LET_GO_CHECK_MS, LetGoWatch } from './terminal/model/letGo';
import { EarlyWake } from './terminal/model/wakeEarly';
import { wakeOnIntent } from './workspace/wakeOnIntent';

/** The one real timer of the interface. */
const setTimer: SetTimer = (ms, fn) => {
  const timer = window.setTimeout(fn, ms);
  return toDisposable(() => window.clearTimeout(timer));
};

const utf8 = new TextDecoder();

/** Makes the interface's services and joins them; main.tsx calls it once, a test page once for itself. */
export function createInterface(): Services {
  const windowEvents = pageWindowEvents();
  /** The update check, the sponsored feed and the pruning of old scrollback wait for the first prompt. */
  const afterFirstPrompt = new AfterFirstPrompt({ setTimer, log: (message, detail) => console.warn(message, detail) });

  /** The workspace shown, once started. */
  let workspace: WorkspaceController | null = null;

  /** The machine's name, once the host has told it: shells put it in their directory reports. */
  let hostName = '';
  if (inHost()) {
    void hostApp.hostname().then(
      (name) => (hostName = name),
      () => undefined,
    );
  }

  const fontSize = new FontSizeStore();
  const shells = new ShellStore();
  const preferences = new PreferenceStore();
  const installedFonts = new InstalledFonts();
  const windowsEdition = /Windows/.test(navigator.userAgent);
  const desktopSettings = new DesktopSettings();
  /** What a terminal shows while no family is chosen: the desktop's family, or the Windows edition's list. */
  const desktopLook = () => {
    const { desktop } = installedFonts.get();
    return {
      fonts: windowsEdition ? TERMINAL_FONT_FAMILY : fontFamilyList(desktop, TERMINAL_FALLBACK_FONTS),
      cursorBlink: desktopSettings.get().cursorBlink,
      cursorBlinkTimeoutMs: desktopSettings.get().cursorBlinkTimeoutMs,
    };
  };
  const applyLook = () => {
    sessions.setTerminalLook(terminalLook(preferences.get(), desktopLook(), TERMINAL_FALLBACK_FONTS));
  };

  const timed = new WeakSet<XtermTerminal>();
  function measure(term: XtermTerminal): void {
    if (timed.has(term)) return;
    timed.add(term);
    term.loadAddon(new TimingAddon());
  }

  /** Each terminal's text across restarts; only a host keeps it. */
  const scrollbackHost = hostScrollback();
  const scrollback: ScrollbackKeeper | null =
    scrollbackHost === null
      ? null
      : new ScrollbackKeeper({
          host: scrollbackHost,
          terminals: (): readonly KeptTerminal[] => sessions.all(),
          setTimer: (ms, fn) => setTimer(ms, fn),
          now: () => Date.now(),
          log: (message, detail) => console.warn(message, detail),
        });

  /** Which terminals need the user; their tab buttons and projects show it. */
  const attention = new AttentionBoard();
  /** Where shells on other machines (over ssh) said they are, by tab: for the tab buttons' tooltips only. */
  const remoteDirectories = new Map<string, string>();
  const tabButtonMarks = new TabButtonMarks(attention, document, (id) => {
    const tab = workspace?.getState().model.tab(id);
    return tab === undefined ? undefined : tabTooltip(tab.name, remoteDirectories.get(id) ?? null);
  });
  const notices = new NoticeGate();

  /** A desktop notification about the terminal while the window has no focus (workspace/model/notices.ts). */
  function notifyAbout(id: string, event: CommandEvent): void {
    if (!inHost()) return;
    const name = workspace?.getState().model.tab(id)?.name ?? 'Terminal';
    const notice = notices.decide(id, event, name, document.hasFocus(), performance.now());
    if (notice !== null) hostApp.notify(id, notice.title, notice.body).catch(() => undefined);
  }

  /** A click on a notification: the terminal's project and tab are shown. */
  function showTerminal(id: unknown): void {
    const controller = workspace;
    if (typeof id !== 'string' || controller === null) return;
    const { projects, activeProjectId } = controller.getState();
    if (controller.getState().model.tab(id) === undefined) {
      const owner = projects.find((p) => p.id !== activeProjectId && tabIds(p.layout).includes(id));
      if (owner === undefined) return;
      controller.projectOps.switchTo(owner.id);
    }
    const { model } = controller.getState();
    if (model.tab(id) !== undefined) model.selectTab(id);
  }

  /** The shown terminal's saved text and shell first, the other restored terminals after its prompt. */
  const restoreOrder = new RestoreOrder({
    setTimer,
    now: () => performance.now(),
    nothingToLead: () => {
      const model = workspace?.getState().model;
      if (model !== undefined) scrollback?.prefetch(model.shownTabIds());
    },
  });

  /** Tabs whose terminals take back the shell the host kept from the page before, each once. */
  const heldShells = new Set<string>();

  const sessions = new SessionRegistry<XtermTerminal>({
    // Milliseconds since 1970, times 1000: later than any earlier page's, and an exact integer until 2255.
    firstGeneration: Date.now() * 1000,
    createTerminal: (setup) => {
      const term = new XtermTerminal(setup, setTimer);
      if (isMeasuring()) measure(term);
      if (!afterFirstPrompt.released) term.loadAddon(new FirstDrawAddon(() => afterFirstPrompt.outputDrawn()));
      return term;
    },
    pty: {
      ...pty,
      spawn: (args) => {
        const spawned = pty.spawn(args);
        const started = () => afterFirstPrompt.shellStarted();
        spawned.then(started, started);
        return spawned;
      },
      attach: (id, gen, offset) => {
        const attached = pty.attach(id, gen, offset);
        const started = () => afterFirstPrompt.shellStarted();
        attached.then(started, started);
        return attached;
      },
    },
    inHost,
    profileFor: (key) => shells.profileFor(key),
    globalFontSize: fontSize.getSize,
    writeClipboard: (text) => navigator.clipboard.writeText(text),
    decodeUtf8: (bytes) => utf8.decode(bytes),
    emit: windowEvents.emit,
    setTimer,
    log: (message, detail) => console.warn(message, detail),
    isLocalHost: (host) => isLocalHost(host, hostName),
    directoryChanged: (id, directory) => {
      if (workspace !== null) followTabDirectory(workspace.getState().model, id, directory);
    },
    remoteDirectoryChanged: (id, text) => {
      if (text === null) remoteDirectories.delete(id);
      else remoteDirectories.set(id, text);
      tabButtonMarks.schedule();
    },
    restoredScreen: (id) => scrollback?.restoredScreen(id) ?? null,
    restoreTurn: (id) => restoreOrder.turn(id),
    mayRestore: (id) => scrollback?.mayRestore(id) ?? false,
    shellPrinted: (id) => restoreOrder.printed(id),
    firstCheckpoint: (id, gen, text, cols, rows) => scrollback?.firstCheckpoint(id, gen, text, cols, rows),
    heldByHost: (id) => heldShells.delete(id),
    bell: () => preferences.get().bell,
    beep: () => {
      if (inHost()) void hostWindow.beep().catch(() => undefined);
    },
    copyOnSelect: () => preferences.get().copyOnSelect,
    shellIntegration: () => preferences.get().shellIntegration,
    commandEvent: (id, event) => {
      notifyAbout(id, event);
      // A shown terminal needs no mark: the user sees it.
      if (workspace?.getState().model.isTabVisible(id) === true) return;
      attention.raise(id, attentionOf(event));
    },
    now: () => performance.now(),
  });

  /** A closed tab, or one of a deleted project: its session ends and its saved text goes with it. */
  function closeTerminal(id: string): Promise<void> {
    scrollback?.forget(id);
    remoteDirectories.delete(id);
    return sessions.disposeSession(id);
  }

  /**
   * Saves the terminals' text when a project is switched, and from now on every 30 s; removes the texts of
   * tabs that no project's layout holds, hidden projects' included, once the first prompt is on screen; reads
   * those of the tabs about to be drawn.
   */
  function keepScrollback(controller: WorkspaceController): void {
    if (scrollback === null) return;
    const { projects, model } = controller.getState();
    const ids = new Set(tabIds(serializeLayout(model)));
    for (const project of projects) for (const id of tabIds(project.layout)) ids.add(id);
    scrollback.keepOnly([...ids], (prune) => afterFirstPrompt.run(prune));
    const shown = model.shownTabIds();
    const focused = model.activeTab()?.id;
    const lead = focused !== undefined && shown.includes(focused) ? focused : shown[0];
    restoreOrder.setLead(lead);
    // The others read theirs in turn, after the lead's prompt.
    if (lead !== undefined) scrollback.prefetch([lead]);
    let active = controller.getState().activeProjectId;
    controller.subscribe(() => {
      const now = controller.getState().activeProjectId;
      if (now === active) return;
      active = now;
      void scrollback.saveChangedInTurn();
    });
    scrollback.start();
  }

  preferences.subscribe(applyLook);
  let preferredShell = preferences.get().defaultShell;
  preferences.subscribe(() => {
    const now = preferences.get().defaultShell;
    if (now === preferredShell) return;
    preferredShell = now;
    shells.preferShell(now);
  });
  installedFonts.subscribe(applyLook);
  desktopSettings.subscribe(applyLook);
  fontSize.onApply((size) => {
    sessions.setGlobalFontSize(size);
  });
  watchMeasuring(() => {
    for (const session of sessions.all()) measure(session.term);
  });

  /** Escape closes one open overlay at a time, in this order; each overlay joins it when it is built. */
  const escapeOrder = new EscapeOrder();
  const tabMenus = new TabMenus();
  escapeOrder.join('paneMenu', { closable: () => tabMenus.getState().menu !== null, close: () => tabMenus.closeMenu() });
  const updateDialog = new UpdateDialog({
    downloadAndInstall: () => hostUpdate.downloadAndInstall(),
    restart: () => hostApp.restart(),
  });
  escapeOrder.join('updateDialog', { closable: () => updateDialog.dismissable(), close: () => updateDialog.dismiss() });

  /** What both link confirmations do: open through the host, ask it how a link's host may be shown. */
  const linkDeps = {
    open: (url: string) => hostOpener.openUrl(url),
    displayHost: inHost() ? (host: string) => hostLink.displayHost(host) : null,
    log: (message: string, detail: unknown) => console.warn(message, detail),
  };
  const linkConfirmation = new LinkConfirmation(linkDeps);
  escapeOrder.join('linkConfirmation', { closable: () => linkConfirmation.getState() !== null, close: () => linkConfirmation.cancel() });
  windowEvents.on('openLink', (url) => {
    linkConfirmation.ask(url);
  });
  windowEvents.on('programCopied', (bytes) => {
    workspace?.showBriefNotice(clipboardNotice(bytes), CLIPBOARD_NOTICE_MS, setTimer);
  });
  const cardLinkConfirmation = new LinkConfirmation(linkDeps);
  const shortcutsDialog = new Flag();
  escapeOrder.join('shortcutsDialog', { closable: shortcutsDialog.get, close: () => shortcutsDialog.set(false) });
  const closeGuard = new CloseGuard({
    enabled: () => preferences.get().askBeforeClosing,
    // A terminal whose shell never started or has ended runs nothing.
    foreground: (id) => (sessions.findSession(id)?.ptyReady === true ? invoke('pty_foreground', { id }) : Promise.resolve(null)),
    log: (message, detail) => console.warn(message, detail),
  });
  escapeOrder.join('closeConfirmation', { closable: () => closeGuard.getState() !== null, close: () => closeGuard.cancel() });
  const preferencesDialog = new Flag();
  escapeOrder.join('preferencesDialog', { closable: preferencesDialog.get, close: () => preferencesDialog.set(false) });

  /** The session of the selected tab of the active tab set, taken anew at every call. */
  function activeSession() {
    const tab = workspace?.getState().model.activeTab();
    return tab === undefined ? undefined : sessions.findSession(tab.id);
  }

  const findBar = new FindBar({
    activeSearch: () => activeSession()?.term.search,
    focusActiveTerminal: () => {
      const session = activeSession();
      if (session?.term.isAttached() === true) session.term.focus();
    },
  });

  zoomTerminalsWithCtrlWheel({
    findSession: (id) => sessions.findSession(id),
    fontSizeOf: (session) => session.fontSize,
    setSessionFontSize: (session, size) => sessions.setSessionFontSize(session, size),
  });

  // Built again only when the bindings change, not at every key press.
  let boundRows = { bindings: preferences.get().keyBindings, rows: rowsInForce(preferences.get().keyBindings) };
  const keyRows = () => {
    const { keyBindings } = preferences.get();
    if (keyBindings !== boundRows.bindings) boundRows = { bindings: keyBindings, rows: rowsInForce(keyBindings) };
    return boundRows.rows;
  };

  /** The window's keys and the tab names that follow terminal titles, on the workspace shown. */
  function joinWindow(controller: WorkspaceController): void {
    workspace = controller;
    installWindowKeys({
      context: () => ({ findBarOpen: findBar.isOpen }),
      rows: () => keyRows(),
      escapeOrder,
      run: (action) =>
        runShortcut(action, {
          workspace: controller,
          activeSession,
          jumpToPrompt: (session, step) => session.term.jumpToPrompt(step),
          fontSizeOf: (session) => session.fontSize,
          setSessionFontSize: (session, size) => sessions.setSessionFontSize(session, size),
          globalFontSize: fontSize.getSize,
          findBar,
          openPreferences: () => preferencesDialog.set(true),
          fullScreen: inHost() ? { is: () => hostWindow.isFullscreen(), set: (on) => hostWindow.setFullscreen(on) } : null,
        }),
    });
    windowEvents.on('title', ({ id, title }) => {
      nameTabFromTitle(controller.getState().model, id, title);
    });
  }

  /** The host's shell catalogue (or the Git Bash search) and, for an empty field, the home directory. */
  const startShells = (): Promise<void> => {
    const catalogue = hostShellCatalogue();
    return shells.start({
      inHost: inHost(),
      shellCatalogue: catalogue ?? (() => Promise.resolve(null)),
      homeDir: () => invoke('get_home_dir', {}),
      pathExists: (path) => invoke('path_exists', { path }),
      preferredShell: () => preferences.get().defaultShell,
    });
  };

  /**
   * The docking layout drew a tab: a visible tab's terminal is fitted at the next display frame, once the
   * layout has its final size.
   */
  function refitDrawnTab(tabId: string, visible: boolean): void {
    tabButtonMarks.schedule();
    if (visible) attention.clear(tabId);
    if (!visible || sessions.findSession(tabId) === undefined) return;
    window.requestAnimationFrame(() => {
      const session = sessions.findSession(tabId);
      if (session === undefined) return;
      // A terminal let go while its tab was hidden gets its view back now that the tab is laid out.
      session.term.reveal();
      fitAndReport(session);
    });
  }

  /**
   * Looks at the terminals every few seconds from the first prompt on: those hidden and quiet for a while let
   * their xterm.js terminal go (terminal/model/letGo.ts).
   */
  function letGoHiddenTerminals(controller: WorkspaceController): void {
    const watch = new LetGoWatch();
    const look = (): void => {
      const { model } = controller.getState();
      const candidates = sessions.all().map((session) => ({
        id: session.id,
        shown: model.isTabVisible(session.id),
        letGo: session.term.lettingGo,
        lastWriteAt: session.term.lastWriteAt,
        lastWakeAt: session.term.lastWakeAt,
        busy: session.checkpointPlace() === null && session.alive,
      }));
      for (const id of watch.due(performance.now(), candidates)) sessions.findSession(id)?.term.letGo();
      setTimer(LET_GO_CHECK_MS, look);
    };
    afterFirstPrompt.run(() => setTimer(LET_GO_CHECK_MS, look));
  }

  /** A let-go terminal the pointer is about to show is made anew before the click (terminal/model/wakeEarly.ts). */
  function wakeBeforeTheClick(controller: WorkspaceController): void {
    const targets = {
      asleep: (id: string) => sessions.findSession(id)?.term.lettingGo === true && !controller.getState().model.isTabVisible(id),
      wake: (id: string) => sessions.findSession(id)?.term.prepare(),
    };
    const projectTabs = (projectId: string) => {
      const project = controller.getState().projects.find((p) => p.id === projectId);
      return project === undefined ? [] : shownTabIds(project.layout);
    };
    wakeOnIntent(document, new EarlyWake(targets, setTimer), projectTabs);
  }

  /**
   * The shells the host kept from the page before: those with a tab, shown or in a hidden project, are taken
   * back now, within the host's grace period; the rest are ended.
   */
  function takeBackShells(controller: WorkspaceController, held: readonly HeldSession[]): void {
    if (held.length === 0) return;
    const { projects, model } = controller.getState();
    const plan = planHeldShells(held, [serializeLayout(model), ...projects.map((project) => project.layout)]);
    for (const id of plan.kill) pty.kill(id).catch(() => undefined);
    for (const tab of plan.takeBack) heldShells.add(tab.id);
    for (const tab of plan.takeBack) {
      sessions
        .openSession(tab.id, tab.shellKey, tab.cwd)
        .then((session) => session.spawnShell())
        .catch((error: unknown) => console.warn('taking a shell back failed', error));
    }
  }

  let started: Promise<Started> | null = null;

  /**
   * Runs once: the storage, the font size stored there, the projects and the active layout, and the host's
   * shells. The layout is shown only then: a restored terminal starts its shell from the host's catalogue, at
   * the stored font size.
   */
  function start(): Promise<Started> {
    started ??= (async () => {
      // Both are round trips to the host: asked together, not one after the other.
      const shellsKnown = startShells();
      // Awaited with the shells: the first terminal is drawn in the desktop's font, not changed after.
      const fontsKnown = inHost() && !windowsEdition
        ? installedFonts.load(() => hostApp.monospaceFonts(), (message, detail) => console.warn(message, detail))
        : Promise.resolve();
      const desktopKnown: Promise<DesktopLook | null> = inHost()
        ? hostApp.desktopLook().catch((reason: unknown) => {
            console.warn("the desktop's settings could not be read", reason);
            return null;
          })
        : Promise.resolve(null);
      // Asked before the layout is drawn: a tab whose shell the host kept takes it back instead of starting one.
      const heldKnown: Promise<HeldSession[]> = inHost()
        ? pty.list().catch((reason: unknown) => {
            console.warn('the shells kept from the page before could not be listed', reason);
            return [];
          })
        : Promise.resolve([]);
      const storage = await interfaceStorage();
      const firstDesktop = await desktopKnown;
      if (firstDesktop !== null) desktopSettings.set(firstDesktop);
      // Before anything is drawn and before any terminal exists: the first drawing is in the stored theme.
      const themes = startThemes(
        storage,
        (palette) => {
          sessions.setTerminalPalette(palette);
        },
        desktopSettings.get().colorScheme,
      );
      if (inHost()) {
        void listen(DESKTOP_LOOK_EVENT, (payload) => {
          const look = decodeDesktopLook(payload);
          if (look === null) return;
          desktopSettings.set(look);
          themes.setDesktopScheme(look.colorScheme);
        }).catch(() => undefined);
      }
      escapeOrder.join('themePopover', { closable: () => themes.getState().popover !== null, close: () => themes.closePopover() });
      // Before any terminal exists, so the first one is made with them; a notice waits for the workspace.
      const notices: string[] = [];
      preferences.load({
        storage,
        now: () => Date.now(),
        prune,
        announce: (notice) => notices.push(notice),
        raiseStorageError,
      });
      fontSize.load({
        read: () => storage.getItem(FONT_SIZE_KEY),
        write: (text) => {
          storage.setItem(FONT_SIZE_KEY, text);
        },
      });
      const controller = new WorkspaceController({
        store: { storage, now: () => Date.now(), newId: () => crypto.randomUUID(), raiseStorageError },
        sessions: {
          disposeSession: closeTerminal,
          refitTab: refitDrawnTab,
          workingDirectory: (id) => sessions.findSession(id)?.workingDirectory() ?? Promise.resolve(null),
          mayClose: (ids) => closeGuard.mayClose(ids),
        },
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
      for (const notice of notices) controller.announce(notice);
      joinWindow(controller);
      if (inHost()) {
        void listen('notification-activated', (payload) => {
          showTerminal((payload as { id?: unknown } | null)?.id);
        }).catch(() => undefined);
      }
      keepScrollback(controller);
      letGoHiddenTerminals(controller);
      wakeBeforeTheClick(controller);
      takeBackShells(controller, await heldKnown);
      // From now on, not from the first drawing: a window closed at once still keeps its layout. The host's
      // close request comes first and is waited for; the unload handlers may be cut short on a busy page.
      const save = () => {
        controller.saveNow();
        storage.flush();
        scrollback?.saveChangedNow();
      };
      if (inHost()) {
        void onCloseRequested((ask) => {
          save();
          askBeforeWindowCloses(
            {
              enabled: () => preferences.get().askBeforeClosing,
              canAsk: closeGuard.canAsk,
              liveTerminals: () => sessions.all().filter((session) => session.ptyReady).map((session) => session.id),
              mayClose: (ids) => closeGuard.mayClose(ids),
              hold: () => hostWindow.holdClose(),
              answer: (close) => hostWindow.answerClose(close),
              log: (message, detail) => console.warn(message, detail),
            },
            ask,
          );
        }).catch(() => undefined);
      }
      window.addEventListener('beforeunload', save);
      window.addEventListener('pagehide', save);
      windowEvents.on('storageError', () => {
        controller.saveFailed();
      });
      await Promise.all([shellsKnown, fontsKnown]);
      controller.ensureTerminal();
      return { storage, controller, themes };
    })();
    return started;
  }

  let updateChecked = false;

  return {
    setTimer,
    fontSize,
    shells,
    preferences,
    installedFonts,
    desktopSettings,
    sessions,
    attention,
    tabMenus,
    updateDialog,
    linkConfirmation,
    cardLinkConfirmation,
    shortcutsDialog,
    preferencesDialog,
    closeGuard,
    findBar,
    sponsoredCard: sponsoredCard({ setTimer, storage: interfaceStorage, later: (task) => afterFirstPrompt.run(task) }),
    startShells,
    start,
    checkForUpdateOnce: () => {
      if (updateChecked) return;
      updateChecked = true;
      afterFirstPrompt.run(() => {
        checkForUpdate(
          start().then(({ storage }) => storage),
          updateDialog,
        );
      });
    },
  };
}
