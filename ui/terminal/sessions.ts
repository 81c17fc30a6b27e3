// The interface's one session registry, joined to the host, the clipboard and the window; and the
// fitting of a session's terminal to its pane.
import { inHost, pty } from '../host/host';
import { correctedColumns, paneIsFittable } from './model/fit';
import { globalFontSize } from './fontSize';
import { createSessionRegistry, type TerminalSession } from './model/registry';
import { profileFor } from './shells';
import { XtermTerminal } from './xtermTerminal';

export type Session = TerminalSession<XtermTerminal>;

const registry = createSessionRegistry<XtermTerminal>({
  createTerminal: (setup) => new XtermTerminal(setup),
  pty,
  inHost,
  profileFor,
  globalFontSize,
  writeClipboard: (text) => navigator.clipboard.writeText(text),
  emit: (event, detail) => window.dispatchEvent(new CustomEvent(event, { detail })),
  setTimer: (ms, fn) => {
    const timer = window.setTimeout(fn, ms);
    return () => window.clearTimeout(timer);
  },
  log: (message, detail) => console.warn(message, detail),
});

export const {
  openSession,
  findSession,
  spawnShell,
  flushPendingOutput,
  scheduleResize,
  disposeSession,
  setTerminalPalette,
} = registry;

/** Fits the terminal to its pane, corrects a grid that sticks out, and reports the size to the host. */
export function fitSession(session: Session): void {
  try {
    const { term } = session;
    const box = term.containerBox();
    if (box === null || !paneIsFittable(box.width, box.height)) return;
    session.fit();
    const rows = term.drawnRowsBox();
    if (rows !== null) {
      const cols = correctedColumns({
        rowsRight: rows.right,
        rowsWidth: rows.width,
        containerRight: box.right,
        scrollBarWidth: term.scrollBarWidth(),
        cols: term.cols,
      });
      if (cols !== null) term.resize(cols, term.rows);
    }
    scheduleResize(session);
  } catch {
    // A view in the middle of being torn down or moved: the next refit catches up.
  }
}

/**
 * For the docking layout's tab-drawing hook: each time a tab is drawn, a visible tab's terminal is fitted
 * at the next display frame, once the layout has its final size.
 */
export function refitDrawnTab(tabId: string, visible: boolean): void {
  if (!visible || findSession(tabId) === undefined) return;
  window.requestAnimationFrame(() => {
    const session = findSession(tabId);
    if (session !== undefined) fitSession(session);
  });
}

/**
 * A global font-size change: every terminal, shown or not, takes the size and reports its new grid. A view
 * that is not laid out is not fitted now; its pane's refits catch up when it is shown again.
 */
export function applyGlobalFontSize(size: number): void {
  for (const session of registry.sessions()) {
    session.fontSize = size;
    session.term.setFontSize(size);
    try {
      session.fit();
    } catch {
      // Not laid out, or in the middle of a move.
    }
    scheduleResize(session);
  }
}

/** Gives the keyboard to a session's terminal when its view is in the window. */
export function focusSession(id: string): void {
  const session = findSession(id);
  if (session?.term.isAttached() === true) session.term.focus();
}
