import { describe, expect, it } from 'vitest';
import { recordedSlot } from './testing/methodSlot';
import { syncScrollBarPerFrame } from './viewportSync';
import type { ViewportScroll, ViewportSync } from './xtermInternals';

/** The viewport's sync and scrolls, and the renderer's frame callbacks, as the wrapper gets them. */
function fakeViewport() {
  const synced: unknown[][] = [];
  const frames: FrameRequestCallback[] = [];
  const scrolled: string[] = [];
  const parts = {
    sync: recordedSlot<ViewportSync>((...position) => synced.push(position)),
    scrollLines: recordedSlot<ViewportScroll>((disp) => scrolled.push(`lines ${String(disp)} after ${String(synced.length)} syncs`)),
    scrollToLine: recordedSlot<ViewportScroll>((line) => scrolled.push(`to ${String(line)} after ${String(synced.length)} syncs`)),
    requestFrame: (callback: FrameRequestCallback) => frames.push(callback),
  };
  const runFrame = () => {
    for (const callback of frames.splice(0)) callback(0);
  };
  return { parts, synced, scrolled, frames, runFrame };
}

describe('the scroll bar kept in step once a frame', () => {
  it('turns the lines scrolled in one frame into one sync at the frame, and syncs a given position at once', () => {
    const fake = fakeViewport();
    syncScrollBarPerFrame(fake.parts);
    for (let line = 0; line < 1000; line++) fake.parts.sync.call();
    expect(fake.synced).toEqual([]);
    expect(fake.frames).toHaveLength(1);
    fake.parts.sync.call(42);
    expect(fake.synced).toEqual([[42]]);
    fake.runFrame();
    // At the frame the viewport reads the buffer's position itself (no argument).
    expect(fake.synced).toEqual([[42], []]);
    fake.parts.sync.call();
    expect(fake.frames).toHaveLength(1);
  });

  it('brings the scroll bar up to date before a scroll asked for before the frame, which then has nothing left to do', () => {
    const fake = fakeViewport();
    syncScrollBarPerFrame(fake.parts);
    fake.parts.sync.call();
    fake.parts.scrollLines.call(-5);
    fake.parts.scrollToLine.call(3);
    expect(fake.scrolled).toEqual(['lines -5 after 1 syncs', 'to 3 after 1 syncs']);
    fake.runFrame();
    expect(fake.synced).toEqual([[]]);
  });

  it('gives the viewport its own sync back when disposed, and a frame asked for before then does nothing', () => {
    const fake = fakeViewport();
    const wrapped = syncScrollBarPerFrame(fake.parts);
    fake.parts.sync.call();
    wrapped.dispose();
    fake.runFrame();
    expect(fake.synced).toEqual([]);
    // Its own again: every line syncs at once, and a scroll is the viewport's own.
    fake.parts.sync.call();
    expect(fake.synced).toEqual([[]]);
    fake.parts.scrollLines.call(1);
    expect(fake.scrolled).toEqual(['lines 1 after 1 syncs']);
  });

  it('wraps the scrolls the viewport has and leaves out those it lacks', () => {
    const fake = fakeViewport();
    syncScrollBarPerFrame({ ...fake.parts, scrollToLine: null });
    fake.parts.sync.call();
    fake.parts.scrollLines.call(2);
    expect(fake.scrolled).toEqual(['lines 2 after 1 syncs']);
  });
});
