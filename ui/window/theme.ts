// The window's colours and logo. Only the default theme exists so far; the four logos are all part of the
// build, since the host serves the page's assets by their hashed names.
import crimsonLogo from '../../assets/logo-crimson.png';
import emeraldLogo from '../../assets/logo-emerald.png';
import lightLogo from '../../assets/logo-light.png';
import midnightLogo from '../../assets/logo-midnight.png';
import { setTerminalPalette } from '../terminal/sessions';
import { CRIMSON_TERMINAL_PALETTE, CRIMSON_VARS } from './model/crimson';

export type ThemeId = 'crimson' | 'midnight' | 'emerald' | 'light';

export const THEME_LOGOS: Readonly<Record<ThemeId, string>> = {
  crimson: crimsonLogo,
  midnight: midnightLogo,
  emerald: emeraldLogo,
  light: lightLogo,
};

/** The interface colour variables on the document root, the dark colour scheme, and the terminal colours. */
export function applyDefaultTheme(root: HTMLElement = document.documentElement): ThemeId {
  for (const [name, colour] of CRIMSON_VARS) root.style.setProperty(name, colour);
  root.style.colorScheme = 'dark';
  setTerminalPalette(CRIMSON_TERMINAL_PALETTE);
  return 'crimson';
}
