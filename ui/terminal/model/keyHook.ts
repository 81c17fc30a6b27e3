// What the terminal's key hook does with a key event, decided without the DOM.

/** The parts of a keyboard event the hook looks at. */
export interface KeyEventLike {
  readonly type: string;
  readonly key: string;
  readonly ctrlKey: boolean;
  readonly altKey: boolean;
  readonly shiftKey: boolean;
  preventDefault(): void;
}

/**
 * `terminal`: the terminal handles the key. `copy`: the hook copies the selection, if any, and nothing
 * else happens. `paste`: the terminal ignores the key so the platform's own paste runs.
 */
export type KeyAction = 'terminal' | 'copy' | 'paste';

export function keyAction(event: KeyEventLike, hasSelection: boolean): KeyAction {
  // Ctrl+Alt is AltGr on Windows keyboards: those keys type characters.
  if (event.type !== 'keydown' || !event.ctrlKey || event.altKey) return 'terminal';
  const key = event.key.toLowerCase();
  if (key === 'c' && (event.shiftKey || hasSelection)) return 'copy';
  if (key === 'v') return 'paste';
  return 'terminal';
}
