import type { Terminal } from '@xterm/xterm';
import { describe, expect, it } from 'vitest';
import { syncScrollBarPerFrame } from './viewportSync';

/** The parts of xterm.js's terminal the wrapper reaches: its viewport's sync and the frame callbacks. */
function fakeTerminal() {
  const synced: unknown[][] = [];
  const frames: FrameRequestCallback[] = [];
  const scrolled: string[] = [];
  const viewport = {
    _sync(this: unknown, ...position: unknown[]) {
      expect(this).toBe(viewport);
      synced.push(position);
    },
    scrollLines(this: unknown, disp: number) {
      expect(this).toBe(viewport);
      scrolled.push(`lines ${String(disp)} after ${String(synced.length)} syncs`);
    },
    scrollToLine(this: unknown, line: number) {
      expect(this).toBe(viewport);
      scrolled.push(`to ${String(line)} after ${String(synced.length)} syncs`);
    },
  };
  const core = { _viewport: viewport, _renderService: { addRefreshCallback: (callback: FrameRequestCallback) => frames.push(callback) } };
  const runFrame = () => {
    for (const callback of frames.splice(0)) callback(0);
  };
  return { terminal: { _core: core } as unknown as Terminal, viewport, synced, scrolled, frames, runFrame };
}

describe('the scroll bar kept in step once a frame', () => {
  it('turns the lines scrolled in one frame into one sync at the frame, and syncs a given position at once', () => {
    const fake = fakeTerminal();
    syncScrollBarPerFrame(fake.terminal);
    for (let line = 0; line < 1000; line++) fake.viewport._sync();
    expect(fake.synced).toEqual([]);
    expect(fake.frames).toHaveLength(1);
    fake.viewport._sync(42);
    expect(fake.synced).toEqual([[42]]);
    fake.runFrame();
    // At the frame the viewport reads the buffer's position itself (no argument).
    expect(fake.synced).toEqual([[42], []]);
    fake.viewport._sync();
    expect(fake.frames).toHaveLength(1);
  });

  it('brings the scroll bar up to date before a scroll asked for before the frame, which then has nothing left to do', () => {
    const fake = fakeTerminal();
    syncScrollBarPerFrame(fake.terminal);
    fake.viewport._sync();
    fake.viewport.scrollLines(-5);
    fake.viewport.scrollToLine(3);
    expect(fake.scrolled).toEqual(['lines -5 after 1 syncs', 'to 3 after 1 syncs']);
    fake.runFrame();
    expect(fake.synced).toEqual([[]]);
  });

  it('gives the viewport its own sync back when disposed, and a frame asked for before then does nothing', () => {
    const fake = fakeTerminal();
    const wrapped = syncScrollBarPerFrame(fake.terminal);
    fake.viewport._sync();
    wrapped.dispose();
    fake.runFrame();
    expect(fake.synced).toEqual([]);
    // Its own again: every line syncs at once, and a scroll is the viewport's own.
    fake.viewport._sync();
    expect(fake.synced).toEqual([[]]);
    fake.viewport.scrollLines(1);
    expect(fake.scrolled).toEqual(['lines 1 after 1 syncs']);
  });

  it('leaves a terminal whose insides it does not know as it is', () => {
    const terminal = { _core: { _viewport: {} } } as unknown as Terminal;
    expect(() => syncScrollBarPerFrame(terminal).dispose()).not.toThrow();
    expect(() => syncScrollBarPerFrame({} as unknown as Terminal).dispose()).not.toThrow();
  });
});
