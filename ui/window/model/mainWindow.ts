// The main window's own state and rules: the sidebar width and its resizer, and what a press on the
// window's drag surfaces does.

export const DEFAULT_SIDEBAR_WIDTH = 220;
export const MIN_SIDEBAR_WIDTH = 150;
export const MAX_SIDEBAR_WIDTH = 480;

/** The width a stored text stands for: missing, zero or not a number gives 220; a number is used as it is. */
export function storedSidebarWidth(text: string | null): number {
  if (text === null) return DEFAULT_SIDEBAR_WIDTH;
  const width = Number(text);
  return Number.isFinite(width) && width !== 0 ? width : DEFAULT_SIDEBAR_WIDTH;
}

/** Tracks one press on the resizer: the width follows the pointer's horizontal movement, within the limits. */
export class SidebarResize {
  constructor(
    private readonly startWidth: number,
    private readonly startX: number,
  ) {}

  widthAt(x: number): number {
    return Math.min(MAX_SIDEBAR_WIDTH, Math.max(MIN_SIDEBAR_WIDTH, this.startWidth + x - this.startX));
  }
}

export type PressAction = 'toggleMaximize' | 'none';

/** How long and how far apart two presses may be to count as a double-click. */
export const DOUBLE_PRESS_MS = 500;
export const DOUBLE_PRESS_DISTANCE = 4;
/** How far the pointer goes with the button held before the window moves. */
export const MOVE_THRESHOLD = 3;

export interface Point {
  x: number;
  y: number;
}

export interface Press extends Point {
  /** Milliseconds, any clock. */
  time: number;
  /** The platform's click count of this press. */
  clickCount: number;
}

/**
 * Decides what left-button presses on a drag surface do: the window moves once the pointer has gone a few
 * pixels with the button held, and the second press of a double-click toggles maximize. The move waits for
 * the pointer to go: the host begins it asynchronously, and one begun after a quick click's release leaves
 * the window manager moving the window until the next click, which it then swallows.
 */
export class DragSurfacePresses {
  private last: Press | null = null;
  private held: Point | null = null;

  press(press: Press): PressAction {
    const last = this.last;
    const paired =
      last !== null &&
      press.time - last.time <= DOUBLE_PRESS_MS &&
      Math.abs(press.x - last.x) <= DOUBLE_PRESS_DISTANCE &&
      Math.abs(press.y - last.y) <= DOUBLE_PRESS_DISTANCE;
    if (press.clickCount === 2 || (press.clickCount === 1 && paired)) {
      this.last = null;
      this.held = null;
      return 'toggleMaximize';
    }
    // A third press of a triple-click neither moves nor toggles the window back.
    this.last = press.clickCount === 1 ? press : null;
    this.held = press.clickCount === 1 ? { x: press.x, y: press.y } : null;
    return 'none';
  }

  /** The pointer moved with the button held: true once, when the window is to start moving. */
  moved(point: Point): boolean {
    const held = this.held;
    if (held === null) return false;
    if (Math.abs(point.x - held.x) < MOVE_THRESHOLD && Math.abs(point.y - held.y) < MOVE_THRESHOLD) return false;
    this.held = null;
    this.last = null;
    return true;
  }

  released(): void {
    this.held = null;
  }

  /** A press anywhere else breaks a double-click. */
  reset(): void {
    this.last = null;
    this.held = null;
  }
}
