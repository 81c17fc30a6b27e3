import { describe, expect, it } from 'vitest';
import { terminalLook } from './look';
import { DEFAULT_PREFERENCES } from './preferences';

describe("the cursor's blinking in every terminal", () => {
  it.each([
    ['follows the desktop that blinks', null, true, true],
    ['follows the desktop that does not', null, false, false],
    ['keeps a chosen on against the desktop', true, false, true],
    ['keeps a chosen off against the desktop', false, true, false],
  ] as const)('%s', (_case, chosen, desktopBlinks, blinks) => {
    const look = terminalLook(
      { ...DEFAULT_PREFERENCES, cursorBlink: chosen },
      { fonts: 'monospace', cursorBlink: desktopBlinks, cursorBlinkTimeoutMs: 4000 },
      'monospace',
    );
    expect(look.cursorBlink).toBe(blinks);
    // The timeout is always the desktop's: there is no preference of its own.
    expect(look.cursorBlinkTimeoutMs).toBe(4000);
  });
});
