import { describe, expect, it } from 'vitest';
import typing from '../../../shared/typing.json';
import { FRAME_PACING, FramePacer } from './framePacing';

const rules = { windowMs: 100, floodUnits: 1000, floodFrameMs: 50, typingFrameMs: 32, typingMs: 300 };

/** Writes `units` every `every` ms from `from` to `to`, and asks for a frame every 16 ms; returns the drawn frames' times. */
function run(pacer: FramePacer, units: number, every: number, from: number, to: number): number[] {
  const drawn: number[] = [];
  for (let t = from; t < to; t++) {
    if ((t - from) % every === 0) pacer.wrote(units, t);
    if ((t - from) % 16 === 0 && pacer.mayDraw(t)) {
      pacer.drew(t);
      drawn.push(t);
    }
  }
  return drawn;
}

describe('frame pacing', () => {
  it('draws every frame while output is light: an echo or a prompt is never held back', () => {
    const pacer = new FramePacer(rules);
    expect(run(pacer, 20, 100, 0, 1000)).toHaveLength(63);
    expect(pacer.flooding(1000)).toBe(false);
  });

  it('during a flood draws at most once per flood frame, and keeps drawing', () => {
    const pacer = new FramePacer(rules);
    // The flood is seen once its first 1000 units are in (t = 20).
    const drawn = run(pacer, 200, 5, 0, 1000).filter((t) => t >= 20);
    const gaps = drawn.slice(1).map((t, i) => t - (drawn[i] ?? t));
    expect(Math.min(...gaps)).toBeGreaterThanOrEqual(50);
    expect(Math.max(...gaps)).toBeLessThanOrEqual(64);
    expect(drawn.length).toBeGreaterThan(14);
  });

  it('draws the very next frame once the flood is over', () => {
    const pacer = new FramePacer(rules);
    run(pacer, 200, 5, 0, 1000);
    pacer.drew(1000);
    // Quiet for two windows: the counts are stale, the flood's last screen is not held.
    expect(pacer.mayDraw(1001)).toBe(false);
    expect(pacer.mayDraw(1201)).toBe(true);
    expect(pacer.flooding(1201)).toBe(false);
  });

  it('a burst counts with the window before it, so a flood across a window edge is seen', () => {
    const pacer = new FramePacer(rules);
    pacer.wrote(600, 90);
    pacer.wrote(600, 110);
    expect(pacer.flooding(110)).toBe(true);
    expect(pacer.flooding(310)).toBe(false);
  });

  it('draws at the typing pace for a while after a key press during a flood, and at the flood pace after Enter', () => {
    const pacer = new FramePacer(rules);
    const gaps = (drawn: number[]) => drawn.slice(1).map((t, i) => t - (drawn[i] ?? t));
    run(pacer, 200, 5, 0, 1000);
    pacer.keyPressed(1000, false);
    // Two display frames (32 ms) apart while typing lasts, though the flood goes on; then the flood's pace.
    const typing = gaps(run(pacer, 200, 5, 1000, 1300));
    expect(typing.length).toBeGreaterThanOrEqual(8);
    expect(new Set(typing)).toEqual(new Set([32]));
    expect(Math.min(...gaps(run(pacer, 200, 5, 1300, 1600)))).toBeGreaterThanOrEqual(50);
    pacer.keyPressed(1600, false);
    pacer.keyPressed(1610, true);
    expect(Math.min(...gaps(run(pacer, 200, 5, 1610, 1910)))).toBeGreaterThanOrEqual(50);
  });

  it('paces typing with the numbers the host narrows its flow control by', () => {
    expect(FRAME_PACING.typingMs).toBe(typing.typingLastsMs);
    expect(FRAME_PACING.typingFrameMs).toBe(typing.typingFrameMs);
    expect(FRAME_PACING.typingFrameMs).toBeLessThan(FRAME_PACING.floodFrameMs);
  });

  it('a pace of 0 draws every frame whatever the output', () => {
    const pacer = new FramePacer({ ...rules, floodFrameMs: 0 });
    expect(run(pacer, 5000, 1, 0, 320)).toHaveLength(20);
  });
});
