// The project operations: switch, create, set directory, delete, reorder and rename. They decide the new
// project list; the workspace controller, the one owner of the workspace state and its storage, stores it at
// once. The sidebar is their only caller. A hidden project's terminals keep running in the session registry
// and are shown again by tab id.
import type { DockModel } from './dockModel';
import { defaultDocument, loadLayout, tabIds, type LoadedLayout } from './layoutDocument';
import type { ProjectRecord } from './projectStore';

/** What the operations change: the workspace controller. */
export interface ProjectWorkspace {
  getState(): { readonly projects: readonly ProjectRecord[]; readonly activeProjectId: string; readonly model: DockModel };
  /** The layout to store for a project shown with this model. */
  layoutFor(projectId: string, model: DockModel): unknown;
  /** Stores the list and the active id, and makes them the state also when the write fails. */
  storeProjects(projects: readonly ProjectRecord[], activeProjectId: string): void;
  /** Shows a project's loaded layout; a corrupted one is backed up and named in the notice. */
  showLayout(project: ProjectRecord, loaded: LoadedLayout): void;
  /** Writes the active project's layout now; gives the list it stored. */
  saveNow(): readonly ProjectRecord[];
}

export interface ProjectOpsDeps {
  /** A new project's id. */
  newId(): string;
  /** The toolbar's working directory. */
  cwd(): string;
  setCwd(cwd: string): void;
  /** The folder picker; null when cancelled. */
  pickFolder(start: string): Promise<string | null>;
  /** Ends a terminal session and its shell; an id without a session is passed over. */
  disposeSession(id: string): Promise<void>;
  /** Whether these terminals may close: asks first when their shells run a program. */
  mayClose?: (tabIds: readonly string[]) => Promise<boolean>;
}

/** A stored directory that names one: stored files may hold anything. */
export function directoryOf(value: unknown): string | undefined {
  return typeof value === 'string' && value !== '' ? value : undefined;
}

export class ProjectOperations {
  constructor(
    private readonly workspace: ProjectWorkspace,
    private readonly deps: ProjectOpsDeps,
  ) {}

  /** Shows another project; the one left keeps its terminals running. */
  switchTo(projectId: string): void {
    const { projects, activeProjectId, model } = this.workspace.getState();
    const target = projects.find((p) => p.id === projectId);
    if (projectId === activeProjectId || target === undefined) return;
    const layout = this.workspace.layoutFor(activeProjectId, model);
    const cwd = this.deps.cwd();
    this.store(
      projects.map((p) => (p.id === activeProjectId ? { ...p, layout, lastCwd: cwd } : p)),
      projectId,
    );
    // A project without a layout is a fresh one.
    this.workspace.showLayout(target, loadLayout(target.layout ?? defaultDocument()));
    if (typeof target.rootDir === 'string') this.deps.setCwd(target.rootDir);
    else if (typeof target.lastCwd === 'string') this.deps.setCwd(target.lastCwd);
  }

  /** Adds a project with an empty layout and shows it; the folder picker then offers it a directory. */
  async create(name: string): Promise<void> {
    const trimmed = name.trim();
    if (trimmed === '') return;
    const { projects, activeProjectId, model } = this.workspace.getState();
    const layout = this.workspace.layoutFor(activeProjectId, model);
    const project: ProjectRecord = { id: this.deps.newId(), name: trimmed, layout: defaultDocument() };
    this.store([...projects.map((p) => (p.id === activeProjectId ? { ...p, layout } : p)), project], project.id);
    this.workspace.showLayout(project, loadLayout(defaultDocument()));
    const folder = await this.pick(this.deps.cwd());
    if (folder === null || !this.setRootDir(project.id, folder)) return;
    if (this.workspace.getState().activeProjectId === project.id) this.deps.setCwd(folder);
  }

  /** The folder picker for a project's directory; the working directory stays as it is. */
  async setDirectory(projectId: string): Promise<void> {
    const project = this.workspace.getState().projects.find((p) => p.id === projectId);
    if (project === undefined) return;
    const folder = await this.pick(directoryOf(project.rootDir) ?? this.deps.cwd());
    if (folder !== null) this.setRootDir(projectId, folder);
  }

  /** Removes a project and ends its terminals, once they may close; the last project stays. */
  async delete(projectId: string): Promise<void> {
    const before = this.workspace.saveNow();
    const asked = before.find((p) => p.id === projectId);
    if (asked === undefined || before.length < 2) return;
    const { mayClose } = this.deps;
    if (mayClose !== undefined && !(await mayClose(tabIds(asked.layout)))) return;
    // Read again: the question may have outlasted a switch, a rename or a new tab.
    const saved = this.workspace.saveNow();
    const deleted = saved.find((p) => p.id === projectId);
    const remaining = saved.filter((p) => p.id !== projectId);
    const [first] = remaining;
    if (deleted === undefined || first === undefined) return;
    const wasActive = this.workspace.getState().activeProjectId === projectId;
    const activeId = wasActive ? first.id : this.workspace.getState().activeProjectId;
    this.store(remaining, activeId);
    // Not waited for: the shells end on their own time.
    for (const id of tabIds(deleted.layout)) void this.deps.disposeSession(id).catch(() => undefined);
    // As stored: a project whose layout is missing here counts as corrupted.
    if (wasActive) this.workspace.showLayout(first, loadLayout(first.layout));
  }

  /** Moves the dragged project to the place the target had: after it when dragged down, before it when up. */
  reorder(draggedId: string, targetId: string): void {
    const { projects, activeProjectId } = this.workspace.getState();
    const from = projects.findIndex((p) => p.id === draggedId);
    const to = projects.findIndex((p) => p.id === targetId);
    if (from < 0 || to < 0 || from === to) return;
    const list = [...projects];
    const [moved] = list.splice(from, 1);
    if (moved === undefined) return;
    list.splice(to, 0, moved);
    this.store(list, activeProjectId);
  }

  rename(projectId: string, name: string): void {
    const trimmed = name.trim();
    const { projects, activeProjectId } = this.workspace.getState();
    if (trimmed === '' || !projects.some((p) => p.id === projectId)) return;
    this.store(
      projects.map((p) => (p.id === projectId ? { ...p, name: trimmed } : p)),
      activeProjectId,
    );
  }

  // --------------------------------------------------------------------------------------------------

  private store(projects: readonly ProjectRecord[], activeId: string): void {
    this.workspace.storeProjects(projects, activeId);
  }

  /** The chosen folder; null when the picker was cancelled or failed. */
  private async pick(start: string): Promise<string | null> {
    try {
      return await this.deps.pickFolder(start);
    } catch {
      return null;
    }
  }

  /**
   * Sets a project's directory in the list as it is now (a save may have run while the picker was open);
   * false when the project has gone meanwhile.
   */
  private setRootDir(projectId: string, folder: string): boolean {
    const { projects, activeProjectId } = this.workspace.getState();
    if (!projects.some((p) => p.id === projectId)) return false;
    this.store(
      projects.map((p) => (p.id === projectId ? { ...p, rootDir: folder } : p)),
      activeProjectId,
    );
    return true;
  }
}
