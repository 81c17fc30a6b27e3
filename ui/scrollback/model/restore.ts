// What a restored terminal shows before its new shell: the text saved from the last run, then one dim line
// that says when it was saved.

const RESET = '\x1b[0m';
const DIM = '\x1b[2m';

/**
 * Ends whatever state the saved text left behind, so the new shell starts as in a fresh terminal: plain
 * attributes, the normal screen, no mouse reports, no bracketed paste, normal cursor keys and keypad, a
 * visible cursor, wrapping on, insert mode off. The cursor stays where the text left it.
 */
export const SETTLE_AFTER_RESTORE =
  RESET + '\x1b[?1047l\x1b[?1000l\x1b[?1002l\x1b[?1003l\x1b[?1006l\x1b[?2004l\x1b[?1l\x1b>\x1b[?25h\x1b[?7h\x1b[4l';

const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
const two = (n: number): string => String(n).padStart(2, '0');

/** The save time in local time: the clock alone on the same day, with the date before it on another. */
export function savedTimeText(saved: Date, now: Date): string {
  const clock = `${two(saved.getHours())}:${two(saved.getMinutes())}`;
  const sameYear = saved.getFullYear() === now.getFullYear();
  if (sameYear && saved.getMonth() === now.getMonth() && saved.getDate() === now.getDate()) return clock;
  const day = `${saved.getDate()} ${MONTHS[saved.getMonth()] ?? ''}`;
  return sameYear ? `${day} ${clock}` : `${day} ${saved.getFullYear()} ${clock}`;
}

/** The marker line's text; `lost` when output between the checkpoint and what the host kept after it is gone. */
export const restoreMarker = (saved: Date, now: Date, lost = false): string =>
  lost
    ? `\u2014 restored, saved ${savedTimeText(saved, now)}; some output before it was lost \u2014`
    : `\u2014 restored, saved ${savedTimeText(saved, now)} \u2014`;

/** Where a shell taken back from the page before lost output: too much came while no page took it. */
export const LOST_HERE_MARKER = '\u2014 some output was lost here \u2014';

const markerLine = (text: string): string => `${SETTLE_AFTER_RESTORE}\r\n${DIM}${text}${RESET}\r\n`;

/** What follows the saved text in a restored terminal before its new shell: the settling and the marker line. */
export function restoredEnd(savedAt: number, now: number, lost = false): string {
  return markerLine(restoreMarker(new Date(savedAt), new Date(now), lost));
}

/** What a taken-back terminal shows between its checkpoint and the oldest output the host still had. */
export const LOST_HERE = markerLine(LOST_HERE_MARKER);

/** All a restored terminal is given before its shell: the saved text, the settling, the marker line. */
export function restoredScreen(text: string, savedAt: number, now: number, lost = false): string {
  return text + restoredEnd(savedAt, now, lost);
}
