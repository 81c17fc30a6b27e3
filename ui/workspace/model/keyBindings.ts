// The user's key bindings: overrides of the shortcut table's defaults, action by action (a key combination,
// or null for switched off). A stored override this release cannot use is dropped alone, so its action
// takes its default again; an action this release does not know is kept for the release that wrote it.
// Combinations are written as the user is shown them in the table ("Ctrl+Shift+T"), with key names for
// keys that produce no character ("Alt+Shift+ArrowRight").
import {
  KEY_ROWS,
  SHORTCUT_GROUPS,
  pressedKey,
  row,
  shortcutFor,
  type KeyPress,
  type KeyRow,
  type ShortcutAction,
} from './shortcuts';

export type KeyBindings = Readonly<Record<string, string | null>>;

/** Marks the element that records a binding's keys: the window's shortcuts leave its key presses alone. */
export const KEY_CAPTURE_ATTRIBUTE = 'data-key-capture';

/** The window-wide shortcuts the user may move or switch off, with their defaults and table descriptions. */
export const REBINDABLE: readonly { readonly action: ShortcutAction; readonly defaultKeys: string; readonly description: string }[] = [
  { action: 'newTerminal', defaultKeys: 'Ctrl+Shift+T', description: 'New terminal' },
  { action: 'duplicateTerminal', defaultKeys: 'Ctrl+Shift+D', description: 'Duplicate terminal' },
  { action: 'splitRight', defaultKeys: 'Alt+Shift+ArrowRight', description: 'Split pane right' },
  { action: 'splitBelow', defaultKeys: 'Alt+Shift+ArrowDown', description: 'Split pane down' },
  { action: 'closeTerminal', defaultKeys: 'Ctrl+Shift+W', description: 'Close terminal' },
  { action: 'nextTab', defaultKeys: 'Ctrl+Tab', description: 'Next tab' },
  { action: 'previousTab', defaultKeys: 'Ctrl+Shift+Tab', description: 'Previous tab' },
  { action: 'zoom', defaultKeys: 'Ctrl+Shift+Z', description: 'Zoom / unzoom pane' },
  { action: 'biggerFont', defaultKeys: 'Ctrl+=', description: 'Bigger font (this terminal)' },
  { action: 'smallerFont', defaultKeys: 'Ctrl+-', description: 'Smaller font (this terminal)' },
  { action: 'resetFont', defaultKeys: 'Ctrl+0', description: 'Reset font (this terminal)' },
  { action: 'toggleFullScreen', defaultKeys: 'F11', description: 'Fullscreen' },
  { action: 'openPreferences', defaultKeys: 'Ctrl+,', description: 'Preferences' },
  { action: 'openFindBar', defaultKeys: 'Ctrl+Shift+F', description: 'Find in terminal' },
  { action: 'previousPrompt', defaultKeys: 'Ctrl+Shift+ArrowUp', description: 'Previous prompt' },
  { action: 'nextPrompt', defaultKeys: 'Ctrl+Shift+ArrowDown', description: 'Next prompt' },
];

const REBINDABLE_ACTIONS: ReadonlySet<string> = new Set(REBINDABLE.map((entry) => entry.action));

/** Keys that produce no character and may end a combination; Escape stays the key that closes things. */
const NAMED_KEYS: ReadonlySet<string> = new Set([
  'Tab', 'Enter', 'Backspace', 'Delete', 'Insert', 'Home', 'End', 'PageUp', 'PageDown',
  'ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight',
  ...Array.from({ length: 12 }, (_, i) => `F${String(i + 1)}`),
]);

const MODIFIERS = ['Ctrl', 'Alt', 'Shift'] as const;

export interface KeyCombo {
  readonly ctrl: boolean;
  readonly shift: boolean;
  readonly alt: boolean;
  /** A produced character in lower case, or a key name. */
  readonly key: string;
}

const isCharacter = (key: string) => /^\S$/su.test(key);

/** The combination a text stands for, or null; only the written form (modifiers in the table's order: Ctrl, Alt, Shift) is read. */
export function parseCombo(text: string): KeyCombo | null {
  let rest = text;
  const held = { Ctrl: false, Shift: false, Alt: false };
  for (const modifier of MODIFIERS) {
    // "Ctrl++" is Ctrl with the plus key: a modifier needs something after its "+".
    if (rest.startsWith(`${modifier}+`) && rest.length > modifier.length + 1) {
      held[modifier] = true;
      rest = rest.slice(modifier.length + 1);
    }
  }
  const key = isCharacter(rest) ? rest.toLowerCase() : NAMED_KEYS.has(rest) ? rest : null;
  if (key === null) return null;
  const combo = { ctrl: held.Ctrl, shift: held.Shift, alt: held.Alt, key };
  // One written form per combination, so that two texts never name the same keys.
  return formatCombo(combo) === text ? combo : null;
}

export function formatCombo(combo: KeyCombo): string {
  const mods = MODIFIERS.filter((modifier) => (modifier === 'Ctrl' ? combo.ctrl : modifier === 'Shift' ? combo.shift : combo.alt));
  return [...mods, isCharacter(combo.key) ? combo.key.toUpperCase() : combo.key].join('+');
}

const ARROWS: Readonly<Record<string, string>> = { ArrowUp: '↑', ArrowDown: '↓', ArrowLeft: '←', ArrowRight: '→' };

/** A combination as the shortcut table shows it. */
export function displayCombo(text: string): string {
  return text.replace(/Arrow(Up|Down|Left|Right)$/u, (name) => ARROWS[name] ?? name);
}

/** The combination a key press makes, or null while only modifiers (or a key no binding may use) are down. */
export function comboOfPress(press: KeyPress): KeyCombo | null {
  const key = pressedKey(press);
  if (!isCharacter(key) && !NAMED_KEYS.has(key)) return null;
  return { ctrl: press.ctrlKey, shift: press.shiftKey, alt: press.altKey, key };
}

/** Why the terminal cannot give up this combination, or null: typing, the shell's control keys and Alt keys. */
export function terminalNeeds(combo: KeyCombo): string | null {
  const functionKey = /^F\d+$/u.test(combo.key);
  if (!combo.ctrl && !combo.alt && !functionKey) return 'The terminal needs this key: add Ctrl or Alt.';
  if (combo.ctrl && !combo.shift && !combo.alt && /^[a-z]$/u.test(combo.key)) return 'The terminal needs this key (a control character): add Shift or Alt.';
  if (combo.alt && !combo.ctrl && !combo.shift && isCharacter(combo.key)) return 'The terminal needs this key (the shell\'s Alt keys): add Shift or Ctrl.';
  return null;
}

/** The stored bindings, each checked alone: an unusable override is dropped, an unknown action kept. */
export function sanitizeBindings(value: unknown): KeyBindings {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return {};
  const kept: Record<string, string | null> = {};
  for (const [action, keys] of Object.entries(value as Record<string, unknown>)) {
    if (!REBINDABLE_ACTIONS.has(action)) {
      if (keys === null || typeof keys === 'string') kept[action] = keys;
      continue;
    }
    if (keys === null) kept[action] = null;
    else if (typeof keys === 'string') {
      const combo = parseCombo(keys);
      if (combo !== null && terminalNeeds(combo) === null) kept[action] = keys;
    }
  }
  return kept;
}

export function isValidBindings(value: unknown): value is KeyBindings {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return false;
  const kept = sanitizeBindings(value);
  return Object.keys(value).length === Object.keys(kept).length;
}

/** Each rebindable action's combination in force, or null where it is switched off. */
export function bindingsInForce(overrides: KeyBindings): ReadonlyMap<ShortcutAction, string | null> {
  return new Map(
    REBINDABLE.map(({ action, defaultKeys }) => [action, Object.hasOwn(overrides, action) ? (overrides[action] ?? null) : defaultKeys]),
  );
}

/**
 * The key handler's rows under these overrides: the user's rows first, then the defaults of the actions
 * left alone. A moved or switched-off action's default row is gone, so its old key reaches the terminal.
 */
export function rowsInForce(overrides: KeyBindings): readonly KeyRow[] {
  const changed = (action: string) => REBINDABLE_ACTIONS.has(action) && Object.hasOwn(overrides, action);
  const own: KeyRow[] = [];
  for (const { action } of REBINDABLE) {
    const text = overrides[action];
    if (!changed(action) || text == null) continue;
    const combo = parseCombo(text);
    if (combo === null) continue;
    const held = (on: boolean) => (on ? 'held' : 'free');
    own.push(row([combo.key], held(combo.ctrl), held(combo.shift), held(combo.alt), action));
  }
  return [...own, ...KEY_ROWS.filter((candidate) => !changed(candidate.action))];
}

/**
 * The action that already takes this combination under the overrides, leaving out the one being bound;
 * null when the combination is free. A press of the keys is tried against every row, so a default that
 * takes a key whatever the modifiers (F11) or a second character (Ctrl++) counts too.
 */
export function clashOf(action: ShortcutAction, combo: KeyCombo, overrides: KeyBindings): ShortcutAction | null {
  const others = rowsInForce(overrides).filter((candidate) => candidate.action !== action);
  const press = { key: combo.key, ctrlKey: combo.ctrl, shiftKey: combo.shift, altKey: combo.alt };
  // The find bar's Escape is left out: Escape is never a binding.
  return shortcutFor(press, { findBarOpen: false }, others);
}

export function descriptionOf(action: string): string {
  return REBINDABLE.find((entry) => entry.action === action)?.description ?? action;
}

/** The table the keyboard-shortcuts dialog shows, with each rebindable row's keys in force. */
export function shortcutGroupsInForce(overrides: KeyBindings): typeof SHORTCUT_GROUPS {
  const inForce = bindingsInForce(overrides);
  return SHORTCUT_GROUPS.map((group) => ({
    title: group.title,
    rows: group.rows.map((shown) => {
      const entry = REBINDABLE.find((candidate) => candidate.description === shown.description);
      if (entry === undefined) return shown;
      const keys = inForce.get(entry.action) ?? null;
      return { ...shown, keys: keys === null ? 'Off' : displayCombo(keys) };
    }),
  }));
}
