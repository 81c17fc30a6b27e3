import { describe, expect, it } from 'vitest';
import { shortcutFor, shortcutKeysOf, type KeyPress } from './shortcuts';

const press = (key: string, mods: string, code?: string): KeyPress => ({
  key,
  code,
  ctrlKey: mods.includes('C'),
  shiftKey: mods.includes('S'),
  altKey: mods.includes('A'),
});

describe('the window-wide key rows', () => {
  it.each<[string, string, string | null]>([
    // key as produced, modifiers (C = Ctrl, S = Shift, A = Alt), action
    ['=', 'C', 'biggerFont'],
    ['+', 'C', 'biggerFont'],
    // Shift with the "=" key produces "+": no row takes it.
    ['+', 'CS', null],
    ['=', 'CA', null],
    ['-', 'C', 'smallerFont'],
    ['-', 'CA', null],
    ['-', 'CS', null],
    ['0', 'C', 'resetFont'],
    ['0', '', null],
    ['F11', '', 'toggleFullScreen'],
    ['F11', 'CSA', 'toggleFullScreen'],
    ['Tab', 'C', 'nextTab'],
    ['Tab', 'CS', 'previousTab'],
    ['Tab', 'CA', 'nextTab'],
    ['Tab', 'CAS', 'previousTab'],
    ['Tab', '', null],
    ['Tab', 'S', null],
    ['ArrowRight', 'AS', 'splitRight'],
    ['ArrowRight', 'CAS', 'splitRight'],
    ['ArrowRight', 'A', null],
    ['ArrowDown', 'AS', 'splitBelow'],
    ['ArrowDown', 'CAS', 'splitBelow'],
    ['ArrowLeft', 'AS', null],
    ['ArrowUp', 'CS', 'previousPrompt'],
    ['ArrowDown', 'CS', 'nextPrompt'],
    ['ArrowUp', 'C', null],
    ['ArrowUp', 'S', null],
    ['T', 'CS', 'newTerminal'],
    ['t', 'CS', 'newTerminal'],
    ['T', 'CSA', 'newTerminal'],
    ['t', 'C', null],
    ['W', 'CS', 'closeTerminal'],
    ['W', 'CSA', null],
    ['Z', 'CS', 'zoom'],
    ['D', 'CS', 'duplicateTerminal'],
    ['d', 'CSA', null],
    ['F', 'CS', 'openFindBar'],
    ['f', 'C', null],
    [',', 'C', 'openPreferences'],
    [',', 'CS', null],
    [',', '', null],
    // The terminal's own keys.
    ['C', 'CS', null],
    ['V', 'CS', null],
    ['c', 'C', null],
    // A layout whose Ctrl+Shift+T produces another letter: the character decides.
    ['Е', 'CS', null],
  ])('%s with %s runs %s', (key, mods, action) => {
    expect(shortcutFor(press(key, mods), { findBarOpen: false })).toBe(action);
  });

  it.each<[string, string | undefined, string | null]>([
    ['Unidentified', 'Tab', 'previousTab'],
    ['Unidentified', 'KeyT', null],
    ['Unidentified', undefined, null],
  ])('Ctrl+Shift with key %s and code %s runs %s', (key, code, action) => {
    expect(shortcutFor(press(key, 'CS', code), { findBarOpen: false })).toBe(action);
  });

  it('takes Escape, with any modifiers, only while the find bar is open', () => {
    for (const mods of ['', 'C', 'S', 'CSA']) {
      expect(shortcutFor(press('Escape', mods), { findBarOpen: true })).toBe('closeFindBar');
      expect(shortcutFor(press('Escape', mods), { findBarOpen: false })).toBeNull();
    }
  });
});


it.each([
  ['New terminal', 'Ctrl+Shift+T'],
  ['Split pane down', 'Alt+Shift+↓'],
  ['No such command', undefined],
])('the keys shown for %s', (description, keys) => {
  expect(shortcutKeysOf(description)).toBe(keys);
});
