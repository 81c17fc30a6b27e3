import { expect, it } from 'vitest';
import type { FindResult } from '../../terminal/find/model/terminalFind';
import { FindBar, findBarPlace } from './findBar';

function bar(results: Record<string, FindResult> = {}) {
  const searched: [string, boolean][] = [];
  const limited: boolean[] = [];
  let focused = 0;
  let active = true;
  let lastOutput = false;
  const find = new FindBar({
    activeSearch: () =>
      active
        ? {
            find: (text: string, backwards = false, lastOutputOnly = false) => {
              searched.push([text, backwards]);
              limited.push(lastOutputOnly);
              return results[text] ?? { found: false, count: { current: 0, total: 0 } };
            },
            hasLastOutput: () => lastOutput,
          }
        : undefined,
    focusActiveTerminal: () => void (focused += active ? 1 : 0),
  });
  return {
    find,
    searched,
    focused: () => focused,
    limited,
    setActive: (on: boolean) => void (active = on),
    setLastOutput: (on: boolean) => void (lastOutput = on),
  };
}

it('searches each change forward, steps either way, and shows where the match stands', () => {
  const { find, searched } = bar({ e: { found: true, count: { current: 3, total: 17 } } });
  find.openBar();
  find.change('e');
  expect(find.getState()).toMatchObject({ open: true, text: 'e', status: '3 of 17' });
  find.step(true);
  find.change('ex');
  expect(find.getState().status).toBe('No results');
  expect(searched).toEqual([
    ['e', false],
    ['e', true],
    ['ex', false],
  ]);
});

it('searches nothing for an empty text, and nothing without an active terminal', () => {
  const { find, searched, setActive } = bar();
  find.openBar();
  find.change('x');
  find.change('');
  find.step(false);
  expect(find.getState().status).toBe('');
  setActive(false);
  find.change('y');
  find.step(true);
  expect(searched).toEqual([['x', false]]);
});

it('keeps its text over a close, shows it again without searching, and ignores a second open', () => {
  const { find, searched, focused, setActive } = bar({ a: { found: true, count: { current: 1, total: 1 } } });
  find.openBar();
  find.change('a');
  find.closeFindBar();
  expect(focused()).toBe(1);
  find.openBar();
  find.openBar();
  expect(find.getState()).toMatchObject({ open: true, text: 'a', status: '' });
  expect(searched).toHaveLength(1);
  setActive(false);
  find.closeFindBar();
  expect(focused()).toBe(1);
});

it('limits the search to the last command\'s output only while the active terminal has one', () => {
  const { find, limited, setLastOutput, setActive } = bar({ a: { found: true, count: { current: 1, total: 2 } } });
  find.openBar();
  expect(find.getState().lastOutputAvailable).toBe(false);
  find.change('a');
  // Chosen while unavailable: kept, but the whole buffer is searched.
  find.limitToLastOutput(true);
  setLastOutput(true);
  find.refresh();
  expect(find.getState()).toMatchObject({ lastOutputOnly: true, lastOutputAvailable: true });
  find.step(false);
  find.limitToLastOutput(false);
  // Another terminal became active, one without marks.
  find.limitToLastOutput(true);
  setLastOutput(false);
  find.step(true);
  expect(find.getState()).toMatchObject({ lastOutputOnly: true, lastOutputAvailable: false });
  expect(limited).toEqual([false, false, true, false, true, false]);
  setActive(false);
  find.refresh();
  expect(find.getState().lastOutputAvailable).toBe(false);
});

it.each([
  // what, layout area, active tab set's content, place
  ['the only tab set: below its strip', { top: 40, right: 1400 }, { top: 66, right: 1400 }, { top: 34, right: 16 }],
  ['the left of two: inside it, clear of the right one', { top: 40, right: 1400 }, { top: 66, right: 795 }, { top: 34, right: 621 }],
  ['the lower of two rows', { top: 40, right: 1400 }, { top: 520, right: 1400 }, { top: 488, right: 16 }],
  ['no active tab set: the area\'s corner', { top: 40, right: 1400 }, null, { top: 8, right: 16 }],
])('the find bar over %s', (_what, area, content, place) => {
  expect(findBarPlace(area, content)).toEqual(place);
});
