// The one real timer of the interface; model code gets it handed in as a SetTimer.
import { toDisposable, type SetTimer } from '../common/lifecycle';

export const setTimer: SetTimer = (ms, fn) => {
  const timer = window.setTimeout(fn, ms);
  return toDisposable(() => window.clearTimeout(timer));
};
