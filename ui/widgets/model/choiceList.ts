// Keys in an open list of choices, as in the platform's own drop-down lists: the arrows move the mark and
// stop at the ends, Home and End jump to them, Enter and Space take the marked entry, Escape and Tab close.

export type ChoiceKeyResult = { kind: 'mark'; index: number } | { kind: 'choose' } | { kind: 'close' } | null;

export function choiceKey(key: string, marked: number, count: number): ChoiceKeyResult {
  if (count === 0) return key === 'Escape' || key === 'Tab' ? { kind: 'close' } : null;
  switch (key) {
    case 'ArrowDown':
      return { kind: 'mark', index: Math.min(count - 1, marked + 1) };
    case 'ArrowUp':
      return { kind: 'mark', index: Math.max(0, marked - 1) };
    case 'Home':
      return { kind: 'mark', index: 0 };
    case 'End':
      return { kind: 'mark', index: count - 1 };
    case 'Enter':
    case ' ':
      return { kind: 'choose' };
    case 'Escape':
    case 'Tab':
      return { kind: 'close' };
    default:
      return null;
  }
}

/** Keys that open a closed list. */
export function opensChoices(key: string): boolean {
  return key === 'ArrowDown' || key === 'ArrowUp' || key === 'Enter' || key === ' ';
}
