// The keyboard-shortcuts reference, drawn from the one shortcut table with the user's bindings in force.
import { useSyncExternalStore } from 'react';
import type { PreferenceStore } from '../preferences/model/preferenceStore';
import { shortcutGroupsInForce } from '../workspace/model/keyBindings';
import type { Flag } from './model/flag';

export function ShortcutsDialog({ open, preferences }: { open: Flag; preferences: PreferenceStore }) {
  const shown = useSyncExternalStore(open.subscribe, open.get);
  const { keyBindings } = useSyncExternalStore(preferences.subscribe, preferences.get);
  if (!shown) return null;
  const close = () => {
    open.set(false);
  };
  return (
    <div className="dialog-overlay" onClick={close}>
      <div
        className="shortcuts-dialog"
        role="dialog"
        aria-label="Keyboard shortcuts"
        onClick={(event) => {
          event.stopPropagation();
        }}
      >
        <div className="shortcuts-header">
          <span>Keyboard shortcuts</span>
          <button type="button" className="shortcuts-close" aria-label="Close" onClick={close}>
            ×
          </button>
        </div>
        {shortcutGroupsInForce(keyBindings).map((group) => (
          <section key={group.title} className="shortcuts-group">
            <div className="overlay-heading">{group.title}</div>
            {group.rows.map((row) => (
              <div key={row.description} className="shortcuts-row">
                <kbd className="key-cap">{row.keys}</kbd>
                <span>{row.description}</span>
              </div>
            ))}
          </section>
        ))}
      </div>
    </div>
  );
}
