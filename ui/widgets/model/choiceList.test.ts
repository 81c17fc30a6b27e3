import { describe, expect, it } from 'vitest';
import { choiceKey, opensChoices } from './choiceList';

describe('keys in an open list of choices', () => {
  it.each([
    // key, marked, count, result
    ['ArrowDown', 0, 3, { kind: 'mark', index: 1 }],
    ['ArrowDown', 2, 3, { kind: 'mark', index: 2 }],
    ['ArrowUp', 2, 3, { kind: 'mark', index: 1 }],
    ['ArrowUp', 0, 3, { kind: 'mark', index: 0 }],
    ['Home', 2, 3, { kind: 'mark', index: 0 }],
    ['End', 0, 3, { kind: 'mark', index: 2 }],
    ['Enter', 1, 3, { kind: 'choose' }],
    [' ', 1, 3, { kind: 'choose' }],
    ['Escape', 1, 3, { kind: 'close' }],
    ['Tab', 1, 3, { kind: 'close' }],
    ['a', 1, 3, null],
    ['Enter', 0, 0, null],
    ['ArrowDown', 0, 0, null],
    ['Escape', 0, 0, { kind: 'close' }],
  ] as const)('%s with entry %i of %i marked', (key, marked, count, result) => {
    expect(choiceKey(key, marked, count)).toEqual(result);
  });

  it.each([
    ['ArrowDown', true],
    ['ArrowUp', true],
    ['Enter', true],
    [' ', true],
    ['Escape', false],
    ['a', false],
  ])('%s opens a closed list: %s', (key, opens) => {
    expect(opensChoices(key)).toBe(opens);
  });
});
