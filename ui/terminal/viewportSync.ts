// Brings a terminal's scroll bar up to date once a frame instead of once a line. xterm.js 6 updates its
// scrollable element on every line the buffer scrolls, inside the parse: two scroll-state changes and their
// events per line, most of the page's script time while output streams. That per-line call becomes a
// request for the next frame, where the scroll bar takes the buffer's position as it is then; a sync asked
// for with a position (a resize, a buffer switch) runs at once as before. With another xterm.js inside,
// nothing is found to wrap and every line syncs as before.
import type { Terminal } from '@xterm/xterm';
import { toDisposable, type Disposable } from '../common/lifecycle';

interface SyncedViewport {
  _sync?: (...position: unknown[]) => void;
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
  const perFrame = (...position: unknown[]): void => {
    if (position.length > 0) {
      sync.apply(viewport, position);
      return;
    }
    if (queued) return;
    queued = true;
    requestFrame(() => {
      queued = false;
      if (!disposed) sync.call(viewport);
    });
  };
  viewport._sync = perFrame;
  return toDisposable(() => {
    disposed = true;
    if (viewport._sync === perFrame) viewport._sync = sync;
  });
}
