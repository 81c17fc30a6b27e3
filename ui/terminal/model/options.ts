// The look every terminal is created with. Plain data, so the registry can use it without a DOM.

export const TERMINAL_FONT_FAMILY = "'Cascadia Mono', 'Cascadia Code', Consolas, 'Segoe UI Symbol', monospace";
export const TERMINAL_SCROLLBACK = 5000;
/** Unicode version for character widths, selected in every terminal. */
export const TERMINAL_UNICODE_VERSION = '11';

/** Terminal colours; an entry left out keeps the emulator's own default. */
export interface TerminalPalette {
  background?: string;
  foreground?: string;
  cursor?: string;
  cursorAccent?: string;
  selectionBackground?: string;
  black?: string;
  red?: string;
  green?: string;
  yellow?: string;
  blue?: string;
  magenta?: string;
  cyan?: string;
  white?: string;
  brightBlack?: string;
  brightRed?: string;
  brightGreen?: string;
  brightYellow?: string;
  brightBlue?: string;
  brightMagenta?: string;
  brightCyan?: string;
  brightWhite?: string;
}

/** Everything a terminal is created with. */
export interface TerminalSetup {
  fontFamily: string;
  fontSize: number;
  cursorBlink: boolean;
  scrollback: number;
  palette: TerminalPalette;
  /** Called with a detected link's text when it is clicked; the terminal itself opens nothing. */
  onLink(url: string): void;
  /** A program's clipboard write, decoded and within its cap (fidelity/model/clipboardWrite.ts). */
  onClipboardWrite(text: string, bytes: number): void;
}
