import { describe, expect, it } from 'vitest';
import { missingKeyInput, type KeyModes, type KeyPressLike } from './missingKeys';

interface Press {
  key: string;
  code?: string;
  keyCode?: number;
  mods?: string;
  type?: string;
}

function press({ key, code = '', keyCode = 0, mods = '', type = 'keydown' }: Press): KeyPressLike {
  return {
    type,
    key,
    code,
    keyCode,
    ctrlKey: mods.includes('c'),
    altKey: mods.includes('a'),
    shiftKey: mods.includes('s'),
    metaKey: mods.includes('m'),
  };
}

const NORMAL: KeyModes = { applicationCursorKeys: false };
// What ESC [ ? 1 h sets (curses programs: htop, less, mc).
const APPLICATION: KeyModes = { applicationCursorKeys: true };

describe('keys xterm.js sends nothing for, as xterm sends them', () => {
  it.each<[string, Press, KeyModes, string]>([
    ['Ctrl+Shift+I is Tab', { key: 'I', code: 'KeyI', keyCode: 73, mods: 'cs' }, NORMAL, '\t'],
    ['Ctrl+Shift+A', { key: 'A', code: 'KeyA', keyCode: 65, mods: 'cs' }, NORMAL, '\x01'],
    ['Ctrl with "+" (Shift held)', { key: '+', code: 'Equal', keyCode: 187, mods: 'cs' }, NORMAL, '+'],
    ['Ctrl with "."', { key: '.', code: 'Period', keyCode: 190, mods: 'c' }, NORMAL, '.'],
    ['Ctrl with ";"', { key: ';', code: 'Semicolon', keyCode: 186, mods: 'c' }, NORMAL, ';'],
    ['Ctrl+1', { key: '1', code: 'Digit1', keyCode: 49, mods: 'c' }, NORMAL, '1'],
    ['Ctrl+2 is NUL', { key: '2', code: 'Digit2', keyCode: 50, mods: 'c' }, NORMAL, '\x00'],
    ['Ctrl+/ is US', { key: '/', code: 'Slash', keyCode: 191, mods: 'c' }, NORMAL, '\x1f'],
    ['Ctrl+Shift+6 ("^") is RS', { key: '^', code: 'Digit6', keyCode: 54, mods: 'cs' }, NORMAL, '\x1e'],
    ['Menu', { key: 'ContextMenu', code: 'ContextMenu', keyCode: 93 }, NORMAL, '\x1b[29~'],
    ['Shift+Menu', { key: 'ContextMenu', code: 'ContextMenu', keyCode: 93, mods: 's' }, NORMAL, '\x1b[29;2~'],
    ['keypad 5 without Num Lock', { key: 'Clear', code: 'Numpad5', keyCode: 12 }, NORMAL, '\x1b[E'],
    ['keypad 5 without Num Lock, cursor keys in application mode', { key: 'Unidentified', code: 'Numpad5' }, APPLICATION, '\x1bOE'],
  ])('%s', (_name, key, modes, input) => {
    expect(missingKeyInput(press(key), modes)).toBe(input);
  });

  // These are xterm.js's own (sent once, by it), or take no control code.
  it.each<[string, Press, KeyModes]>([
    ['Ctrl+A', { key: 'a', code: 'KeyA', keyCode: 65, mods: 'c' }, NORMAL],
    ['Ctrl+3 (ESC)', { key: '3', code: 'Digit3', keyCode: 51, mods: 'c' }, NORMAL],
    ['Ctrl+[', { key: '[', code: 'BracketLeft', keyCode: 219, mods: 'c' }, NORMAL],
    ['Ctrl+Space', { key: ' ', code: 'Space', keyCode: 32, mods: 'c' }, NORMAL],
    ['Ctrl+Shift+"-" ("_")', { key: '_', code: 'Minus', keyCode: 189, mods: 'cs' }, NORMAL],
    ['Ctrl+Alt+letter (AltGr on some keyboards)', { key: 'q', code: 'KeyQ', keyCode: 81, mods: 'ca' }, NORMAL],
    ['a plain letter', { key: 'a', code: 'KeyA', keyCode: 65 }, NORMAL],
    ['an arrow in application mode', { key: 'ArrowUp', code: 'ArrowUp', keyCode: 38 }, APPLICATION],
    ['F7', { key: 'F7', code: 'F7', keyCode: 118 }, NORMAL],
    ['keypad Enter', { key: 'Enter', code: 'NumpadEnter', keyCode: 13 }, APPLICATION],
    ['keypad +', { key: '+', code: 'NumpadAdd', keyCode: 107 }, APPLICATION],
    ['keypad 5 with Num Lock on', { key: '5', code: 'Numpad5', keyCode: 101 }, APPLICATION],
    ['a key an input method composes with', { key: '.', code: 'Period', keyCode: 229, mods: 'c' }, NORMAL],
    ['the release of a key', { key: 'ContextMenu', code: 'ContextMenu', keyCode: 93, type: 'keyup' }, NORMAL],
  ])('left to xterm.js: %s', (_name, key, modes) => {
    expect(missingKeyInput(press(key), modes)).toBeNull();
  });
});
