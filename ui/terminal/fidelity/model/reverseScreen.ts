// Reverse screen (DECSCNM, "CSI ? 5 h"): the whole screen in reverse video, as visual bells flash it.
// Only the default background and foreground trade places; the theme's other colours stay.
import type { TerminalPalette } from '../../model/options';

/** The colours xterm.js draws with when none is given. */
export const DEFAULT_BACKGROUND = '#000000';
export const DEFAULT_FOREGROUND = '#ffffff';

export function screenPalette(palette: TerminalPalette, reversed: boolean): TerminalPalette {
  if (!reversed) return { ...palette };
  return {
    ...palette,
    background: palette.foreground ?? DEFAULT_FOREGROUND,
    foreground: palette.background ?? DEFAULT_BACKGROUND,
  };
}

/** The DEC private mode numbers a set or reset sequence holds ("CSI ? 1 ; 5 h" holds 1 and 5). */
export function modeNumbers(params: readonly (number | number[])[]): number[] {
  return params.flatMap((param) => (Array.isArray(param) ? param.slice(0, 1) : [param]));
}
