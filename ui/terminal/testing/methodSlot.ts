// A method slot as xtermInternals.ts hands them out, over a recorded method instead of the library's.
import { toDisposable } from '../../common/lifecycle';
import type { MethodSlot } from '../xtermInternals';

export interface RecordedSlot<F extends (...args: never[]) => unknown> extends MethodSlot<F> {
  /** Calls what the library would call now: the replacement if one is in place, else its own. */
  readonly call: F;
}

export function recordedSlot<F extends (...args: never[]) => unknown>(own: F): RecordedSlot<F> {
  let current = own;
  return {
    original: own,
    call: ((...args: Parameters<F>) => current(...args)) as F,
    replace: (fn) => {
      current = fn;
      return toDisposable(() => {
        if (current === fn) current = own;
      });
    },
  };
}
