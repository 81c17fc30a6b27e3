// Which let-go terminals (letGo.ts) are made anew before they are shown, so the click that shows one does not
// wait for its text to be parsed. The pointer tells early: a press on a tab button comes 50–150 ms before the
// click that selects it, and a pointer resting on the button for a moment is about to press it. A pointer
// crossing the tab bar stays on no button that long and wakes nothing. Plain logic: the caller says where
// the pointer is and makes the terminals anew.
import type { Disposable, SetTimer } from '../../common/lifecycle';

/** Resting on a tab button this long wakes its terminal. */
export const WAKE_REST_MS = 400;

export interface WakeTargets {
  /** Let go and not shown: only such a terminal has anything to wake. */
  asleep(id: string): boolean;
  /** Makes the terminal anew without showing it. */
  wake(id: string): void;
}

export class EarlyWake implements Disposable {
  private resting: { readonly id: string; readonly timer: Disposable } | null = null;

  constructor(
    private readonly targets: WakeTargets,
    private readonly setTimer: SetTimer,
  ) {}

  /** The pointer pressed what shows these terminals: a tab button, a project entry. */
  pressed(ids: readonly string[]): void {
    this.stopResting();
    for (const id of ids) this.wakeAsleep(id);
  }

  /** The pointer came onto a tab button. */
  entered(id: string): void {
    if (this.resting?.id === id) return;
    this.stopResting();
    if (!this.targets.asleep(id)) return;
    const timer = this.setTimer(WAKE_REST_MS, () => {
      this.resting = null;
      this.wakeAsleep(id);
    });
    this.resting = { id, timer };
  }

  /** The pointer left the tab button it was on. */
  left(): void {
    this.stopResting();
  }

  dispose(): void {
    this.stopResting();
  }

  private wakeAsleep(id: string): void {
    // Asked again when it is due: it may have been shown, closed or woken meanwhile.
    if (this.targets.asleep(id)) this.targets.wake(id);
  }

  private stopResting(): void {
    this.resting?.timer.dispose();
    this.resting = null;
  }
}
