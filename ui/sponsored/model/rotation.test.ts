import { describe, expect, it } from 'vitest';
import { toDisposable } from '../../common/lifecycle';
import type { SponsoredEntry } from './feed';
import { CardRotation, ROTATION_PERIOD_MS } from './rotation';

const ad = (id: string): SponsoredEntry => ({ id, title: id, text: id, url: `https://maker.example/${id}` });

/** A hand-driven clock: `tick` fires what is due. */
function clock() {
  const due: { at: number; fn: () => void; gone: boolean }[] = [];
  let now = 0;
  return {
    pending: () => due.filter((t) => !t.gone).length,
    setTimer: (ms: number, fn: () => void) => {
      const timer = { at: now + ms, fn, gone: false };
      due.push(timer);
      return toDisposable(() => (timer.gone = true));
    },
    tick(ms: number) {
      now += ms;
      for (const timer of due.filter((t) => !t.gone && t.at <= now)) {
        timer.gone = true;
        timer.fn();
      }
    },
  };
}

describe('the rotation', () => {
  it('shows nothing until the entries are loaded', () => {
    expect(new CardRotation(clock().setTimer).getState().entry).toBeNull();
  });

  it('with one entry starts no timer', () => {
    const c = clock();
    const rotation = new CardRotation(c.setTimer);
    rotation.show([ad('only')]);
    expect(rotation.getState().entry?.id).toBe('only');
    expect(c.pending()).toBe(0);
  });

  it('advances every period and wraps at the end of the list', () => {
    const c = clock();
    const rotation = new CardRotation(c.setTimer);
    const seen: string[] = [];
    rotation.subscribe(() => seen.push(rotation.getState().entry?.id ?? ''));
    rotation.show([ad('a'), ad('b'), ad('c')]);
    c.tick(ROTATION_PERIOD_MS - 1);
    expect(seen).toEqual(['a']);
    for (let i = 0; i < 4; i++) c.tick(ROTATION_PERIOD_MS);
    expect(seen).toEqual(['a', 'b', 'c', 'a', 'b']);
  });

  it('keeps its first list and stops once disposed', () => {
    const c = clock();
    const rotation = new CardRotation(c.setTimer, 10);
    rotation.show([ad('a'), ad('b')]);
    rotation.show([ad('x')]);
    expect(rotation.getState().entry?.id).toBe('a');
    rotation.dispose();
    c.tick(100);
    expect(rotation.getState().entry?.id).toBe('a');
    expect(c.pending()).toBe(0);
  });
});
