// Holds a terminal's frames back during a flood (model/framePacing.ts). xterm.js draws from one render
// debouncer per terminal and offers no hook for its pace, so its refresh step is wrapped.
import type { Disposable } from '../common/lifecycle';
import type { FramePacer } from './model/framePacing';
import type { FrameRefresh } from './xtermInternals';

export function paceFrames(frames: FrameRefresh, pacer: FramePacer, view: Window): Disposable {
  const paced = (): void => {
    const now = view.performance.now();
    if (!pacer.mayDraw(now)) {
      // Still pending: the rows asked for meanwhile join this frame, and disposing the terminal cancels it.
      frames.requestPendingFrame(view, paced);
      return;
    }
    pacer.drew(now);
    frames.refresh.original();
  };
  return frames.refresh.replace(paced);
}
