// The keyboard-shortcuts reference, drawn from the one shortcut table.
import { useSyncExternalStore } from 'react';
import { SHORTCUT_GROUPS } from '../workspace/model/shortcuts';
import type { Flag } from './model/flag';

export function ShortcutsDialog({ open }: { open: Flag }) {
  const shown = useSyncExternalStore(open.subscribe, open.get);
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
        {SHORTCUT_GROUPS.map((group) => (
          <section key={group.title} className="shortcuts-group">
            <div className="overlay-heading">{group.title}</div>
            {group.rows.map((row) => (
              <div key={row.keys} className="shortcuts-row">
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
