// The theme on the page: its interface colour variables and colour scheme on the document root, its logo,
// its terminal colours; started from the stored id before the window's first drawing.
import crimsonLogo from '../../assets/logo-crimson.png';
import emeraldLogo from '../../assets/logo-emerald.png';
import lightLogo from '../../assets/logo-light.png';
import midnightLogo from '../../assets/logo-midnight.png';
import { THEME_KEY } from '../storage/model/keys';
import type { KeyValueStorage } from '../storage/model/interfaceStorage';
import type { TerminalPalette } from '../terminal/model/options';
import { ThemeSelection } from './model/themeSelection';
import { storedThemeId, type DesktopColourScheme, type Theme, type ThemeId } from './model/themes';

// All four are part of the build: the host serves the page's assets by their hashed names.
export const THEME_LOGOS: Readonly<Record<ThemeId, string>> = {
  crimson: crimsonLogo,
  midnight: midnightLogo,
  emerald: emeraldLogo,
  light: lightLogo,
};

export function paintTheme(vars: Theme['vars'], scheme: 'light' | 'dark', root: HTMLElement = document.documentElement): void {
  for (const [name, colour] of vars) root.style.setProperty(name, colour);
  root.style.colorScheme = scheme;
}

/**
 * The stored theme, applied at once: the interface colours, the scheme, every terminal's palette; `desktop`
 * is the desktop's preference as known now, for a selection that follows it.
 */
export function startThemes(
  storage: KeyValueStorage,
  setTerminalPalette: (palette: TerminalPalette) => void,
  desktop: DesktopColourScheme = null,
): ThemeSelection {
  return new ThemeSelection(
    {
      paint: (vars, scheme) => {
        paintTheme(vars, scheme);
      },
      setTerminalPalette,
      store: (id) => {
        try {
          // Unchanged values are not written again: a start with a stored theme sends nothing.
          if (storage.getItem(THEME_KEY) !== id) storage.setItem(THEME_KEY, id);
        } catch {
          // A full storage keeps the theme for this run only.
        }
      },
    },
    storedThemeId(() => storage.getItem(THEME_KEY)),
    desktop,
  );
}
