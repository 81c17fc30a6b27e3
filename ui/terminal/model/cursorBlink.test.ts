import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { toDisposable } from '../../common/lifecycle';
import { BLINK_TIMEOUT_MS, CursorBlinkTimeout } from './cursorBlink';

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

const setTimer = (ms: number, fn: () => void) => {
  const timer = setTimeout(fn, ms);
  return toDisposable(() => clearTimeout(timer));
};

it('stops blinking after the timeout without input, blinks again at the next input for another timeout, and does nothing once disposed', () => {
  const seen: boolean[] = [];
  const blink = new CursorBlinkTimeout(setTimer, () => seen.push(blink.active));
  vi.advanceTimersByTime(BLINK_TIMEOUT_MS - 1);
  blink.input();
  vi.advanceTimersByTime(BLINK_TIMEOUT_MS - 1);
  expect([blink.active, seen]).toEqual([true, []]);
  vi.advanceTimersByTime(1);
  expect([blink.active, seen]).toEqual([false, [false]]);
  blink.input();
  blink.input();
  expect(seen).toEqual([false, true]);
  vi.advanceTimersByTime(BLINK_TIMEOUT_MS);
  expect(seen).toEqual([false, true, false]);
  blink.dispose();
  blink.input();
  vi.advanceTimersByTime(BLINK_TIMEOUT_MS * 2);
  expect(seen).toEqual([false, true, false]);
});
