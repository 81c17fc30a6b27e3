// The mount sequence of a terminal pane, apart from the DOM: what the pane does, in which order, and
// what it re-checks after every wait, since the pane or the session can go meanwhile.
import { DisposableStore, type Disposable, type SetTimer } from '../../common/lifecycle';

/** The two delayed refits after mounting: layout settles over a few frames after a pane appears. */
export const REFIT_DELAYS_MS = [150, 600] as const;

export interface PaneSession {
  readonly disposed: boolean;
  readonly spawned: boolean;
}

export interface PaneMountDeps<S extends PaneSession> {
  openSession(): Promise<S>;
  /** Whether the pane's container is still in place. */
  containerExists(): boolean;
  /** Puts the terminal's view into the container: moves an existing view (and redraws it), or creates it. */
  show(session: S): void;
  flushPendingOutput(session: S): void;
  /** Read at the moment of focusing, so a change while the session opens counts. */
  isActive(): boolean;
  focus(session: S): void;
  refit(session: S): void;
  spawnShell(session: S): Promise<void>;
  setTimer: SetTimer;
  /** Calls back on every change of the container's size; disposing the result stops it. */
  observeSize(onChange: () => void): Disposable;
}

/** Runs the mount sequence; disposing the result marks the pane gone and stops its timers and size observer. */
export function mountPane<S extends PaneSession>(deps: PaneMountDeps<S>): Disposable {
  const watching = new DisposableStore();
  const stopped = (session: S): boolean => watching.isDisposed || session.disposed;

  void (async () => {
    const session = await deps.openSession();
    if (stopped(session) || !deps.containerExists()) return;
    deps.show(session);
    deps.flushPendingOutput(session);
    if (deps.isActive()) deps.focus(session);
    deps.refit(session);
    // The shell starts with the size just fitted; a hidden pane leaves it at the emulator's default.
    if (!session.spawned) await deps.spawnShell(session);
    if (stopped(session)) return;
    for (const delay of REFIT_DELAYS_MS) watching.add(deps.setTimer(delay, () => deps.refit(session)));
    watching.add(deps.observeSize(() => deps.refit(session)));
  })();

  return watching;
}
