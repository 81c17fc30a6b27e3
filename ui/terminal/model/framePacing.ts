// When a terminal may draw again. While output floods in, a frame every display refresh spends the web
// view (and the host that shows its pictures) on screens nobody can read, and that time is taken from
// parsing and from the keys the user types. During a flood the terminal draws a few times a second; at any
// other time it draws at every frame, as before. While the user types into a flood it draws more often, so an
// echo (and the screen after Ctrl+C) is not held back long; not at every frame, whose cost would delay the
// echo itself. Enter ends the typing, as the line it hands over is what floods next.
import typing from '../../../shared/typing.json';

export interface FramePacingRules {
  /** Output counted over this many milliseconds (the current and the previous window) ... */
  windowMs: number;
  /** ... makes a flood when it reaches this many units (bytes or UTF-16 units, as written). */
  floodUnits: number;
  /** The least time between two frames during a flood; 0 switches pacing off. */
  floodFrameMs: number;
  /** The same while the user types: for `typingMs` after a key press (not Enter). */
  typingFrameMs: number;
  typingMs: number;
}

/**
 * Tuned with bench/terminal-throughput.sh --pacing and bench/terminal-flood.sh (docs/terminal-performance.md,
 * "Drawing during a flood" and "The pace of a flood"). The typing numbers are shared with the host, whose
 * flow control narrows for the same span after a key (shared/typing.json).
 */
export const FRAME_PACING: FramePacingRules = {
  windowMs: 100,
  floodUnits: 32 * 1024,
  floodFrameMs: 100,
  typingFrameMs: typing.typingFrameMs,
  typingMs: typing.typingLastsMs,
};

export class FramePacer {
  private windowStart = -Infinity;
  private current = 0;
  private previous = 0;
  private lastFrame = -Infinity;
  private typingUntil = -Infinity;

  constructor(private readonly rules: FramePacingRules = FRAME_PACING) {}

  /** Output of this size was handed to the terminal at now. */
  wrote(units: number, now: number): void {
    this.roll(now);
    this.current += units;
  }

  /** A key was pressed at now. */
  keyPressed(now: number, enter: boolean): void {
    this.typingUntil = enter ? -Infinity : now + this.rules.typingMs;
  }

  /** Whether a frame due at now may draw; a frame that may not is asked again at the next display frame. */
  mayDraw(now: number): boolean {
    if (this.rules.floodFrameMs <= 0 || !this.flooding(now)) return true;
    const pace = now < this.typingUntil ? Math.min(this.rules.typingFrameMs, this.rules.floodFrameMs) : this.rules.floodFrameMs;
    return now - this.lastFrame >= pace;
  }

  /** A frame was drawn at now. */
  drew(now: number): void {
    this.lastFrame = now;
  }

  flooding(now: number): boolean {
    this.roll(now);
    return this.current + this.previous >= this.rules.floodUnits;
  }

  private roll(now: number): void {
    const elapsed = now - this.windowStart;
    if (elapsed < this.rules.windowMs) return;
    // One window later the current count becomes the previous one; after a longer pause both are stale.
    this.previous = elapsed < 2 * this.rules.windowMs ? this.current : 0;
    this.current = 0;
    this.windowStart = elapsed < 2 * this.rules.windowMs ? this.windowStart + this.rules.windowMs : now;
  }
}
