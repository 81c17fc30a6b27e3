// The workspace's window-wide terminal keys. Letters count by the character they produce, whatever the
// case; Tab and the arrows by their key names. A matched key is consumed before any terminal sees it.

export type WorkspaceCommand =
  | 'newTerminal'
  | 'duplicateTerminal'
  | 'splitRight'
  | 'splitBelow'
  | 'closeTerminal'
  | 'nextTab'
  | 'previousTab'
  | 'zoom';

export interface KeyLike {
  key: string;
  /** The physical key, where the key name says nothing. */
  code?: string;
  ctrlKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
}

/** WebKitGTK names Shift+Tab (X's ISO_Left_Tab) "Unidentified"; only its code says Tab. */
const isTab = (key: string, code: string | undefined) => key === 'Tab' || (key === 'Unidentified' && code === 'Tab');

export function workspaceCommand({ key, code, ctrlKey, shiftKey, altKey }: KeyLike): WorkspaceCommand | null {
  if (ctrlKey && isTab(key, code)) return shiftKey ? 'previousTab' : 'nextTab';
  if (altKey && shiftKey && key === 'ArrowRight') return 'splitRight';
  if (altKey && shiftKey && key === 'ArrowDown') return 'splitBelow';
  if (!ctrlKey || !shiftKey) return null;
  const letter = key.toLowerCase();
  if (letter === 't') return 'newTerminal';
  // Ctrl+Alt is AltGr on many keyboards: with Alt these letters are left to the terminal.
  if (altKey) return null;
  switch (letter) {
    case 'w':
      return 'closeTerminal';
    case 'z':
      return 'zoom';
    case 'd':
      return 'duplicateTerminal';
    default:
      return null;
  }
}
