import type { Terminal } from '@xterm/xterm';
import { describe, expect, it } from 'vitest';
import { syncScrollBarPerFrame } from './viewportSync';

/** The parts of xterm.js's terminal the wrapper reaches: its viewport's sync and the frame callbacks. */
function fakeTerminal() {
  const synced: unknown[][] = [];
  const frames: FrameRequestCallback[] = [];
  const viewport = {
    _sync(this: unknown, ...position: unknown[]) {
      expect(this).toBe(viewport);
      synced.push(position);
    },
  };
  const core = { _viewport: viewport, _renderService: { addRefreshCallback: (callback: FrameRequestCallback) => frames.push(callback) } };
  const runFrame = () => {
    for (const callback of frames.splice(0)) callback(0);
  };
  return { terminal: { _core: core } as unknown as Terminal, viewport, synced, frames, runFrame };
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

  it('gives the viewport its own sync back when disposed, and a frame asked for before then does nothing', () => {
    const fake = fakeTerminal();
    const wrapped = syncScrollBarPerFrame(fake.terminal);
    fake.viewport._sync();
    wrapped.dispose();
    fake.runFrame();
    expect(fake.synced).toEqual([]);
    // Its own again: every line syncs at once.
    fake.viewport._sync();
    expect(fake.synced).toEqual([[]]);
  });

  it('leaves a terminal whose insides it does not know as it is', () => {
    const terminal = { _core: { _viewport: {} } } as unknown as Terminal;
    expect(() => syncScrollBarPerFrame(terminal).dispose()).not.toThrow();
    expect(() => syncScrollBarPerFrame({} as unknown as Terminal).dispose()).not.toThrow();
  });
});
