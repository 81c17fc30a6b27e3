// The window's colours and logo. Only the default theme exists so far; the four logos are all part of the
// build, since the host serves the page's assets by their hashed names.
import crimsonLogo from '../../assets/logo-crimson.png';
import emeraldLogo from '../../assets/logo-emerald.png';
import lightLogo from '../../assets/logo-light.png';
import midnightLogo from '../../assets/logo-midnight.png';
import type { TerminalPalette } from '../terminal/model/options';
import { CRIMSON_TERMINAL_PALETTE, CRIMSON_VARS } from './model/crimson';

export type ThemeId = 'crimson' | 'midnight' | 'emerald' | 'light';

export const THEME_LOGOS: Readonly<Record<ThemeId, string>> = {
  crimson: crimsonLogo,
  midnight: midnightLogo,
  emerald: emeraldLogo,
  light: lightLogo,
};

export interface AppliedTheme {
  id: ThemeId;
  /** The terminal colours that go with the interface colours. */
  terminalPalette: TerminalPalette;
}

/** The interface colour variables on the document root and the dark colour scheme. */
export function applyDefaultTheme(root: HTMLElement = document.documentElement): AppliedTheme {
  for (const [name, colour] of CRIMSON_VARS) root.style.setProperty(name, colour);
  root.style.colorScheme = 'dark';
  return { id: 'crimson', terminalPalette: CRIMSON_TERMINAL_PALETTE };
}
