// Holds a terminal's frames back during a flood (model/framePacing.ts). xterm.js draws from one render
// debouncer per terminal and offers no hook for its pace, so its refresh step is wrapped; with another
// xterm.js inside, the wrapper finds nothing to wrap and the terminal draws every frame as before.
import type { Terminal } from '@xterm/xterm';
import { toDisposable, type Disposable } from '../common/lifecycle';
import type { FramePacer } from './model/framePacing';

interface RenderDebouncer {
  _innerRefresh?: () => void;
  _animationFrame?: number;
}

interface PacedCore {
  _core?: { _renderService?: { _renderDebouncer?: RenderDebouncer } };
}

export function paceFrames(terminal: Terminal, pacer: FramePacer, view: Window): Disposable {
  const debouncer = (terminal as unknown as PacedCore)._core?._renderService?._renderDebouncer;
  const draw = debouncer?._innerRefresh;
  if (debouncer === undefined || typeof draw !== 'function') return toDisposable(() => {});
  const paced = (): void => {
    const now = view.performance.now();
    if (!pacer.mayDraw(now)) {
      // Still pending: the rows asked for meanwhile join this frame, and disposing the terminal cancels it.
      debouncer._animationFrame = view.requestAnimationFrame(paced);
      return;
    }
    pacer.drew(now);
    draw.call(debouncer);
  };
  debouncer._innerRefresh = paced;
  return toDisposable(() => {
    if (debouncer._innerRefresh === paced) debouncer._innerRefresh = draw;
  });
}
