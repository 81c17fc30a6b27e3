import { describe, expect, it } from 'vitest';
import { DisposableStore, MutableDisposable, toDisposable } from './lifecycle';

function tracked(log: string[], name: string) {
  return toDisposable(() => log.push(name));
}

describe('disposables', () => {
  it('undo once, newest first, also what a failing one leaves, and whatever comes after the end', () => {
    const log: string[] = [];
    const store = new DisposableStore();
    const once = store.add(tracked(log, 'a'));
    store.add(
      toDisposable(() => {
        throw new Error('already gone');
      }),
    );
    store.add(tracked(log, 'c'));
    store.dispose();
    store.dispose();
    once.dispose();
    store.add(tracked(log, 'late'));
    expect(log).toEqual(['c', 'a', 'late']);
    expect(store.isDisposed).toBe(true);
  });

  it('removes one item at once, and clears without ending the store', () => {
    const log: string[] = [];
    const store = new DisposableStore();
    const first = store.add(tracked(log, 'first'));
    store.add(tracked(log, 'second'));
    store.delete(first);
    store.clear();
    store.add(tracked(log, 'third'));
    expect(log).toEqual(['first', 'second']);
    store.dispose();
    expect(log).toEqual(['first', 'second', 'third']);
  });

  it('holds one at a time: a new one replaces and undoes the one before', () => {
    const log: string[] = [];
    const slot = new MutableDisposable();
    slot.value = tracked(log, 'one');
    slot.value = tracked(log, 'two');
    slot.value = undefined;
    slot.value = tracked(log, 'three');
    slot.dispose();
    slot.value = tracked(log, 'after');
    expect(log).toEqual(['one', 'two', 'three', 'after']);
    expect(slot.value).toBeUndefined();
  });
});
