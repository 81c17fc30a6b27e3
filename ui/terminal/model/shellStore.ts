// The shell and working directory that new terminals start with, for the toolbar and the workspace.
// A small observable store: snapshots are immutable, so a view can subscribe to them as they are.
import type { ShellCatalogue, ShellProfile } from '../../host/model/contract';
import {
  catalogueProfileFor,
  defaultShellKey,
  detectGitBash,
  listedProfiles,
  profileFor,
  shellProfiles,
  WINDOWS_DEFAULT_SHELL,
} from './shellProfiles';

export interface ShellState {
  /** Key of the shell new terminals get when nothing else decides. */
  readonly selectedShellKey: string;
  /** The working-directory field's text. */
  readonly cwd: string;
  /** Every profile of the policy in force, in list order. */
  readonly profiles: readonly ShellProfile[];
  readonly gitBashAvailable: boolean;
}

export interface ShellStartDeps {
  inHost: boolean;
  /** The host's shell catalogue; null from a host without one (the Windows edition), whose shells are the Windows table. */
  shellCatalogue(): Promise<ShellCatalogue | null>;
  homeDir(): Promise<string>;
  /** The host's `path_exists`: the Git Bash probe of the Windows table. */
  pathExists(path: string): Promise<boolean>;
}

export class ShellStore {
  private state: ShellState;
  /** The host's catalogue once known; without it (a browser preview) the Windows table is in force. */
  private catalogue: ShellCatalogue | null = null;
  private readonly listeners = new Set<() => void>();
  private started: Promise<void> | null = null;

  constructor(initialCwd = '') {
    this.state = {
      selectedShellKey: WINDOWS_DEFAULT_SHELL,
      cwd: initialCwd,
      profiles: shellProfiles.map((profile) => ({ ...profile })),
      gitBashAvailable: true,
    };
  }

  readonly getState = (): ShellState => this.state;

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  /** The profile a terminal with this key starts. */
  profileFor(key: string | undefined): ShellProfile {
    return this.catalogue === null ? profileFor(key) : catalogueProfileFor(this.catalogue, key);
  }

  /** The shell list as the toolbar shows it. */
  listedProfiles(): ShellProfile[] {
    return listedProfiles(this.state.profiles, this.state.gitBashAvailable);
  }

  selectShell(key: string): void {
    this.update({ selectedShellKey: key });
  }

  setCwd(cwd: string): void {
    this.update({ cwd });
  }

  /**
   * Runs the start-up once: the host's shell catalogue, and the home directory for an empty field.
   * Settles when both have; failures leave the state as it was.
   */
  start(deps: ShellStartDeps): Promise<void> {
    this.started ??= Promise.all([this.loadCatalogue(deps), this.fillHomeDir(deps)]).then(() => undefined);
    return this.started;
  }

  private async loadCatalogue(deps: ShellStartDeps): Promise<void> {
    if (!deps.inHost) return;
    let catalogue: ShellCatalogue | null;
    try {
      catalogue = await deps.shellCatalogue();
    } catch {
      catalogue = { shells: [], loginShell: null };
    }
    if (catalogue === null) {
      await this.findGitBash(deps);
      return;
    }
    this.catalogue = catalogue;
    this.update({
      selectedShellKey: defaultShellKey(catalogue) ?? '',
      profiles: catalogue.shells.map((profile) => ({ ...profile, args: [...profile.args] })),
    });
  }

  /** The Windows table in a host: Git Bash is where the probe finds it, and is not offered when it finds none. */
  private async findGitBash(deps: ShellStartDeps): Promise<void> {
    let home = '';
    try {
      home = await deps.homeDir();
    } catch {
      // The candidates under the home directory are then tried from the root.
    }
    let found: boolean;
    try {
      found = await detectGitBash((path) => deps.pathExists(path), home);
    } catch {
      return; // a failed probe leaves Git Bash offered, with its program as it was
    }
    this.update({ profiles: shellProfiles.map((profile) => ({ ...profile })), gitBashAvailable: found });
  }

  private async fillHomeDir(deps: ShellStartDeps): Promise<void> {
    if (this.state.cwd !== '') return;
    let home: string;
    try {
      home = await deps.homeDir();
    } catch {
      return;
    }
    // Text the user typed while the host was answering wins.
    if (this.getState().cwd === '') this.update({ cwd: home });
  }

  private update(change: Partial<ShellState>): void {
    this.state = { ...this.state, ...change };
    for (const listener of [...this.listeners]) listener();
  }
}
