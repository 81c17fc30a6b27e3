// Brings a terminal's scroll bar up to date once a frame instead of once a line. xterm.js 6 updates its
// scrollable element on every line the buffer scrolls, inside the parse: two scroll-state changes and their
// events per line, most of the page's script time while output streams. That per-line call becomes a
// request for the next frame, where the scroll bar takes the buffer's position as it is then; a sync asked
// for with a position (a resize, a buffer switch) runs at once as before, and a scroll asked for before the
// frame (find, a scroll key) first brings the scroll bar up to date, as it scrolls from the scroll bar's
// position. With another xterm.js inside, nothing is found to wrap and every line syncs as before.
import type { Terminal } from '@xterm/xterm';
import { toDisposable, type Disposable } from '../common/lifecycle';

interface SyncedViewport {
  _sync?: (...position: unknown[]) => void;
  scrollLines?: (...args: unknown[]) => void;
  scrollToLine?: (...args: unknown[]) => void;
}

interface ViewportCore {
  _core?: {
    _viewport?: SyncedViewport;
    _renderService?: { addRefreshCallback?: (callback: FrameRequestCallback) => number };
  };
}

export function syncScrollBarPerFrame(terminal: Terminal): Disposable {
  const core = (terminal as unknown as ViewportCore)._core;
  const viewport = core?._viewport;
  const requestFrame = core?._renderService?.addRefreshCallback?.bind(core._renderService);
  const sync = viewport?._sync;
  if (viewport === undefined || requestFrame === undefined || typeof sync !== 'function') return toDisposable(() => {});
  let queued = false;
  let disposed = false;
  // A scroll asked for in the meantime starts from the scroll bar's position: it is brought up to date first.
  const catchUp = (): void => {
    if (!queued) return;
    queued = false;
    sync.call(viewport);
  };
  const perFrame = (...position: unknown[]): void => {
    if (position.length > 0) {
      sync.apply(viewport, position);
      return;
    }
    if (queued) return;
    queued = true;
    requestFrame(() => {
      if (!disposed) catchUp();
    });
  };
  viewport._sync = perFrame;
  const scrolls = (['scrollLines', 'scrollToLine'] as const).flatMap((name) => {
    const scroll = viewport[name];
    if (typeof scroll !== 'function') return [];
    const caughtUp = (...args: unknown[]): void => {
      catchUp();
      scroll.apply(viewport, args);
    };
    viewport[name] = caughtUp;
    return [{ name, scroll, caughtUp }];
  });
  return toDisposable(() => {
    disposed = true;
    if (viewport._sync === perFrame) viewport._sync = sync;
    for (const { name, scroll, caughtUp } of scrolls) if (viewport[name] === caughtUp) viewport[name] = scroll;
  });
}
