// What the desktop says about the look of text, as the host last told it: the theme that follows the
// desktop and the cursor's blinking take it. GTK's defaults until the host answers, and outside a host.
import type { DesktopLook } from '../../host/model/contract';
import { CURSOR_BLINK_TIMEOUT_MS } from '../../terminal/model/cursorBlink';

export const DEFAULT_DESKTOP_SETTINGS: DesktopLook = { colorScheme: null, cursorBlink: true, cursorBlinkTimeoutMs: CURSOR_BLINK_TIMEOUT_MS };

export class DesktopSettings {
  private look: DesktopLook = DEFAULT_DESKTOP_SETTINGS;
  private readonly listeners = new Set<() => void>();

  readonly get = (): DesktopLook => this.look;

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  set(look: DesktopLook): void {
    this.look = look;
    for (const listener of [...this.listeners]) listener();
  }
}
