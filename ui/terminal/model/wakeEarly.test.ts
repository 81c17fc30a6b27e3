import { describe, expect, it } from 'vitest';
import type { Disposable } from '../../common/lifecycle';
import { EarlyWake, WAKE_REST_MS } from './wakeEarly';

/** Terminals by id, asleep or not, and a clock the test moves by hand. */
function fixture(asleep: readonly string[]) {
  const sleeping = new Set(asleep);
  const woken: string[] = [];
  let now = 0;
  const timers: { at: number; fn: () => void; live: boolean }[] = [];
  const wake = new EarlyWake(
    {
      asleep: (id) => sleeping.has(id),
      wake: (id) => {
        sleeping.delete(id);
        woken.push(id);
      },
    },
    (ms, fn): Disposable => {
      const timer = { at: now + ms, fn, live: true };
      timers.push(timer);
      return { dispose: () => (timer.live = false) };
    },
  );
  const advance = (ms: number): void => {
    now += ms;
    for (const timer of timers) {
      if (timer.live && timer.at <= now) {
        timer.live = false;
        timer.fn();
      }
    }
  };
  return { wake, woken, advance, sleeping };
}

type Step = (f: ReturnType<typeof fixture>) => void;
const press = (...ids: string[]): Step => (f) => f.wake.pressed(ids);
const enter = (id: string): Step => (f) => f.wake.entered(id);
const leave: Step = (f) => f.wake.left();
const wait = (ms: number): Step => (f) => f.advance(ms);
const show = (id: string): Step => (f) => f.sleeping.delete(id);

describe('which let-go terminals are made anew before they are shown', () => {
  it.each<[string, Step[], string[]]>([
    ['a press on its tab button wakes it at once', [press('a')], ['a']],
    ['a press on a project entry wakes the terminals it shows', [press('a', 'b')], ['a', 'b']],
    ['a press on a terminal that is not let go wakes nothing', [press('awake')], []],
    ['a second press wakes nothing more', [press('a'), press('a')], ['a']],
    ['resting on its tab button for a moment wakes it', [enter('a'), wait(WAKE_REST_MS)], ['a']],
    ['passing over its tab button wakes nothing', [enter('a'), wait(WAKE_REST_MS - 1), leave, wait(WAKE_REST_MS)], []],
    [
      'crossing the tab bar wakes none of the buttons passed, only the one rested on',
      [enter('a'), wait(50), enter('b'), wait(50), enter('c'), wait(WAKE_REST_MS)],
      ['c'],
    ],
    ['moving within one button does not start its wait again', [enter('a'), wait(WAKE_REST_MS - 1), enter('a'), wait(1)], ['a']],
    ['a press while resting wakes once, at the press', [enter('a'), wait(10), press('a'), wait(WAKE_REST_MS)], ['a']],
    ['a press elsewhere while resting ends the rest', [enter('a'), wait(10), press('b'), wait(WAKE_REST_MS)], ['b']],
    ['shown (clicked) before the rest is over: nothing to wake', [enter('a'), wait(10), show('a'), wait(WAKE_REST_MS)], []],
  ])('%s', (_what, steps, expected) => {
    const f = fixture(['a', 'b', 'c']);
    for (const step of steps) step(f);
    expect(f.woken).toEqual(expected);
  });

  it('wakes nothing once it is disposed', () => {
    const f = fixture(['a']);
    f.wake.entered('a');
    f.wake.dispose();
    f.advance(WAKE_REST_MS);
    expect(f.woken).toEqual([]);
  });
});
