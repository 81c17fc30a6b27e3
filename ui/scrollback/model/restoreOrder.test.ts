import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { toDisposable } from '../../common/lifecycle';
import { LEAD_WAIT_MS, RESTORE_SLICE, RestoreOrder, slices, type ReleaseTurn } from './restoreOrder';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

function order(nothingToLead = () => undefined): RestoreOrder {
  return new RestoreOrder({
    nothingToLead,
    setTimer: (ms, fn) => {
      const timer = setTimeout(fn, ms);
      return toDisposable(() => clearTimeout(timer));
    },
    now: () => Date.now(),
  });
}

/** Asks for turns and keeps who holds one, in the order they were granted. */
function ask(restores: RestoreOrder, ids: string[]) {
  const granted: string[] = [];
  const releases = new Map<string, ReleaseTurn>();
  for (const id of ids) {
    void restores.turn(id).then((release) => {
      granted.push(id);
      releases.set(id, release);
    });
  }
  return { granted, release: (id: string, restored = true) => releases.get(id)?.(restored) };
}

describe('the order of restores at start', () => {
  it('lets the lead go at once and the others, one at a time in the order they asked, once its shell printed', async () => {
    const nothingToLead = vi.fn();
    const restores = order(nothingToLead);
    restores.setLead('b');
    const turns = ask(restores, ['a', 'b', 'c']);
    await vi.advanceTimersByTimeAsync(0);
    expect(turns.granted).toEqual(['b']);
    // The lead's text parsed, but its shell has not printed yet: the prompt still comes first.
    turns.release('b');
    await vi.advanceTimersByTimeAsync(0);
    expect(turns.granted).toEqual(['b']);
    restores.printed('a');
    await vi.advanceTimersByTimeAsync(0);
    expect(turns.granted).toEqual(['b']);
    restores.printed('b');
    restores.printed('b');
    await vi.advanceTimersByTimeAsync(0);
    expect(turns.granted).toEqual(['b', 'a']);
    // The others read theirs in turn, not all at once.
    expect(nothingToLead).not.toHaveBeenCalled();
    // A release given twice lets one more go, not two.
    turns.release('a');
    turns.release('a');
    await vi.advanceTimersByTimeAsync(0);
    expect(turns.granted).toEqual(['b', 'a', 'c']);
    turns.release('c');
    expect(restores.restoreTimes().map((time) => time.id)).toEqual(['b', 'a', 'c']);
  });

  it.each([
    ['a lead whose shell never prints', 'lead', false],
    ['no lead chosen: the first to ask leads', null, false],
    ['a lead that asks for no turn (nothing saved)', 'empty', true],
  ])('waits for no one for ever: %s', async (_case, lead, leadPrintsLater) => {
    const restores = order();
    if (lead !== null) restores.setLead(lead);
    const turns = ask(restores, ['lead', 'other']);
    await vi.advanceTimersByTimeAsync(0);
    expect(turns.granted).toEqual(lead === 'empty' ? [] : ['lead']);
    await vi.advanceTimersByTimeAsync(LEAD_WAIT_MS - 1);
    expect(turns.granted).toHaveLength(lead === 'empty' ? 0 : 1);
    await vi.advanceTimersByTimeAsync(1);
    expect(turns.granted).toEqual(lead === 'empty' ? ['lead'] : ['lead', 'other']);
    if (leadPrintsLater) restores.printed('empty');
    turns.release('lead');
    await vi.advanceTimersByTimeAsync(0);
    expect(turns.granted).toEqual(['lead', 'other']);
  });

  it('holds no one back when the lead had nothing saved, and lets their texts be read together', async () => {
    const nothingToLead = vi.fn();
    const restores = order(nothingToLead);
    restores.setLead('a');
    const turns = ask(restores, ['a', 'b', 'c']);
    await vi.advanceTimersByTimeAsync(0);
    expect(turns.granted).toEqual(['a']);
    turns.release('a', false);
    await vi.advanceTimersByTimeAsync(0);
    expect(turns.granted).toEqual(['a', 'b']);
    expect(nothingToLead).toHaveBeenCalledTimes(1);
    turns.release('b', false);
    await vi.advanceTimersByTimeAsync(0);
    expect(turns.granted).toEqual(['a', 'b', 'c']);
    expect(restores.restoreTimes()).toEqual([]);
  });

  it('queues the lead too once the others may go', async () => {
    const restores = order();
    restores.setLead('a');
    restores.printed('a');
    const turns = ask(restores, ['b', 'a']);
    await vi.advanceTimersByTimeAsync(0);
    expect(turns.granted).toEqual(['b']);
    turns.release('b');
    await vi.advanceTimersByTimeAsync(0);
    expect(turns.granted).toEqual(['b', 'a']);
  });
});

describe('a saved text in pieces', () => {
  const long = 'x'.repeat(RESTORE_SLICE * 2 + 5);
  const pair = '\u{1F600}';
  const split = 'a'.repeat(RESTORE_SLICE - 1) + pair + 'b';
  it.each([
    ['nothing', '', [0]],
    ['a short text', 'abc', [3]],
    ['a long one', long, [RESTORE_SLICE, RESTORE_SLICE, 5]],
    ['a surrogate pair on the boundary, kept whole', split, [RESTORE_SLICE + 1, 1]],
  ])('gives every unit once, in order: %s', (_case, text, lengths) => {
    const pieces = slices(text);
    expect(pieces.join('')).toBe(text);
    expect(text === '' ? [0] : pieces.map((piece) => piece.length)).toEqual(lengths);
  });
});
