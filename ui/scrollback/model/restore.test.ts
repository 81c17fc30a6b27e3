import { describe, expect, it } from 'vitest';
import { restoredScreen, restoreMarker, SETTLE_AFTER_RESTORE } from './restore';

describe('the restore marker', () => {
  const now = new Date(2026, 11, 16, 21, 30);
  it.each([
    ['the same day', new Date(2026, 11, 16, 14, 2), '\u2014 restored, saved 14:02 \u2014'],
    ['just after midnight', new Date(2026, 11, 16, 0, 5), '\u2014 restored, saved 00:05 \u2014'],
    ['another day', new Date(2026, 11, 15, 23, 59), '\u2014 restored, saved 15 Dec 23:59 \u2014'],
    ['another month, same day number', new Date(2026, 10, 16, 9, 0), '\u2014 restored, saved 16 Nov 09:00 \u2014'],
    ['another year', new Date(2025, 0, 3, 7, 45), '\u2014 restored, saved 3 Jan 2025 07:45 \u2014'],
  ])('says when it was saved, in local time: %s', (_what, saved, marker) => {
    expect(restoreMarker(saved, now)).toBe(marker);
  });

  it('follows the saved text on a dim line of its own, after the text’s state has been ended', () => {
    const savedAt = new Date(2026, 11, 16, 14, 2).getTime();
    const screen = restoredScreen('\x1b[31mred\x1b[?1049h\x1b[?2004h', savedAt, now.getTime());
    expect(screen).toBe(
      `\x1b[31mred\x1b[?1049h\x1b[?2004h${SETTLE_AFTER_RESTORE}\r\n\x1b[2m\u2014 restored, saved 14:02 \u2014\x1b[0m\r\n`,
    );
    // Back to plain text on the normal screen, with no mouse reports or bracketed paste for the new shell.
    for (const reset of ['\x1b[0m', '\x1b[?1047l', '\x1b[?1000l', '\x1b[?1002l', '\x1b[?1003l', '\x1b[?2004l', '\x1b[?1l']) {
      expect(SETTLE_AFTER_RESTORE).toContain(reset);
    }
  });
});
