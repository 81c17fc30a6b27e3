// Leaves out the selection redraws that have nothing to draw. xterm.js 6 asks for a selection redraw in the
// frame after every scroll, and its DOM renderer answers each by drawing every row again, a second time
// beside the frame's own drawing: during a flood, a sixth of the page's script time with no selection on
// screen. A redraw is passed on whenever a selection is given or the last one passed on had one, so a
// selection is still drawn, follows the output and is cleared as before.
import type { Disposable } from '../common/lifecycle';
import type { MethodSlot, SelectionRedraw } from './xtermInternals';

export function skipEmptySelectionRedraws(redraw: MethodSlot<SelectionRedraw>): Disposable {
  let drawnSelection = true;
  return redraw.replace((start, end, columnSelectMode) => {
    const selection = start != null && end != null;
    if (!selection && !drawnSelection) return;
    drawnSelection = selection;
    redraw.original(start, end, columnSelectMode);
  });
}
