// The "Keys" section of the preferences: each window-wide shortcut with its keys in force, recorded anew
// ("Change", then the keys; Escape cancels), switched off or set back to its default. A combination the
// terminal needs or another shortcut already takes is shown and not saved.
import { useState, useSyncExternalStore, type KeyboardEvent } from 'react';
import {
  KEY_CAPTURE_ATTRIBUTE,
  REBINDABLE,
  bindingsInForce,
  clashOf,
  comboOfPress,
  descriptionOf,
  displayCombo,
  formatCombo,
  parseCombo,
  terminalNeeds,
  type KeyBindings,
} from '../workspace/model/keyBindings';
import type { ShortcutAction } from '../workspace/model/shortcuts';
import type { PreferenceStore } from './model/preferenceStore';

const MODIFIER_KEYS = new Set(['Control', 'Shift', 'Alt', 'Meta', 'AltGraph', 'CapsLock']);

interface Attempt {
  readonly action: ShortcutAction;
  /** The keys pressed last, shown with why they were refused; null while none were. */
  readonly keys: string | null;
  readonly error: string | null;
}

export function KeyBindingsSection({ preferences }: { preferences: PreferenceStore }) {
  const { keyBindings } = useSyncExternalStore(preferences.subscribe, preferences.get);
  const inForce = bindingsInForce(keyBindings);
  const [recording, setRecording] = useState<Attempt | null>(null);
  const [refused, setRefused] = useState<Attempt | null>(null);

  const without = (action: ShortcutAction): Record<string, string | null> =>
    Object.fromEntries(Object.entries(keyBindings).filter(([bound]) => bound !== action));
  /** Saves the action's keys unless another shortcut takes them; the clash is shown instead. */
  const bind = (action: ShortcutAction, keys: string, next: KeyBindings): boolean => {
    const combo = parseCombo(keys);
    const clash = combo === null ? null : clashOf(action, combo, next);
    if (clash !== null) {
      setRefused({ action, keys, error: `Already used by ${descriptionOf(clash)}` });
      return false;
    }
    setRefused(null);
    return preferences.set('keyBindings', next);
  };

  const record = (action: ShortcutAction, event: KeyboardEvent<HTMLButtonElement>) => {
    if (event.key === 'Tab' && !event.ctrlKey && !event.altKey) return;
    event.preventDefault();
    event.stopPropagation();
    if (event.key === 'Escape') {
      setRecording(null);
      setRefused(null);
      return;
    }
    if (MODIFIER_KEYS.has(event.key)) return;
    const combo = comboOfPress(event);
    if (combo === null) return;
    const keys = formatCombo(combo);
    const needed = terminalNeeds(combo);
    if (needed !== null) {
      setRecording({ action, keys, error: needed });
      return;
    }
    const saved = bind(action, keys, { ...without(action), [action]: keys });
    setRecording(saved ? null : { action, keys, error: null });
  };

  return (
    <>
      {REBINDABLE.map(({ action, defaultKeys, description }) => {
        const keys = inForce.get(action) ?? null;
        const isRecording = recording?.action === action;
        const problem = isRecording && recording.error !== null ? recording : refused?.action === action ? refused : null;
        const labelId = `binding-${action}`;
        return (
          <div key={action} className="preferences-row key-binding" role="group" aria-labelledby={labelId}>
            <span id={labelId}>{description}</span>
            <div className="preferences-control">
              <div className="key-binding-controls">
                {isRecording ? (
                  <button
                    type="button"
                    className="key-binding-capture"
                    {...{ [KEY_CAPTURE_ATTRIBUTE]: '' }}
                    autoFocus
                    onKeyDown={(event) => {
                      record(action, event);
                    }}
                    onBlur={() => {
                      setRecording(null);
                    }}
                  >
                    {recording.keys === null ? 'Press the new keys…' : displayCombo(recording.keys)}
                  </button>
                ) : (
                  <kbd className="key-cap">{keys === null ? 'Off' : displayCombo(keys)}</kbd>
                )}
                <button
                  type="button"
                  className="dialog-button"
                  onMouseDown={(event) => {
                    // Recording keeps the focus; the click below starts or stops it.
                    if (isRecording) event.preventDefault();
                  }}
                  onClick={() => {
                    setRefused(null);
                    setRecording(isRecording ? null : { action, keys: null, error: null });
                  }}
                >
                  Change
                </button>
                <button
                  type="button"
                  className="dialog-button"
                  disabled={keys === null}
                  onClick={() => {
                    setRecording(null);
                    setRefused(null);
                    preferences.set('keyBindings', { ...without(action), [action]: null });
                  }}
                >
                  Off
                </button>
                <button
                  type="button"
                  className="dialog-button"
                  disabled={!Object.hasOwn(keyBindings, action)}
                  onClick={() => {
                    setRecording(null);
                    bind(action, defaultKeys, without(action));
                  }}
                >
                  Default
                </button>
              </div>
              {problem?.error != null && (
                <div className="preferences-error" role="alert">
                  {problem.keys !== null ? `${displayCombo(problem.keys)}: ` : ''}
                  {problem.error}
                </div>
              )}
            </div>
          </div>
        );
      })}
    </>
  );
}
