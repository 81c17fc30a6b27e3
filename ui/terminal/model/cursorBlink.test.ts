import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { toDisposable } from '../../common/lifecycle';
import { CURSOR_BLINK_TIMEOUT_MS, CursorBlinkTimeout } from './cursorBlink';

let changes: boolean[];
const deps = {
  setTimer: (ms: number, fn: () => void) => {
    const timer = setTimeout(fn, ms);
    return toDisposable(() => clearTimeout(timer));
  },
  setBlinking: (on: boolean) => changes.push(on),
};

beforeEach(() => {
  vi.useFakeTimers();
  changes = [];
});
afterEach(() => {
  vi.useRealTimers();
});

it('stops blinking once left alone for the timeout, and blinks again at the next activity', () => {
  const blink = new CursorBlinkTimeout(deps, true);
  vi.advanceTimersByTime(CURSOR_BLINK_TIMEOUT_MS - 1);
  blink.activity();
  vi.advanceTimersByTime(CURSOR_BLINK_TIMEOUT_MS - 1);
  expect(changes).toEqual([]);
  vi.advanceTimersByTime(1);
  expect(changes).toEqual([false]);
  vi.advanceTimersByTime(CURSOR_BLINK_TIMEOUT_MS * 3);
  blink.activity();
  blink.activity();
  expect(changes).toEqual([false, true]);
  vi.advanceTimersByTime(CURSOR_BLINK_TIMEOUT_MS);
  expect(changes).toEqual([false, true, false]);
  blink.activity();
  blink.dispose();
  vi.advanceTimersByTime(CURSOR_BLINK_TIMEOUT_MS * 2);
  expect(changes).toEqual([false, true, false, true]);
});

it('a cursor set not to blink is never made to blink', () => {
  const blink = new CursorBlinkTimeout(deps, false);
  blink.activity();
  vi.advanceTimersByTime(CURSOR_BLINK_TIMEOUT_MS * 2);
  blink.activity();
  expect(changes).toEqual([]);
});

it('follows the preference as it changes: off stops blinking at once, on blinks again for the timeout', () => {
  const blink = new CursorBlinkTimeout(deps, true);
  blink.setBlink(false);
  blink.activity();
  vi.advanceTimersByTime(CURSOR_BLINK_TIMEOUT_MS * 2);
  expect(changes).toEqual([false]);
  blink.setBlink(true);
  expect(changes).toEqual([false, true]);
  vi.advanceTimersByTime(CURSOR_BLINK_TIMEOUT_MS);
  expect(changes).toEqual([false, true, false]);
});

it("keeps the desktop's timeout, and a changed timeout counts from the change", () => {
  const blink = new CursorBlinkTimeout(deps, true, 3000);
  vi.advanceTimersByTime(2999);
  expect(changes).toEqual([]);
  vi.advanceTimersByTime(1);
  expect(changes).toEqual([false]);
  // Left alone: a new timeout alone does not make it blink again.
  blink.setBlink(true, 5000);
  expect(changes).toEqual([false]);
  blink.activity();
  vi.advanceTimersByTime(4999);
  expect(changes).toEqual([false, true]);
  vi.advanceTimersByTime(1);
  expect(changes).toEqual([false, true, false]);
  // While it blinks, the new timeout counts from the change.
  blink.activity();
  vi.advanceTimersByTime(4000);
  blink.setBlink(true, 2000);
  vi.advanceTimersByTime(1999);
  expect(changes).toEqual([false, true, false, true]);
  vi.advanceTimersByTime(1);
  expect(changes).toEqual([false, true, false, true, false]);
});
