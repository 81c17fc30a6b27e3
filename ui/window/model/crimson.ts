// The default theme, crimson: its interface colour variables and terminal colours, applied at start until
// theme selection exists.
import type { TerminalPalette } from '../../terminal/model/options';

export const CRIMSON_TERMINAL_BG = '#141214';

/** The eleven interface colour variables, in the order they are set. */
export const CRIMSON_VARS: readonly (readonly [name: string, colour: string])[] = [
  ['--bg', '#17171a'],
  ['--panel', '#1f1c1f'],
  ['--panel-2', '#272327'],
  ['--border', '#3a3037'],
  ['--text', '#eaeaea'],
  ['--text-dim', '#9c9096'],
  ['--accent', '#e5485a'],
  ['--accent-deep', '#8b0a2e'],
  ['--hover', '#2c262b'],
  ['--terminal-bg', CRIMSON_TERMINAL_BG],
  ['--active-tab', '#33232b'],
];

export const CRIMSON_TERMINAL_PALETTE: TerminalPalette = {
  background: CRIMSON_TERMINAL_BG,
  foreground: '#eaeaea',
  cursor: '#e5485a',
  selectionBackground: '#8b0a2e99',
  black: '#1a1a1d',
  red: '#e5485a',
  green: '#7bc275',
  yellow: '#e0af68',
  blue: '#7aa2f7',
  magenta: '#bb9af7',
  cyan: '#4db6bd',
  white: '#eaeaea',
  brightBlack: '#5a5258',
  brightRed: '#ff6b7d',
  brightGreen: '#9ece9a',
  brightYellow: '#e5c07b',
  brightBlue: '#91b3fa',
  brightMagenta: '#c9a9f9',
  brightCyan: '#66c7cd',
  brightWhite: '#ffffff',
};
