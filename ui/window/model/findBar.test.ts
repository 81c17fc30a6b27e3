import { expect, it } from 'vitest';
import type { FindResult } from '../../terminal/find/model/terminalFind';
import { FindBar, findBarPlace } from './findBar';

function bar(results: Record<string, FindResult> = {}) {
  const searched: [string, boolean][] = [];
  let focused = 0;
  let active = true;
  const find = new FindBar({
    activeSearch: () =>
      active
        ? {
            find: (text: string, backwards = false) => {
              searched.push([text, backwards]);
              return results[text] ?? { found: false, count: { current: 0, total: 0 } };
            },
          }
        : undefined,
    focusActiveTerminal: () => void (focused += active ? 1 : 0),
  });
  return {
    find,
    searched,
    focused: () => focused,
    setActive: (on: boolean) => void (active = on),
  };
}

it('searches each change forward, steps either way, and shows where the match stands', () => {
  const { find, searched } = bar({ e: { found: true, count: { current: 3, total: 17 } } });
  find.openBar();
  find.change('e');
  expect(find.getState()).toEqual({ open: true, text: 'e', status: '3 of 17' });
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
  expect(find.getState()).toEqual({ open: true, text: 'a', status: '' });
  expect(searched).toHaveLength(1);
  setActive(false);
  find.closeFindBar();
  expect(focused()).toBe(1);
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
