// What the preferences make of every terminal's look, with what the desktop says where they follow it.
import type { TerminalLook } from '../../terminal/model/options';
import { fontFamilyList, wordSeparators, type Preferences } from './preferences';

export interface DesktopLook {
  /** The font list used while no family is chosen (the edition's default). */
  fonts: string;
  /** The desktop's cursor blink setting and timeout. */
  cursorBlink: boolean;
  cursorBlinkTimeoutMs: number;
}

export function terminalLook(preferences: Preferences, desktop: DesktopLook, fallbackFonts: string): TerminalLook {
  return {
    fontFamily: preferences.fontFamily === null ? desktop.fonts : fontFamilyList(preferences.fontFamily, fallbackFonts),
    lineHeight: preferences.lineHeight,
    cursorStyle: preferences.cursorShape,
    cursorBlink: preferences.cursorBlink ?? desktop.cursorBlink,
    cursorBlinkTimeoutMs: desktop.cursorBlinkTimeoutMs,
    scrollback: preferences.scrollbackLines,
    wordSeparator: wordSeparators(preferences.wordCharacters),
    middleClickPaste: preferences.pasteOnMiddleClick,
  };
}
