// The cursor blinks only for a while after the user last did something in the terminal, as GTK's text
// cursors do: every blink repaints, and a terminal left alone would otherwise cost CPU for ever.
import { MutableDisposable, type Disposable, type SetTimer } from '../../common/lifecycle';

/** From the last key, paste or focus: GTK's default blink timeout, where the desktop sets none. */
export const CURSOR_BLINK_TIMEOUT_MS = 10_000;

export interface CursorBlinkDeps {
  setTimer: SetTimer;
  setBlinking(on: boolean): void;
}

export class CursorBlinkTimeout implements Disposable {
  private readonly timer = new MutableDisposable();
  private blinking: boolean;

  /** `blink`: whether the cursor blinks at all; it starts blinking, for the timeout's length. */
  constructor(
    private readonly deps: CursorBlinkDeps,
    private blink: boolean,
    private timeoutMs: number = CURSOR_BLINK_TIMEOUT_MS,
  ) {
    this.blinking = blink;
    this.activity();
  }

  /** A key, a paste or the focus: the cursor blinks again, and the timeout starts over. */
  activity(): void {
    if (!this.blink) return;
    if (!this.blinking) {
      this.blinking = true;
      this.deps.setBlinking(true);
    }
    this.timer.value = this.deps.setTimer(this.timeoutMs, () => {
      this.blinking = false;
      this.deps.setBlinking(false);
    });
  }

  /** The preference or the desktop's timeout changed: blinking starts at once (for the timeout) or stops. */
  setBlink(blink: boolean, timeoutMs: number = this.timeoutMs): void {
    if (blink === this.blink && timeoutMs === this.timeoutMs) return;
    const newTimeoutOnly = blink === this.blink;
    this.blink = blink;
    this.timeoutMs = timeoutMs;
    // Only a cursor blinking now starts its new timeout; one left alone stays still until the next activity.
    if (newTimeoutOnly) {
      if (blink && this.blinking) this.activity();
      return;
    }
    if (blink) {
      this.activity();
      return;
    }
    this.timer.value = undefined;
    if (this.blinking) {
      this.blinking = false;
      this.deps.setBlinking(false);
    }
  }

  dispose(): void {
    this.timer.dispose();
  }
}
