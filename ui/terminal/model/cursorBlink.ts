// The cursor blinks while the user types and stops after a while without input, as GTK's own text fields
// do (its gtk-cursor-blink-timeout): a still cursor costs no redraws on an idle machine. The timeout lives
// here and nowhere else.
import { MutableDisposable, type SetTimer } from '../../common/lifecycle';

/** GTK's default blink timeout: ten seconds without input. */
export const BLINK_TIMEOUT_MS = 10_000;

export class CursorBlinkTimeout {
  private blinking = true;
  private disposed = false;
  private readonly timer = new MutableDisposable();

  constructor(
    private readonly setTimer: SetTimer,
    /** Runs when the cursor starts or stops blinking. */
    private readonly changed: () => void,
    private readonly timeoutMs = BLINK_TIMEOUT_MS,
  ) {
    this.restart();
  }

  /** Whether the cursor blinks now (where the preference lets it). */
  get active(): boolean {
    return this.blinking;
  }

  /** A key press or a click: the cursor blinks again, for another timeout. */
  input(): void {
    if (this.disposed) return;
    this.restart();
    if (this.blinking) return;
    this.blinking = true;
    this.changed();
  }

  dispose(): void {
    this.disposed = true;
    this.timer.dispose();
  }

  private restart(): void {
    this.timer.value = this.setTimer(this.timeoutMs, () => {
      this.blinking = false;
      this.changed();
    });
  }
}
