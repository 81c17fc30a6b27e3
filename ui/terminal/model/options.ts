// Terminal look shared by every terminal. Kept as plain data (no emulator types) so it stays DOM-free.

export const TERMINAL_FONT_FAMILY = "'Cascadia Mono', 'Cascadia Code', Consolas, 'Segoe UI Symbol', monospace";
export const TERMINAL_FONT_SIZE = 14;
export const TERMINAL_SCROLLBACK = 5000;

export interface TerminalPalette {
  background: string;
  foreground: string;
  cursor: string;
  selectionBackground: string;
}

export const CRIMSON_TERMINAL_PALETTE: TerminalPalette = {
  background: '#141214',
  foreground: '#eaeaea',
  cursor: '#e5485a',
  selectionBackground: '#8b0a2e99',
};
