import { useEffect, useRef, type CSSProperties } from 'react';
import { paneIsFittable } from './model/fit';
import { mountPane } from './model/paneMount';
import { fitSession, flushPendingOutput, focusSession, openSession, spawnShell, type Session } from './sessions';

export interface TerminalPaneProps {
  id: string;
  shellKey: string;
  cwd: string;
  isActive: boolean;
}

const PANE_STYLE: CSSProperties = {
  position: 'absolute',
  inset: 0,
  boxSizing: 'border-box',
  padding: '4px 0 0 6px',
  background: 'var(--terminal-bg)',
  overflow: 'hidden',
};

function refit(container: HTMLElement, session: Session): void {
  const { width, height } = container.getBoundingClientRect();
  if (paneIsFittable(width, height)) fitSession(session);
}

/** Shows the terminal of one session; the session outlives the pane. */
export function TerminalPane({ id, shellKey, cwd, isActive }: TerminalPaneProps) {
  const containerRef = useRef<HTMLDivElement>(null);
  const activeRef = useRef(isActive);

  useEffect(() => {
    activeRef.current = isActive;
    if (isActive) focusSession(id);
  }, [id, isActive]);

  useEffect(() => {
    const container = containerRef.current;
    if (container === null) return;
    return mountPane<Session>({
      openSession: () => openSession(id, shellKey, cwd),
      containerExists: () => container.isConnected,
      show: (session) => {
        if (session.term.hasView()) session.term.moveTo(container);
        else session.term.open(container);
      },
      flushPendingOutput,
      isActive: () => activeRef.current,
      focus: (session) => session.term.focus(),
      refit: (session) => refit(container, session),
      spawnShell,
      setTimer: (ms, fn) => {
        const timer = window.setTimeout(fn, ms);
        return () => window.clearTimeout(timer);
      },
      observeSize: (onChange) => {
        const observer = new ResizeObserver(onChange);
        observer.observe(container);
        return () => observer.disconnect();
      },
    });
  }, [id, shellKey, cwd]);

  return <div ref={containerRef} className="terminal-pane" data-session-id={id} style={PANE_STYLE} />;
}
