// The workspace's state and every terminal operation: the projects and the active one, the docking model
// of its layout, the debounced save, and the joints between the docking layout and the terminal sessions.
// The one owner of that state and of its storage: the project operations decide, this stores.
// Plain logic: storage, sessions, shells, the folder picker and timers are handed in.
import { MutableDisposable, toDisposable, type SetTimer } from '../../common/lifecycle';
import type { DockModel, ModelChange, Place, TabInfo } from './dockModel';
import {
  defaultDocument,
  loadLayout,
  MAIN_TABSET_ID,
  serializeLayout,
  tabIds,
  TERMINAL_COMPONENT,
  type LoadedLayout,
} from './layoutDocument';
import { ProjectOperations } from './projectOps';
import { LAST_CWD_KEY } from '../../storage/model/keys';
import {
  corruptedLayoutBackup,
  loadProjects,
  SAVE_FAILED_NOTICE,
  saveProjectsKeeping,
  unbackedLayoutNotice,
  type ProjectRecord,
  type StoreDeps,
} from './projectStore';

/** Layout changes are written once this long after the last one. */
export const SAVE_DELAY_MS = 300;

export interface ControllerDeps {
  store: StoreDeps;
  sessions: {
    /** Ends a terminal session and its shell; resolves once the host has answered. */
    disposeSession(id: string): Promise<void>;
    /** A tab was drawn: a visible tab's terminal is fitted at the next display frame. */
    refitTab(tabId: string, visible: boolean): void;
    /** Where a tab's shell is now; null when that cannot be told (no shell, a removed directory). */
    workingDirectory(tabId: string): Promise<string | null>;
    /** Whether these terminals may close: the user is asked first when one runs a program. */
    mayClose?: (tabIds: readonly string[]) => Promise<boolean>;
  };
  shells: {
    /** The toolbar's shell choice and working directory. */
    state(): { selectedShellKey: string; cwd: string };
    setCwd(cwd: string): void;
    profileFor(shellKey: string): { label: string };
  };
  /** The folder picker; null when cancelled. */
  pickFolder(start: string): Promise<string | null>;
  setTimer: SetTimer;
}

export interface PaneInputs {
  id: string;
  shellKey: string;
  cwd: string;
  isActive: boolean;
}

export interface WorkspaceState {
  readonly projects: readonly ProjectRecord[];
  readonly activeProjectId: string;
  readonly model: DockModel;
  /** The layout notice's text (drawn by the window), or null. */
  readonly notice: string | null;
  /** Counts model changes, so that views redraw. */
  readonly revision: number;
}

export interface NewTerminalOptions {
  shellKey?: string;
  /** A given directory counts even when empty. */
  cwd?: string;
  place?: Place;
}

/** A project's stored layout that failed to load. */
interface CorruptedLayout {
  projectId: string;
  name: string;
  layout: unknown;
}

/** The last piece of a path, Windows or POSIX; the path itself when that piece is empty. */
export function folderName(path: string): string {
  const pieces = path.replace(/[\\/]+$/, '').split(/[\\/]/);
  const last = pieces[pieces.length - 1] ?? '';
  return last === '' ? path : last;
}

/** A new tab's name: the shell's label, an em dash, and the folder. */
export const terminalTabName = (label: string, cwd: string): string => `${label} \u2014 ${folderName(cwd)}`;

function text(value: unknown): string | undefined {
  return typeof value === 'string' ? value : undefined;
}

export class WorkspaceController {
  private state: WorkspaceState;
  private readonly listeners = new Set<() => void>();
  private readonly pendingSave = new MutableDisposable();
  /** Corrupted layouts whose backup is not in the storage, by project: saves keep them as they were stored. */
  private readonly unbacked = new Map<string, CorruptedLayout>();
  /** An unreadable projects value whose backup is not in the storage: no save replaces it until it is. */
  private unbackedProjects: string | null;
  /** The corrupted-layout notice, shown after the first display. */
  private pendingNotice: string | null = null;
  private briefNotices = 0;
  private readonly modelWatch = new MutableDisposable();
  private displayed = false;
  /** Set while Next tab or Previous tab selects: such a choice is saved with the next other change. */
  private cycling = false;
  /** Switch, create, set directory, delete, reorder and rename, on this state. */
  readonly projectOps: ProjectOperations;

  /** Start-up: the projects, the active project's layout, and the working directory last used. */
  constructor(private readonly deps: ControllerDeps) {
    const { projects, activeId, unbacked } = loadProjects(deps.store);
    this.unbackedProjects = unbacked;
    const project = projects.find((p) => p.id === activeId);
    // A project without a layout is a fresh one; anything else unusable is a corrupted layout.
    const stored = project?.layout ?? defaultDocument();
    const { model, corrupted } = loadLayout(stored);
    this.state = { projects, activeProjectId: activeId, model, notice: null, revision: 0 };
    // Backed up now, before anything can save: the window may close before the first display.
    if (corrupted && project !== undefined) this.layoutCorrupted(project);
    this.watch(model);
    let lastCwd: string | null = null;
    try {
      lastCwd = deps.store.storage.getItem(LAST_CWD_KEY);
    } catch {
      // Unreadable storage: the field starts empty.
    }
    // Only a stored directory replaces the field: the home directory may already have arrived.
    if (lastCwd !== null && lastCwd !== '') deps.shells.setCwd(lastCwd);
    this.projectOps = new ProjectOperations(this, {
      newId: () => deps.store.newId(),
      cwd: () => deps.shells.state().cwd,
      setCwd: (cwd) => {
        deps.shells.setCwd(cwd);
      },
      pickFolder: (start) => deps.pickFolder(start),
      disposeSession: (id) => deps.sessions.disposeSession(id),
      mayClose: deps.sessions.mayClose,
    });
  }

  readonly getState = (): WorkspaceState => this.state;

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  /**
   * Once, after the first display: the notice of a corrupted layout, and a terminal when the layout has
   * none, so that every start shows at least one.
   */
  afterFirstDisplay(): void {
    if (this.displayed) return;
    this.displayed = true;
    const notice = this.pendingNotice;
    this.pendingNotice = null;
    if (notice !== null) this.update({ notice });
    this.ensureTerminal();
  }

  /**
   * A layout without terminals gets one. Called as soon as the shells are known, so that the window's first
   * drawing already holds it and its shell is asked for without waiting for that drawing.
   */
  ensureTerminal(): void {
    if (tabIds(serializeLayout(this.state.model)).length === 0) this.newTerminal();
  }

  /** A save failed ("varnokel:storage-error"). */
  saveFailed(): void {
    this.update({ notice: SAVE_FAILED_NOTICE });
  }

  /** A notice from elsewhere (unreadable preferences); before the first display it waits for it. */
  announce(notice: string): void {
    if (this.displayed) this.update({ notice });
    else this.pendingNotice ??= notice;
  }

  dismissNotice(): void {
    this.update({ notice: null });
  }

  /** A notice that goes by itself: dismissed after ms unless another notice has taken its place. */
  showBriefNotice(notice: string, ms: number, setTimer: SetTimer): void {
    const shown = ++this.briefNotices;
    this.update({ notice });
    setTimer(ms, () => {
      // A later brief notice, the same text again included, keeps its own full time.
      if (this.state.notice === notice && this.briefNotices === shown) this.dismissNotice();
    });
  }

  // Hooks of the docking layout ----------------------------------------------------------------------

  /** What a tab shows: its terminal, active when it is the selected tab of the active tab set. */
  paneFor(tab: TabInfo): PaneInputs {
    const { model } = this.state;
    const active = model.activeTabSet();
    return {
      id: tab.id,
      shellKey: text(tab.config?.shellKey) ?? '',
      cwd: text(tab.config?.cwd) ?? '',
      isActive: active !== undefined && tab.parentId === active.id && model.selectedTab(active.id)?.id === tab.id,
    };
  }

  tabRendered(tabId: string): void {
    this.deps.sessions.refitTab(tabId, this.state.model.isTabVisible(tabId));
  }

  // Terminal operations ------------------------------------------------------------------------------

  newTerminal(options: NewTerminalOptions = {}): void {
    const { model } = this.state;
    const { store, shells } = this.deps;
    const id = store.newId();
    const active = model.activeTabSet();
    const selected = active === undefined ? undefined : model.selectedTab(active.id);
    const toolbar = shells.state();
    const shellKey = options.shellKey ?? toolbar.selectedShellKey;
    const rootDir = this.activeProject()?.rootDir;
    const selectedCwd = text(selected?.config?.cwd);
    let cwd: string;
    if (options.cwd !== undefined) cwd = options.cwd;
    else if (typeof rootDir === 'string') cwd = rootDir;
    else if (selectedCwd !== undefined && selectedCwd !== '') cwd = selectedCwd;
    else cwd = toolbar.cwd;
    const profile = shells.profileFor(shellKey);
    try {
      store.storage.setItem(LAST_CWD_KEY, cwd);
    } catch {
      // The terminal matters more than remembering its directory.
    }
    const target = active?.id ?? model.firstTabSet()?.id ?? model.rootRowId() ?? MAIN_TABSET_ID;
    model.addTab(
      { id, name: terminalTabName(profile.label, cwd), component: TERMINAL_COMPONENT, config: { shellKey, cwd } },
      target,
      options.place ?? 'center',
    );
  }

  /** A new terminal with the selected one's shell, in the directory its shell is in now. */
  async duplicateTerminal(): Promise<void> {
    this.newTerminal(await this.selectedTerminalAsItIs());
  }

  async split(place: 'right' | 'below'): Promise<void> {
    this.newTerminal({ ...(await this.selectedTerminalAsItIs()), place });
  }

  /** Selects the next (+1) or previous (-1) tab of the active tab set, wrapping around. */
  cycleTab(step: 1 | -1): void {
    const { model } = this.state;
    const active = model.activeTabSet();
    if (active === undefined || active.tabIds.length < 2) return;
    const count = active.tabIds.length;
    const next = active.tabIds[(active.selected + step + count) % count];
    if (next === undefined) return;
    this.cycling = true;
    try {
      model.selectTab(next);
    } finally {
      this.cycling = false;
    }
  }

  closeTerminal(): void {
    const { model } = this.state;
    const active = model.activeTabSet();
    const selected = active === undefined ? undefined : model.selectedTab(active.id);
    if (selected !== undefined) void this.closeTab(selected.id);
  }

  /** Closes a tab once it may close; the question may outlast a project switch, so the tab is looked up again. */
  async closeTab(tabId: string): Promise<void> {
    const { mayClose } = this.deps.sessions;
    if (mayClose !== undefined && !(await mayClose([tabId]))) return;
    const { model } = this.state;
    if (model.tab(tabId) !== undefined) model.deleteTab(tabId);
  }

  /** Toggles maximize of the active tab set (asked whether or not it can be maximized). */
  zoom(): void {
    const { model } = this.state;
    const active = model.activeTabSet();
    if (active !== undefined) model.toggleMaximize(active.id);
  }

  /** Ends the tab set's terminals one after another, then removes the tab set. */
  async closePane(tabSetId: string): Promise<void> {
    const { model } = this.state;
    const tabSet = model.tabSet(tabSetId);
    if (tabSet === undefined) return;
    const { mayClose } = this.deps.sessions;
    if (mayClose !== undefined && !(await mayClose(tabSet.tabIds))) return;
    for (const id of tabSet.tabIds) await this.deps.sessions.disposeSession(id);
    if (model.tabSet(tabSetId) !== undefined) model.deleteTabSet(tabSetId);
  }

  /** The folder picker, starting at the working directory; a chosen folder replaces it. */
  async browseForDirectory(): Promise<void> {
    const { shells } = this.deps;
    try {
      const folder = await this.deps.pickFolder(shells.state().cwd);
      if (folder !== null) shells.setCwd(folder);
    } catch {
      // A picker that fails sets nothing, as a cancelled one.
    }
  }

  // Saving -------------------------------------------------------------------------------------------

  /** Writes the model's layout 300 ms after the last change, for the project active now. */
  scheduleSave(model: DockModel): void {
    const projectId = this.state.activeProjectId;
    const { cwd } = this.deps.shells.state();
    this.pendingSave.value = this.deps.setTimer(SAVE_DELAY_MS, () => {
      this.save(projectId, model, cwd, this.state.activeProjectId);
    });
  }

  /** Writes the active project's layout now (before the interface unloads). */
  saveNow(): readonly ProjectRecord[] {
    this.pendingSave.value = undefined;
    const { activeProjectId, model } = this.state;
    return this.save(activeProjectId, model, this.deps.shells.state().cwd, activeProjectId);
  }

  /** Stops the pending save and the model subscription. */
  dispose(): void {
    this.pendingSave.dispose();
    this.modelWatch.dispose();
  }

  // The state the project operations change -----------------------------------------------------------

  /**
   * The layout to store for a project shown with this model. A corrupted value without its backup is the
   * user's only copy: it stays until a backup can be made.
   */
  layoutFor(projectId: string, model: DockModel): unknown {
    this.backUpCorruptedLayouts();
    const kept = this.unbacked.get(projectId);
    return kept === undefined ? serializeLayout(model) : kept.layout;
  }

  /**
   * Stores the list and the active id, and makes them the state also when the write fails. An unreadable
   * projects value without its backup is the user's only copy: it is not replaced until a backup is kept.
   */
  storeProjects(projects: readonly ProjectRecord[], activeProjectId: string): void {
    this.unbackedProjects = saveProjectsKeeping(this.deps.store, this.unbackedProjects, projects, activeProjectId);
    for (const id of [...this.unbacked.keys()]) if (!projects.some((p) => p.id === id)) this.unbacked.delete(id);
    this.update({ projects, activeProjectId });
  }

  /** Shows a project's loaded layout; a corrupted one is backed up and named in the notice. */
  showLayout(project: ProjectRecord, { model, corrupted }: LoadedLayout): void {
    if (corrupted) this.layoutCorrupted(project);
    this.watch(model);
    this.update({ model, revision: this.state.revision + 1 });
  }

  // --------------------------------------------------------------------------------------------------

  /** Gives the project the model's layout and the directory, and writes the list and the active id. */
  private save(projectId: string, model: DockModel, cwd: string, activeId: string): readonly ProjectRecord[] {
    const layout = this.layoutFor(projectId, model);
    const projects = this.state.projects.map((p) => (p.id === projectId ? { ...p, layout, lastCwd: cwd } : p));
    this.storeProjects(projects, activeId);
    return projects;
  }

  /**
   * A project's stored layout failed to load: it is backed up, and the notice names the project (after the
   * first display). Without a backup the stored value is the user's only copy, so it is kept as it was.
   */
  private layoutCorrupted(project: ProjectRecord): void {
    this.unbacked.set(project.id, { projectId: project.id, name: project.name, layout: project.layout });
    const notice = this.backUp(project.id);
    if (notice === null) return;
    if (this.displayed) this.update({ notice });
    else this.pendingNotice = notice;
  }

  /** Tries again to back up the corrupted layouts that have no backup; one that succeeds corrects the notice. */
  private backUpCorruptedLayouts(): void {
    for (const corrupted of [...this.unbacked.values()]) {
      const shownBefore = unbackedLayoutNotice(corrupted.name);
      const notice = this.backUp(corrupted.projectId);
      if (notice === null || notice === shownBefore) continue;
      if (!this.displayed) this.pendingNotice = notice;
      else if (this.state.notice === shownBefore) this.update({ notice });
    }
  }

  /** Writes one backup; the notice that says whether it was kept. */
  private backUp(projectId: string): string | null {
    const corrupted = this.unbacked.get(projectId);
    if (corrupted === undefined) return null;
    const { kept, notice } = corruptedLayoutBackup(this.deps.store, projectId, corrupted.name, corrupted.layout);
    if (kept) this.unbacked.delete(projectId);
    return notice;
  }

  private activeProject(): ProjectRecord | undefined {
    return this.state.projects.find((p) => p.id === this.state.activeProjectId);
  }

  /** The selected tab's shell and directory, as given values for a new terminal. */
  private selectedTerminal(): NewTerminalOptions {
    const { model } = this.state;
    const active = model.activeTabSet();
    const config = active === undefined ? undefined : model.selectedTab(active.id)?.config;
    const options: NewTerminalOptions = {};
    const shellKey = text(config?.shellKey);
    const cwd = text(config?.cwd);
    if (shellKey !== undefined) options.shellKey = shellKey;
    if (cwd !== undefined) options.cwd = cwd;
    return options;
  }

  /** The selected terminal's shell and directory, the directory as its shell has it now where that is known. */
  private async selectedTerminalAsItIs(): Promise<NewTerminalOptions> {
    const options = this.selectedTerminal();
    const tab = this.state.model.activeTab();
    if (tab === undefined) return options;
    const live = await this.deps.sessions.workingDirectory(tab.id).catch(() => null);
    return live === null ? options : { ...options, cwd: live };
  }

  private watch(model: DockModel): void {
    this.modelWatch.value = toDisposable(model.onChange((change) => this.modelChanged(model, change)));
  }

  private modelChanged(model: DockModel, change: ModelChange): void {
    const { kind, data } = change;
    if (kind === 'deleteTab' && typeof data.id === 'string') void this.deps.sessions.disposeSession(data.id);
    if (kind === 'deleteTabSet' && Array.isArray(data.tabIds)) {
      for (const id of data.tabIds as unknown[]) if (typeof id === 'string') void this.deps.sessions.disposeSession(id);
    }
    // A tab chosen with the pointer is saved like any change: in the active tab set the docking component
    // sends nothing but the selection, and a crash would lose the choice.
    if (kind !== 'selectTab' || !this.cycling) this.scheduleSave(model);
    if (model === this.state.model) this.update({ revision: this.state.revision + 1 });
  }

  private update(change: Partial<WorkspaceState>): void {
    this.state = { ...this.state, ...change };
    for (const listener of [...this.listeners]) listener();
  }
}
