// The window's two key handlers. The first sees every key press before any element does (so before the
// focused terminal) and consumes the keys of the shortcut rows. The second gets the presses the focused
// element lets through and closes one overlay on Escape, in the fixed order.
import { toDisposable, type Disposable } from '../common/lifecycle';
import { KEY_CAPTURE_ATTRIBUTE } from '../workspace/model/keyBindings';
import { shortcutFor, type KeyContext, type KeyRow, type ShortcutAction } from '../workspace/model/shortcuts';
import type { EscapeOrder } from './model/escapeOrder';

export interface WindowKeys {
  context(): KeyContext;
  /** The rows under the user's bindings; a key no row takes goes on to the terminal. */
  rows(): readonly KeyRow[];
  run(action: ShortcutAction): void;
  escapeOrder: EscapeOrder;
}

export function installWindowKeys(keys: WindowKeys, target: Window = window): Disposable {
  const onShortcut = (event: KeyboardEvent) => {
    // A control that records a new binding gets the keys themselves, shortcuts included.
    if (event.target instanceof Element && event.target.closest(`[${KEY_CAPTURE_ATTRIBUTE}]`) !== null) return;
    const action = shortcutFor(event, keys.context(), keys.rows());
    if (action === null) return;
    event.preventDefault();
    event.stopImmediatePropagation();
    keys.run(action);
  };
  const onEscape = (event: KeyboardEvent) => {
    if (event.key === 'Escape' && keys.escapeOrder.closeFirst()) event.preventDefault();
  };
  target.addEventListener('keydown', onShortcut, true);
  target.addEventListener('keydown', onEscape);
  return toDisposable(() => {
    target.removeEventListener('keydown', onShortcut, true);
    target.removeEventListener('keydown', onEscape);
  });
}
