import { describe, expect, it } from 'vitest';
import { keepReason, LET_GO_AFTER_MS, LetGoWatch, type KeepReason, type LetGoCandidate } from './letGo';

const NOW = 100_000;
const quiet: LetGoCandidate = { id: 't', shown: false, letGo: false, lastWriteAt: 0, lastWakeAt: 0, busy: false };

describe('whether a terminal keeps its xterm.js terminal', () => {
  it.each<[string, Partial<LetGoCandidate>, number, KeepReason | null]>([
    ['hidden and quiet long enough', {}, NOW - LET_GO_AFTER_MS, null],
    ['never written to, hidden long enough', { lastWriteAt: 0 }, NOW - LET_GO_AFTER_MS - 1, null],
    ['shown', { shown: true }, 0, 'shown'],
    ['let go already', { letGo: true }, 0, 'let go'],
    ['being given its saved text or taking its shell back', { busy: true }, 0, 'busy'],
    ['hidden a moment ago', {}, NOW - LET_GO_AFTER_MS + 1, 'hidden lately'],
    ['written to a moment ago', { lastWriteAt: NOW - 1 }, 0, 'written lately'],
    ['woken a moment ago (a press on its tab) and not shown', { lastWakeAt: NOW - 1 }, 0, 'woken lately'],
    ['woken long enough ago and still not shown', { lastWakeAt: NOW - LET_GO_AFTER_MS }, 0, null],
    ['shown wins over everything else', { shown: true, busy: true, lastWriteAt: NOW }, NOW, 'shown'],
  ])('%s', (_what, change, hiddenSince, expected) => {
    expect(keepReason({ ...quiet, ...change }, hiddenSince, NOW)).toBe(expected);
  });
});

describe('the terminals let go from one look to the next', () => {
  it('lets a terminal go once it has been hidden for the whole wait, counted from the first look that saw it hidden', () => {
    const watch = new LetGoWatch();
    expect(watch.due(0, [{ ...quiet, shown: true }])).toEqual([]);
    expect(watch.due(1000, [quiet])).toEqual([]);
    expect(watch.due(1000 + LET_GO_AFTER_MS - 1, [quiet])).toEqual([]);
    expect(watch.due(1000 + LET_GO_AFTER_MS, [quiet])).toEqual(['t']);
  });

  it('starts the wait again when the terminal was shown in between', () => {
    const watch = new LetGoWatch();
    watch.due(0, [quiet]);
    watch.due(LET_GO_AFTER_MS - 1, [{ ...quiet, shown: true }]);
    expect(watch.due(LET_GO_AFTER_MS, [quiet])).toEqual([]);
    expect(watch.due(2 * LET_GO_AFTER_MS, [quiet])).toEqual(['t']);
  });

  it('forgets a closed tab: a new one of the same id waits the whole time', () => {
    const watch = new LetGoWatch();
    watch.due(0, [quiet]);
    watch.due(1, []);
    expect(watch.due(LET_GO_AFTER_MS, [quiet])).toEqual([]);
  });

  it('lets go only the hidden, quiet ones, in the order given', () => {
    const watch = new LetGoWatch();
    const tabs: LetGoCandidate[] = [
      { ...quiet, id: 'a' },
      { ...quiet, id: 'b', shown: true },
      { ...quiet, id: 'c', lastWriteAt: LET_GO_AFTER_MS },
      { ...quiet, id: 'd' },
    ];
    watch.due(0, tabs);
    expect(watch.due(LET_GO_AFTER_MS + 1, tabs)).toEqual(['a', 'd']);
  });
});
