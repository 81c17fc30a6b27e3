import './findBar.css';
import { useEffect, useLayoutEffect, useRef, useState, useSyncExternalStore, type MouseEvent } from 'react';
import { activeTabSetContent } from '../workspace/DockLayout';
import type { WorkspaceController } from '../workspace/model/controller';
import { findBarPlace, type FindBarPlace, type FindBar as FindBarStore } from './model/findBar';

// A press on a button keeps the keyboard in the field, so typing and Enter go on from there.
const keepFocus = (event: MouseEvent) => event.preventDefault();

/**
 * Follows the active tab set's content box while the bar is open: every change of the layout (`revision`:
 * a tab set made active or maximized, a moved splitter) and every new size of the area or of that box.
 */
function usePlace(open: boolean, revision: number) {
  const ref = useRef<HTMLDivElement>(null);
  const [place, setPlace] = useState<FindBarPlace | null>(null);
  useLayoutEffect(() => {
    const area = ref.current?.parentElement;
    if (!open || area == null) return;
    let frame = 0;
    let watched: Element | null = null;
    const measure = () => {
      frame = 0;
      const content = activeTabSetContent(area);
      if (content !== watched) {
        if (watched !== null) sizes.unobserve(watched);
        if (content !== null) sizes.observe(content);
        watched = content;
      }
      const next = findBarPlace(area.getBoundingClientRect(), content?.getBoundingClientRect() ?? null);
      setPlace((now) => (now?.top === next.top && now.right === next.right ? now : next));
    };
    const later = () => {
      if (frame === 0) frame = window.requestAnimationFrame(measure);
    };
    const sizes = new ResizeObserver(later);
    sizes.observe(area);
    measure();
    // The docking component may draw the new layout in a commit of its own.
    later();
    return () => {
      window.cancelAnimationFrame(frame);
      sizes.disconnect();
    };
  }, [open, revision]);
  return { ref, place };
}

/** The find bar over the top right corner of the active tab set, while it is open. */
export function FindBar({ bar, controller }: { bar: FindBarStore; controller: WorkspaceController }) {
  const { open, text, status, lastOutputOnly, lastOutputAvailable } = useSyncExternalStore(bar.subscribe, bar.getState);
  const { revision } = useSyncExternalStore(controller.subscribe, controller.getState);
  const { ref, place } = usePlace(open, revision);
  // Another tab may be the active one now.
  useEffect(() => {
    if (open) bar.refresh();
  }, [bar, open, revision]);
  const field = useRef<HTMLInputElement>(null);
  // A click on the choice keeps typing in the field, but WebKit focuses a label's box once it has clicked it.
  const pressed = useRef(false);
  if (!open) return null;
  return (
    // A command may have finished, or another terminal become active, since the bar last looked: it looks
    // again before the pointer or the keyboard can reach the choice.
    <div ref={ref} className="find-bar" role="search" style={place ?? undefined} onMouseEnter={() => bar.refresh()}>
      <input
        ref={field}
        className="find-field"
        type="text"
        placeholder="Find in terminal"
        spellCheck={false}
        autoFocus
        value={text}
        onChange={(event) => bar.change(event.target.value)}
        onKeyDown={(event) => {
          bar.refresh();
          if (event.key === 'Enter') {
            event.preventDefault();
            bar.step(event.shiftKey);
          } else if (event.key === 'Escape') {
            event.preventDefault();
            bar.closeFindBar();
          }
        }}
      />
      <label
        className={lastOutputAvailable ? 'find-scope' : 'find-scope find-scope-unavailable'}
        title={lastOutputAvailable ? "Search only the last command's output" : 'Needs a finished command marked by shell integration'}
        onMouseDown={keepFocus}
        // The click that follows in this task is the one that may move the focus.
        onMouseUp={() => {
          pressed.current = true;
          window.setTimeout(() => (pressed.current = false), 0);
        }}
      >
        <input
          type="checkbox"
          className="find-scope-box"
          checked={lastOutputOnly && lastOutputAvailable}
          disabled={!lastOutputAvailable}
          onChange={(event) => bar.limitToLastOutput(event.target.checked)}
          onFocus={() => {
            if (!pressed.current) return;
            pressed.current = false;
            field.current?.focus();
          }}
        />
        Last command only
      </label>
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
