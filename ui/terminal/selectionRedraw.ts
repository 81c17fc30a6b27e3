// Leaves out the selection redraws that have nothing to draw. xterm.js 6 asks for a selection redraw in the
// frame after every scroll, and its DOM renderer answers each by drawing every row again, a second time
// beside the frame's own drawing: during a flood, a sixth of the page's script time with no selection on
// screen. A redraw is passed on whenever a selection is given or the last one passed on had one, so a
// selection is still drawn, follows the output and is cleared as before. With another xterm.js inside,
// nothing is found to wrap and every redraw runs.
import type { Terminal } from '@xterm/xterm';
import { toDisposable, type Disposable } from '../common/lifecycle';

type SelectionChanged = (start: unknown, end: unknown, columnSelectMode: unknown) => void;

interface SelectionCore {
  _core?: { _renderService?: { handleSelectionChanged?: SelectionChanged } };
}

export function skipEmptySelectionRedraws(terminal: Terminal): Disposable {
  const service = (terminal as unknown as SelectionCore)._core?._renderService;
  const redraw = service?.handleSelectionChanged;
  if (service === undefined || typeof redraw !== 'function') return toDisposable(() => {});
  let drawnSelection = true;
  const wrapped: SelectionChanged = (start, end, columnSelectMode) => {
    const selection = start != null && end != null;
    if (!selection && !drawnSelection) return;
    drawnSelection = selection;
    redraw.call(service, start, end, columnSelectMode);
  };
  service.handleSelectionChanged = wrapped;
  return toDisposable(() => {
    if (service.handleSelectionChanged === wrapped) service.handleSelectionChanged = redraw;
  });
}
