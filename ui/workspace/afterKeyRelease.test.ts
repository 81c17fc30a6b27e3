// @vitest-environment jsdom
import { expect, it } from 'vitest';
import { afterKeyRelease } from './afterKeyRelease';

const keyUp = (key: string) => new KeyboardEvent('keyup', { key, cancelable: true, bubbles: true });

it.each<[string, Event[], number, boolean[]]>([
  // what happens after the press, how often the action ran, which of the events it took
  ['nothing yet: the key is still down', [], 0, []],
  ['another key is let go', [keyUp('a')], 0, [false]],
  ['the key is let go', [keyUp('Enter')], 1, [true]],
  ['the key is let go twice (a second press, say)', [keyUp('Enter'), keyUp('Enter')], 1, [true, false]],
  ['the window loses the focus', [new FocusEvent('blur')], 1, [false]],
  ['the window loses the focus, then the key is let go elsewhere', [new FocusEvent('blur'), keyUp('Enter')], 1, [false, false]],
])('Enter pressed, then %s', (_what, events, runs, taken) => {
  let ran = 0;
  afterKeyRelease(window, 'Enter', () => {
    ran += 1;
  });
  const took = events.map((event) => {
    if (event.type === 'blur') window.dispatchEvent(event);
    else document.body.dispatchEvent(event);
    return event.defaultPrevented;
  });
  expect(ran).toBe(runs);
  expect(took).toEqual(taken);
  // Whatever remains waiting is let go, so that the cases stay apart.
  window.dispatchEvent(new FocusEvent('blur'));
});
