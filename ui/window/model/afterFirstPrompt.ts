// Work the first prompt does not need (the update check, the sponsored feed, removing old tabs' scrollback)
// waits until the first terminal has drawn its shell's output, so that none of it stands between the start
// and the prompt on screen. Nothing waits for ever: a shell that runs but prints nothing, or a page that
// never starts a terminal, lets the work go after a while. Plain logic: the timer is handed in.
import { DisposableStore, type SetTimer } from '../../common/lifecycle';

export interface AfterFirstPromptDeps {
  setTimer: SetTimer;
  log(message: string, detail: unknown): void;
}

/** From the first drawn output: the frame is painted and the window has shown it by then. */
export const SETTLE_MS = 250;
/** From a shell's start without any output drawn since. */
export const QUIET_SHELL_MS = 1000;
/** From the page's start, whatever happens. */
export const GIVE_UP_MS = 5000;

export class AfterFirstPrompt {
  private queue: (() => void)[] | null = [];
  private readonly timers = new DisposableStore();
  private drawn = false;
  private shellSeen = false;

  constructor(private readonly deps: AfterFirstPromptDeps) {
    this.timers.add(deps.setTimer(GIVE_UP_MS, () => this.release()));
  }

  /** The work has been let go: what is handed to run now runs at once. */
  get released(): boolean {
    return this.queue === null;
  }

  /** Runs task once the first prompt is on screen, in the order handed in; at once after that. */
  run(task: () => void): void {
    if (this.queue === null) this.runOne(task);
    else this.queue.push(task);
  }

  /** A shell's start was answered (or failed: its notice is all it will show). */
  shellStarted(): void {
    if (this.queue === null || this.shellSeen) return;
    this.shellSeen = true;
    this.timers.add(this.deps.setTimer(QUIET_SHELL_MS, () => this.release()));
  }

  /** A terminal has drawn output for the first time. */
  outputDrawn(): void {
    if (this.queue === null || this.drawn) return;
    this.drawn = true;
    this.timers.add(this.deps.setTimer(SETTLE_MS, () => this.release()));
  }

  private release(): void {
    const tasks = this.queue;
    if (tasks === null) return;
    this.queue = null;
    this.timers.dispose();
    for (const task of tasks) this.runOne(task);
  }

  // One failing task must not keep the others from running.
  private runOne(task: () => void): void {
    try {
      task();
    } catch (error) {
      this.deps.log('deferred start-up work failed', error);
    }
  }
}
