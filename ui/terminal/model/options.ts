// The look every terminal is created with. Plain data, so the registry can use it without a DOM.
import { CURSOR_BLINK_TIMEOUT_MS } from './cursorBlink';

export const TERMINAL_FONT_FAMILY = "'Cascadia Mono', 'Cascadia Code', Consolas, 'Segoe UI Symbol', monospace";
/** Where a chosen family lacks a glyph, or none is chosen and the desktop's font is not known yet. */
export const TERMINAL_FALLBACK_FONTS = 'monospace';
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

/** What the preferences set in every terminal, all at once. */
export interface TerminalLook {
  /** A CSS font-family list. */
  fontFamily: string;
  lineHeight: number;
  cursorStyle: 'block' | 'bar' | 'underline';
  cursorBlink: boolean;
  /** How long the cursor blinks after the last key, paste or focus. */
  cursorBlinkTimeoutMs: number;
  scrollback: number;
  /** Where double-click selection ends a word. */
  wordSeparator: string;
  /** The middle button pastes the primary selection (the X11 convention). */
  middleClickPaste: boolean;
}

export const DEFAULT_TERMINAL_LOOK: TerminalLook = {
  fontFamily: TERMINAL_FONT_FAMILY,
  lineHeight: 1,
  cursorStyle: 'block',
  cursorBlink: true,
  cursorBlinkTimeoutMs: CURSOR_BLINK_TIMEOUT_MS,
  scrollback: TERMINAL_SCROLLBACK,
  wordSeparator: ' ()[]{}\',"`',
  middleClickPaste: true,
};

/** Everything a terminal is created with. */
export interface TerminalSetup extends TerminalLook {
  fontSize: number;
  palette: TerminalPalette;
  /** Called with a detected link's text when it is clicked; the terminal itself opens nothing. */
  onLink(url: string): void;
  /** A program's clipboard write, decoded and within its cap (fidelity/model/clipboardWrite.ts). */
  onClipboardWrite(text: string, bytes: number): void;
}
