// Ctrl with the mouse wheel over a terminal pane changes that terminal's font size, one step per event.
// The listener runs before any element's own handling and cancels the event, so the terminal does not
// scroll and the web view does not zoom. Elsewhere Ctrl with the wheel is left to the platform.
import type { Disposable } from '../common/lifecycle';
import { toDisposable } from '../common/lifecycle';

export const TERMINAL_PANE_CLASS = 'terminal-pane';

export interface WheelSessions<S> {
  findSession(id: string): S | undefined;
  fontSizeOf(session: S): number;
  setSessionFontSize(session: S, size: number): void;
}

/** Away from the user (a negative vertical delta) is bigger; anything else, a horizontal turn too, smaller. */
export const wheelFontStep = (deltaY: number): 1 | -1 => (deltaY < 0 ? 1 : -1);

export function zoomTerminalsWithCtrlWheel<S>(sessions: WheelSessions<S>, target: Window = window): Disposable {
  const onWheel = (event: WheelEvent) => {
    if (!event.ctrlKey) return;
    const pane = event.target instanceof Element ? event.target.closest<HTMLElement>(`.${TERMINAL_PANE_CLASS}`) : null;
    if (pane === null) return;
    event.preventDefault();
    event.stopPropagation();
    const session = sessions.findSession(pane.dataset.sessionId ?? '');
    if (session !== undefined) sessions.setSessionFontSize(session, sessions.fontSizeOf(session) + wheelFontStep(event.deltaY));
  };
  const options = { capture: true, passive: false };
  target.addEventListener('wheel', onWheel, options);
  return toDisposable(() => target.removeEventListener('wheel', onWheel, options));
}
