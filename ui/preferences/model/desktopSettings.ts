// What the desktop says about the look of text, as the host last told it: the theme that follows the
// desktop and the cursor's blinking take it. GTK's defaults until the host answers, and outside a host.
import { ObservedValue } from '../../common/observedValue';
import type { DesktopLook } from '../../host/model/contract';
import { CURSOR_BLINK_TIMEOUT_MS } from '../../terminal/model/cursorBlink';

export const DEFAULT_DESKTOP_SETTINGS: DesktopLook = { colorScheme: null, cursorBlink: true, cursorBlinkTimeoutMs: CURSOR_BLINK_TIMEOUT_MS };

export class DesktopSettings extends ObservedValue<DesktopLook> {
  constructor() {
    super(DEFAULT_DESKTOP_SETTINGS);
  }
}
