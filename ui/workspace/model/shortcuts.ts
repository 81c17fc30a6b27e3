// The window's keyboard shortcuts, as data in one place: the table the user is shown, group by group, and
// the rows of the window-wide key handler, checked in order (the first match wins and is consumed).
// Characters are compared without regard to case and matched by what the key produces, so the layout of
// the keyboard decides; Tab, the arrows, F11 and Escape by their key names.

export interface ShortcutRow {
  readonly keys: string;
  readonly description: string;
}

export interface ShortcutGroup {
  readonly title: string;
  readonly rows: readonly ShortcutRow[];
}

/** What the keyboard-shortcuts dialog lists; text for the user. */
export const SHORTCUT_GROUPS: readonly ShortcutGroup[] = [
  {
    title: 'Terminals',
    rows: [
      { keys: 'Ctrl+Shift+T', description: 'New terminal' },
      { keys: 'Ctrl+Shift+D', description: 'Duplicate terminal' },
      { keys: 'Alt+Shift+→', description: 'Split pane right' },
      { keys: 'Alt+Shift+↓', description: 'Split pane down' },
      { keys: 'Ctrl+Shift+W', description: 'Close terminal' },
    ],
  },
  {
    title: 'Tabs & panes',
    rows: [
      { keys: 'Ctrl+Tab', description: 'Next tab' },
      { keys: 'Ctrl+Shift+Tab', description: 'Previous tab' },
      { keys: 'Ctrl+Shift+Z', description: 'Zoom / unzoom pane' },
      { keys: 'Drag tab', description: 'Move / re-dock terminal' },
      { keys: 'Right-click tab', description: 'Pane menu (close, zoom, split)' },
    ],
  },
  {
    title: 'View',
    rows: [
      { keys: 'Ctrl+=', description: 'Bigger font (this terminal)' },
      { keys: 'Ctrl+-', description: 'Smaller font (this terminal)' },
      { keys: 'Ctrl+0', description: 'Reset font (this terminal)' },
      { keys: 'Ctrl+Scroll', description: 'Zoom terminal under cursor' },
      { keys: 'A− / A+', description: 'Font size for all terminals' },
      { keys: 'F11', description: 'Fullscreen' },
      { keys: 'Ctrl+,', description: 'Preferences' },
    ],
  },
  {
    title: 'Edit',
    rows: [
      { keys: 'Ctrl+C', description: 'Copy selection (SIGINT otherwise)' },
      { keys: 'Ctrl+V', description: 'Paste' },
      { keys: 'Ctrl+Shift+C', description: 'Copy (always)' },
      { keys: 'Ctrl+Shift+V', description: 'Paste (always)' },
      { keys: 'Ctrl+Shift+F', description: 'Find in terminal' },
      { keys: 'Ctrl+Shift+↑', description: 'Previous prompt' },
      { keys: 'Ctrl+Shift+↓', description: 'Next prompt' },
      { keys: 'Esc', description: 'Close find bar' },
    ],
  },
];

export type ShortcutAction =
  | 'biggerFont'
  | 'smallerFont'
  | 'resetFont'
  | 'toggleFullScreen'
  | 'nextTab'
  | 'previousTab'
  | 'splitRight'
  | 'splitBelow'
  | 'closeFindBar'
  | 'newTerminal'
  | 'closeTerminal'
  | 'zoom'
  | 'duplicateTerminal'
  | 'openFindBar'
  | 'previousPrompt'
  | 'nextPrompt'
  | 'openPreferences';

/** A modifier must be held, must not be held, or does not matter. */
type Modifier = 'held' | 'free' | 'any';

export interface KeyRow {
  /** Characters the key may produce (lower case), or key names. */
  readonly keys: readonly string[];
  readonly ctrl: Modifier;
  readonly shift: Modifier;
  readonly alt: Modifier;
  readonly action: ShortcutAction;
  /** Only while the find bar is open. */
  readonly findBarOpen?: true;
}

export const row = (keys: readonly string[], ctrl: Modifier, shift: Modifier, alt: Modifier, action: ShortcutAction): KeyRow => ({
  keys,
  ctrl,
  shift,
  alt,
  action,
});

/** The window-wide key handler's rows, in the order they are checked. */
export const KEY_ROWS: readonly KeyRow[] = [
  row(['=', '+'], 'held', 'free', 'free', 'biggerFont'),
  row(['-'], 'held', 'free', 'free', 'smallerFont'),
  row(['0'], 'held', 'free', 'free', 'resetFont'),
  row(['F11'], 'any', 'any', 'any', 'toggleFullScreen'),
  row(['Tab'], 'held', 'free', 'any', 'nextTab'),
  row(['Tab'], 'held', 'held', 'any', 'previousTab'),
  row(['ArrowRight'], 'any', 'held', 'held', 'splitRight'),
  row(['ArrowDown'], 'any', 'held', 'held', 'splitBelow'),
  { ...row(['Escape'], 'any', 'any', 'any', 'closeFindBar'), findBarOpen: true },
  // Ctrl+Alt is AltGr on many keyboards: only T also takes Alt, the other letters are left to the terminal.
  row(['t'], 'held', 'held', 'any', 'newTerminal'),
  row(['w'], 'held', 'held', 'free', 'closeTerminal'),
  row(['z'], 'held', 'held', 'free', 'zoom'),
  row(['d'], 'held', 'held', 'free', 'duplicateTerminal'),
  row(['f'], 'held', 'held', 'free', 'openFindBar'),
  row([','], 'held', 'free', 'free', 'openPreferences'),
  row(['ArrowUp'], 'held', 'held', 'free', 'previousPrompt'),
  row(['ArrowDown'], 'held', 'held', 'free', 'nextPrompt'),
];

export interface KeyPress {
  readonly key: string;
  /** The physical key, where the key name says nothing. */
  readonly code?: string;
  readonly ctrlKey: boolean;
  readonly shiftKey: boolean;
  readonly altKey: boolean;
}

export interface KeyContext {
  readonly findBarOpen: boolean;
}

/** WebKitGTK names Shift+Tab (X's ISO_Left_Tab) "Unidentified"; only its code says Tab. */
function keyName({ key, code }: KeyPress): string {
  return key === 'Unidentified' && code === 'Tab' ? 'Tab' : key;
}

const fits = (modifier: Modifier, held: boolean): boolean => modifier === 'any' || (modifier === 'held') === held;

/** The key a press is matched by: a produced character whatever its case, a key name as it is. */
export function pressedKey(press: KeyPress): string {
  const name = keyName(press);
  return /^.$/su.test(name) ? name.toLowerCase() : name;
}

/** The action of the first row the key press matches, or null: the key then passes on untouched. */
export function shortcutFor(press: KeyPress, context: KeyContext, rows: readonly KeyRow[] = KEY_ROWS): ShortcutAction | null {
  const key = pressedKey(press);
  for (const candidate of rows) {
    if (!candidate.keys.includes(key)) continue;
    if (!fits(candidate.ctrl, press.ctrlKey) || !fits(candidate.shift, press.shiftKey) || !fits(candidate.alt, press.altKey)) continue;
    if (candidate.findBarOpen === true && !context.findBarOpen) continue;
    return candidate.action;
  }
  return null;
}

/** The keys of the row with this description, as the user is shown them. */
export function shortcutKeysOf(description: string): string | undefined {
  return SHORTCUT_GROUPS.flatMap((group) => group.rows).find((row) => row.description === description)?.keys;
}
