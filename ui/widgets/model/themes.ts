// The four built-in themes, complete: the interface colour variables, the terminal colours, the swatch of
// the theme popover. The first record is the default and stands in for any id that names no theme.
import type { TerminalPalette } from '../../terminal/model/options';

export type ThemeId = 'crimson' | 'midnight' | 'emerald' | 'light';

export const INTERFACE_VARIABLES = [
  '--bg',
  '--panel',
  '--panel-2',
  '--border',
  '--text',
  '--text-dim',
  '--accent',
  '--accent-deep',
  '--hover',
  '--terminal-bg',
  '--active-tab',
] as const;

export type InterfaceVariable = (typeof INTERFACE_VARIABLES)[number];

export interface Theme {
  readonly id: ThemeId;
  readonly name: string;
  readonly swatch: string;
  /** All eleven variables, in the order of INTERFACE_VARIABLES. */
  readonly vars: readonly (readonly [InterfaceVariable, string])[];
  readonly terminalPalette: Readonly<TerminalPalette>;
}

/** One colour per name of the tuple, so a missing or extra colour does not compile. */
type ColoursFor<T extends readonly unknown[]> = { -readonly [K in keyof T]: string };

/** Pairs the eleven colours with the variable names, in their order. */
function vars(...colours: ColoursFor<typeof INTERFACE_VARIABLES>): Theme['vars'] {
  return INTERFACE_VARIABLES.map((name, i) => [name, colours[i] ?? ''] as const);
}

const ANSI = [
  'black',
  'red',
  'green',
  'yellow',
  'blue',
  'magenta',
  'cyan',
  'white',
  'brightBlack',
  'brightRed',
  'brightGreen',
  'brightYellow',
  'brightBlue',
  'brightMagenta',
  'brightCyan',
  'brightWhite',
] as const;

function ansi(...colours: ColoursFor<typeof ANSI>): TerminalPalette {
  return Object.fromEntries(ANSI.map((name, i) => [name, colours[i]]));
}

export const THEMES: readonly Theme[] = [
  {
    id: 'crimson',
    name: 'Kavro Crimson',
    swatch: '#e5485a',
    vars: vars('#17171a', '#1f1c1f', '#272327', '#3a3037', '#eaeaea', '#9c9096', '#e5485a', '#8b0a2e', '#2c262b', '#141214', '#33232b'),
    terminalPalette: {
      background: '#141214',
      foreground: '#eaeaea',
      cursor: '#e5485a',
      selectionBackground: '#8b0a2e99',
      ...ansi(
        '#1a1a1d', '#e5485a', '#7bc275', '#e0af68', '#7aa2f7', '#bb9af7', '#4db6bd', '#eaeaea',
        '#5a5258', '#ff6b7d', '#9ece9a', '#e5c07b', '#91b3fa', '#c9a9f9', '#66c7cd', '#ffffff',
      ),
    },
  },
  {
    id: 'midnight',
    name: 'Midnight Blue',
    swatch: '#5ccfe6',
    vars: vars('#0e1013', '#17191e', '#1e2126', '#33383f', '#d7dce2', '#8b939e', '#5ccfe6', '#2b6cb0', '#262a31', '#14161a', '#22303c'),
    terminalPalette: {
      background: '#14161a',
      foreground: '#d7dce2',
      cursor: '#5ccfe6',
      selectionBackground: '#2d4a5e',
      ...ansi(
        '#1a1d21', '#e06c75', '#98c379', '#e0af68', '#61afef', '#c678dd', '#56b6c2', '#d7dce2',
        '#4b5261', '#e06c75', '#98c379', '#e0af68', '#61afef', '#c678dd', '#56b6c2', '#ffffff',
      ),
    },
  },
  {
    id: 'emerald',
    name: 'Emerald',
    swatch: '#34d399',
    vars: vars('#101512', '#161d19', '#1c2420', '#2e3b34', '#dce5df', '#8a9a91', '#34d399', '#0f6b4a', '#232e28', '#121714', '#1e3229'),
    terminalPalette: {
      background: '#121714',
      foreground: '#dce5df',
      cursor: '#34d399',
      selectionBackground: '#0f6b4a80',
      ...ansi(
        '#1a1f1c', '#e06c75', '#34d399', '#e0af68', '#61afef', '#c678dd', '#56b6c2', '#dce5df',
        '#4b564f', '#ff6b7d', '#5ee0ad', '#e5c07b', '#91b3fa', '#c9a9f9', '#66c7cd', '#ffffff',
      ),
    },
  },
  {
    id: 'light',
    name: 'Porcelain',
    swatch: '#8b0a2e',
    vars: vars('#e9e9ea', '#f4f4f5', '#ffffff', '#cfcfd2', '#1b1b1e', '#6b6b70', '#8b0a2e', '#e5485a', '#dedee0', '#ffffff', '#f0dade'),
    terminalPalette: {
      background: '#ffffff',
      foreground: '#1b1b1e',
      cursor: '#8b0a2e',
      cursorAccent: '#ffffff',
      selectionBackground: '#e5485a40',
      ...ansi(
        '#1b1b1e', '#c81e3a', '#1e7e34', '#b58500', '#005cc5', '#6f42c1', '#0e7c86', '#9a9aa0',
        '#6b6b70', '#e5485a', '#28a745', '#dbab09', '#2188ff', '#8a63d2', '#17a2b8', '#1b1b1e',
      ),
    },
  },
];

export const DEFAULT_THEME_ID: ThemeId = 'crimson';

export function isThemeId(id: string): id is ThemeId {
  return THEMES.some((theme) => theme.id === id);
}

/** The record of that id; the first record for an id that names none. */
export function themeById(id: string): Theme {
  return THEMES.find((theme) => theme.id === id) ?? (THEMES[0] as Theme);
}

/** The stored selection that follows the desktop's dark or light preference instead of naming a theme. */
export const FOLLOW_DESKTOP = 'desktop';

export type DesktopColourScheme = 'dark' | 'light' | null;

/**
 * The theme a desktop preference stands for: Porcelain, the one light theme, for light; for dark and for no
 * preference the default theme, so that following a dark desktop looks as the product does out of the box.
 */
export function themeForDesktop(scheme: DesktopColourScheme): ThemeId {
  return scheme === 'light' ? 'light' : DEFAULT_THEME_ID;
}

/** Light for the light theme, dark for every other id, an unknown one included. */
export function colourSchemeOf(id: string): 'light' | 'dark' {
  return id === 'light' ? 'light' : 'dark';
}

/** The stored id as stored, also when it names no theme; the default when nothing is stored. */
export function storedThemeId(read: () => string | null): string {
  let stored: string | null;
  try {
    stored = read();
  } catch {
    stored = null;
  }
  return stored ?? DEFAULT_THEME_ID;
}
