import type { Terminal } from '@xterm/xterm';
import { describe, expect, it } from 'vitest';
import { skipEmptySelectionRedraws } from './selectionRedraw';

/** The part of xterm.js's terminal the wrapper reaches: its render service's selection redraw. */
function fakeTerminal() {
  const redrawn: unknown[][] = [];
  const service = {
    handleSelectionChanged(this: unknown, ...args: unknown[]) {
      expect(this).toBe(service);
      redrawn.push(args);
    },
  };
  return { terminal: { _core: { _renderService: service } } as unknown as Terminal, service, redrawn };
}

describe('selection redraws with nothing to draw', () => {
  it('passes on every redraw with a selection and the first without one, and leaves out the rest', () => {
    const fake = fakeTerminal();
    skipEmptySelectionRedraws(fake.terminal);
    const none = [undefined, undefined, false];
    const some = [[0, 1], [5, 1], false];
    const calls = [none, none, none, some, some, none, none, [[2, 0], undefined, false], none];
    for (const args of calls) fake.service.handleSelectionChanged(...args);
    // Once at the start (what was drawn before is not known), each selection, and the clear after each.
    expect(fake.redrawn).toEqual([none, some, some, none]);
  });

  it('gives the render service its own redraw back when disposed', () => {
    const fake = fakeTerminal();
    const wrapped = skipEmptySelectionRedraws(fake.terminal);
    fake.service.handleSelectionChanged(undefined, undefined, false);
    wrapped.dispose();
    fake.service.handleSelectionChanged(undefined, undefined, false);
    expect(fake.redrawn).toHaveLength(2);
  });

  it('leaves a terminal whose insides it does not know as it is', () => {
    expect(() => skipEmptySelectionRedraws({ _core: {} } as unknown as Terminal).dispose()).not.toThrow();
    expect(() => skipEmptySelectionRedraws({} as unknown as Terminal).dispose()).not.toThrow();
  });
});
