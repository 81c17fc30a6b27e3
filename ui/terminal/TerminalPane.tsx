import { useEffect, useRef, type CSSProperties } from 'react';
import { useServices } from '../app/services';
import { fitAndReport } from './model/fit';
import { mountPane } from './model/paneMount';
import type { TerminalSession } from './model/session';
import type { XtermTerminal } from './xtermTerminal';

type Session = TerminalSession<XtermTerminal>;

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

/** Gives the keyboard to a session's terminal when its view is in the window. */
function focusSession(session: Session | undefined): void {
  if (session?.term.isAttached() === true) session.term.focus();
}

/**
 * Whether the user has put the keyboard into a text field since `before` was focused: a pane that appears
 * meanwhile (a project shown by the click that began a double-click on its name) leaves it there.
 */
function fieldTakenSince(before: Element | null): boolean {
  const now = document.activeElement;
  return now !== before && now instanceof HTMLElement && now.matches('input, textarea, select') && now.closest('.xterm') === null;
}

/** Shows the terminal of one session; the session outlives the pane. */
export function TerminalPane({ id, shellKey, cwd, isActive }: TerminalPaneProps) {
  const { sessions, setTimer } = useServices();
  const containerRef = useRef<HTMLDivElement>(null);
  const activeRef = useRef(isActive);
  // The tab's stored directory follows its shell; that is no reason to mount the pane again (and take the
  // keyboard from wherever the user is). A session that exists keeps its own directory anyway.
  const cwdRef = useRef(cwd);
  useEffect(() => {
    cwdRef.current = cwd;
  }, [cwd]);

  useEffect(() => {
    activeRef.current = isActive;
    if (isActive) focusSession(sessions.findSession(id));
  }, [sessions, id, isActive]);

  useEffect(() => {
    const container = containerRef.current;
    if (container === null) return;
    const focusedAtMount = document.activeElement;
    const stop = mountPane<Session>({
      openSession: () => sessions.openSession(id, shellKey, cwdRef.current),
      containerExists: () => container.isConnected,
      show: (session) => {
        if (session.term.hasView()) session.term.moveTo(container);
        else session.term.open(container);
      },
      flushPendingOutput: (session) => session.flushPendingOutput(),
      isActive: () => activeRef.current,
      focus: (session) => {
        if (!fieldTakenSince(focusedAtMount)) session.term.focus();
      },
      // A terminal let go while its tab was hidden gets its view back once its container has a size again.
      refit: (session) => {
        session.term.reveal();
        fitAndReport(session);
      },
      spawnShell: (session) => session.spawnShell(),
      setTimer,
      observeSize: (onChange) => {
        const observer = new ResizeObserver(onChange);
        observer.observe(container);
        return { dispose: () => observer.disconnect() };
      },
    });
    return () => stop.dispose();
  }, [sessions, setTimer, id, shellKey]);

  return <div ref={containerRef} className="terminal-pane" data-session-id={id} style={PANE_STYLE} />;
}
