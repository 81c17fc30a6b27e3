import { describe, expect, it } from 'vitest';
import { clampFontSize, FontSizeStore, storedFontSize } from './fontSize';

describe('the global font size', () => {
  it.each<[string | null, number]>([
    [null, 13],
    ['0', 13],
    ['big', 13],
    ['16', 16],
    ['8', 8],
    // Only an edit outside the program stores these; a terminal cannot draw them.
    ['200', 24],
    ['-4', 8],
  ])('stored %j reads as %d', (text, size) => {
    expect(storedFontSize(text)).toBe(size);
  });

  it.each([
    [7, 8],
    [8, 8],
    [24, 24],
    [25, 24],
    [14, 14],
  ])('clamps %d to %d', (size, clamped) => {
    expect(clampFontSize(size)).toBe(clamped);
  });

  it('shows, stores and applies every change, also one that stays at a limit', () => {
    let stored: string | null = '24';
    const applied: number[] = [];
    const store = new FontSizeStore();
    let shown = 0;
    store.subscribe(() => (shown = store.getSize()));
    store.onApply((size) => applied.push(size));
    store.load({ read: () => stored, write: (text) => (stored = text) });
    expect(shown).toBe(24);
    store.setGlobalFontSize(store.getSize() + 1);
    store.setGlobalFontSize(10);
    expect({ shown, stored, applied }).toEqual({ shown: 10, stored: '10', applied: [24, 10] });
  });

  it('keeps a change on screen when the storage cannot take it', () => {
    const store = new FontSizeStore();
    store.load({
      read: () => {
        throw new Error('unreadable');
      },
      write: () => {
        throw new Error('quota');
      },
    });
    expect(store.getSize()).toBe(13);
    store.setGlobalFontSize(15);
    expect(store.getSize()).toBe(15);
  });
});
