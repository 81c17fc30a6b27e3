// What xterm sends for the keys xterm.js sends nothing for, so that a program gets the same bytes in this
// terminal as in xterm: Ctrl with Shift and a letter, Ctrl with a character that has no control code of
// its own, the Menu key and the keypad's 5 without Num Lock. Every other key is xterm.js's own.
// The keypad's application mode (ESC =) is left as xterm.js has it (digits, operators and Enter as typed):
// xterm honours it only while Num Lock is off, and WebKitGTK does not tell the page whether it is.

/** The parts of a key event this looks at. */
export interface KeyPressLike {
  readonly type: string;
  readonly key: string;
  readonly code: string;
  readonly keyCode: number;
  readonly ctrlKey: boolean;
  readonly altKey: boolean;
  readonly shiftKey: boolean;
  readonly metaKey: boolean;
}

/** The modes the running program has set. */
export interface KeyModes {
  /** ESC [ ? 1 h */
  readonly applicationCursorKeys: boolean;
}

const ESC = '\x1b';

/** xterm's modifier parameter: 1 plus Shift 1, Alt 2, Ctrl 4, Meta 8; 0 without modifiers. */
function modifierParameter(event: KeyPressLike): number {
  const sum = (event.shiftKey ? 1 : 0) + (event.altKey ? 2 : 0) + (event.ctrlKey ? 4 : 0) + (event.metaKey ? 8 : 0);
  return sum === 0 ? 0 : sum + 1;
}

/** Xlib's Control translation of a character, which xterm sends. */
function withControl(char: string): string {
  const c = char.charCodeAt(0);
  if ((c >= 0x40 && c < 0x7f) || char === ' ') return String.fromCharCode(c & 0x1f);
  if (char === '2') return '\x00';
  if (char >= '3' && char <= '7') return String.fromCharCode(c - 0x33 + 0x1b);
  if (char === '8') return '\x7f';
  if (char === '/') return '\x1f';
  return char;
}

/** The Ctrl keys xterm.js encodes itself (its keyboard evaluation). */
function xtermJsEncodesControl(event: KeyPressLike): boolean {
  if (event.shiftKey) return event.key === '_' || event.key === '@';
  const k = event.keyCode;
  return (k >= 65 && k <= 90) || k === 32 || (k >= 51 && k <= 56) || (k >= 219 && k <= 221);
}

/** The input for a key xterm.js leaves silent; null for every key it encodes itself. */
export function missingKeyInput(event: KeyPressLike, modes: KeyModes): string | null {
  if (event.type !== 'keydown') return null;
  const modifier = modifierParameter(event);
  if (event.key === 'ContextMenu') return modifier === 0 ? `${ESC}[29~` : `${ESC}[29;${String(modifier)}~`;
  // Without Num Lock the keypad's 5 types no digit (its key is "Clear" or "Unidentified").
  if (event.code === 'Numpad5' && event.key.length !== 1) {
    if (modifier !== 0) return `${ESC}[1;${String(modifier)}E`;
    return modes.applicationCursorKeys ? `${ESC}OE` : `${ESC}[E`;
  }
  // 229: a key an input method is composing with.
  if (!event.ctrlKey || event.altKey || event.metaKey || event.key.length !== 1 || event.keyCode === 229) return null;
  return xtermJsEncodesControl(event) ? null : withControl(event.key);
}
