import { describe, expect, it } from 'vitest';
import { skipEmptySelectionRedraws } from './selectionRedraw';
import { recordedSlot } from './testing/methodSlot';
import type { SelectionRedraw } from './xtermInternals';

function fakeRedraw() {
  const redrawn: unknown[][] = [];
  const slot = recordedSlot<SelectionRedraw>((...args) => redrawn.push(args));
  return { slot, redrawn };
}

describe('selection redraws with nothing to draw', () => {
  it('passes on every redraw with a selection and the first without one, and leaves out the rest', () => {
    const fake = fakeRedraw();
    skipEmptySelectionRedraws(fake.slot);
    const none = [undefined, undefined, false];
    const some = [[0, 1], [5, 1], false];
    const calls = [none, none, none, some, some, none, none, [[2, 0], undefined, false], none];
    for (const [start, end, mode] of calls) fake.slot.call(start, end, mode);
    // Once at the start (what was drawn before is not known), each selection, and the clear after each.
    expect(fake.redrawn).toEqual([none, some, some, none]);
  });

  it('gives the render service its own redraw back when disposed', () => {
    const fake = fakeRedraw();
    const wrapped = skipEmptySelectionRedraws(fake.slot);
    fake.slot.call(undefined, undefined, false);
    wrapped.dispose();
    fake.slot.call(undefined, undefined, false);
    expect(fake.redrawn).toHaveLength(2);
  });
});
