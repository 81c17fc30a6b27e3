import './findBar.css';
import { useSyncExternalStore, type MouseEvent } from 'react';
import type { FindBar as FindBarStore } from './model/findBar';

// A press on a button keeps the keyboard in the field, so typing and Enter go on from there.
const keepFocus = (event: MouseEvent) => event.preventDefault();

/** The find bar over the top right corner of the layout area, while it is open. */
export function FindBar({ bar }: { bar: FindBarStore }) {
  const { open, text, status } = useSyncExternalStore(bar.subscribe, bar.getState);
  if (!open) return null;
  return (
    <div className="find-bar" role="search">
      <input
        className="find-field"
        type="text"
        placeholder="Find in terminal"
        spellCheck={false}
        autoFocus
        value={text}
        onChange={(event) => bar.change(event.target.value)}
        onKeyDown={(event) => {
          if (event.key === 'Enter') {
            event.preventDefault();
            bar.step(event.shiftKey);
          } else if (event.key === 'Escape') {
            event.preventDefault();
            bar.closeFindBar();
          }
        }}
      />
      <span className="find-status" aria-live="polite">
        {status}
      </span>
      <button type="button" className="find-button" title="Previous match (Shift+Enter)" onMouseDown={keepFocus} onClick={() => bar.step(true)}>
        ↑
      </button>
      <button type="button" className="find-button" title="Next match (Enter)" onMouseDown={keepFocus} onClick={() => bar.step(false)}>
        ↓
      </button>
      <button type="button" className="find-button" title="Close (Esc)" onClick={() => bar.closeFindBar()}>
        ×
      </button>
    </div>
  );
}
