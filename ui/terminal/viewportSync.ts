// Brings a terminal's scroll bar up to date once a frame instead of once a line. xterm.js 6 updates its
// scrollable element on every line the buffer scrolls, inside the parse: two scroll-state changes and their
// events per line, most of the page's script time while output streams. That per-line call becomes a
// request for the next frame, where the scroll bar takes the buffer's position as it is then; a sync asked
// for with a position (a resize, a buffer switch) runs at once as before, and a scroll asked for before the
// frame (find, a scroll key) first brings the scroll bar up to date, as it scrolls from the scroll bar's
// position.
import { DisposableStore, toDisposable, type Disposable } from '../common/lifecycle';
import type { ViewportParts } from './xtermInternals';

export function syncScrollBarPerFrame(viewport: ViewportParts): Disposable {
  const { sync } = viewport;
  const disposables = new DisposableStore();
  let queued = false;
  let disposed = false;
  disposables.add(toDisposable(() => (disposed = true)));
  // A scroll asked for in the meantime starts from the scroll bar's position: it is brought up to date first.
  const catchUp = (): void => {
    if (!queued) return;
    queued = false;
    sync.original();
  };
  disposables.add(
    sync.replace((...position) => {
      if (position.length > 0) {
        sync.original(...position);
        return;
      }
      if (queued) return;
      queued = true;
      viewport.requestFrame(() => {
        if (!disposed) catchUp();
      });
    }),
  );
  for (const scroll of [viewport.scrollLines, viewport.scrollToLine]) {
    if (scroll === null) continue;
    disposables.add(
      scroll.replace((...args) => {
        catchUp();
        scroll.original(...args);
      }),
    );
  }
  return disposables;
}
