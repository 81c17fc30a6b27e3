import { describe, expect, it } from 'vitest';
import { parsePreferences } from '../../preferences/model/preferences';
import {
  REBINDABLE,
  bindingsInForce,
  clashOf,
  comboOfPress,
  displayCombo,
  parseCombo,
  rowsInForce,
  sanitizeBindings,
  shortcutGroupsInForce,
  terminalNeeds,
  type KeyBindings,
} from './keyBindings';
import { shortcutFor, shortcutKeysOf, type KeyPress, type ShortcutAction } from './shortcuts';

const press = (key: string, mods: string): KeyPress => ({
  key,
  ctrlKey: mods.includes('C'),
  shiftKey: mods.includes('S'),
  altKey: mods.includes('A'),
});
const combo = (text: string) => {
  const parsed = parseCombo(text);
  if (parsed === null) throw new Error(`not a combination: ${text}`);
  return parsed;
};

describe('key combinations', () => {
  it.each<[string, boolean]>([
    ['Ctrl+Shift+T', true],
    ['Alt+Shift+ArrowRight', true],
    ['Ctrl++', true],
    ['Ctrl+,', true],
    ['F11', true],
    // One written form only: case, order and spelling of the modifiers are fixed.
    ['Ctrl+Shift+t', false],
    ['Shift+Ctrl+T', false],
    ['ctrl+T', false],
    ['Ctrl+', false],
    ['Ctrl+Escape', false],
    ['Ctrl+Shift+Space', false],
    ['Ctrl+Shift+TT', false],
    ['', false],
  ])('%j is a combination: %s', (text, valid) => {
    expect(parseCombo(text) !== null).toBe(valid);
  });

  it('shows each default as the shortcut table does', () => {
    for (const { defaultKeys, description } of REBINDABLE) {
      expect(displayCombo(defaultKeys)).toBe(shortcutKeysOf(description));
    }
  });

  it.each<[KeyPress, string | null]>([
    [press('T', 'CS'), 'Ctrl+Shift+T'],
    [press('ArrowLeft', 'A'), 'Alt+ArrowLeft'],
    [press('Control', 'C'), null],
    [press('Escape', 'C'), null],
  ])('a press of %j makes %s', (pressed, text) => {
    const made = comboOfPress(pressed);
    expect(made === null ? null : made).toEqual(text === null ? null : combo(text));
  });

  it.each<[string, boolean]>([
    ['A', true],
    ['Shift+A', true],
    ['Tab', true],
    ['ArrowUp', true],
    ['Ctrl+C', true],
    ['Alt+B', true],
    ['F5', false],
    ['Ctrl+Shift+C', false],
    ['Ctrl+Alt+K', false],
    ['Alt+Shift+B', false],
    ['Ctrl+=', false],
    ['Ctrl+ArrowUp', false],
  ])('the terminal needs %s: %s', (text, needed) => {
    expect(terminalNeeds(combo(text)) !== null).toBe(needed);
  });
});

describe('stored bindings', () => {
  it('keeps each usable override and unknown actions, and drops an unusable override alone', () => {
    const stored = {
      newTerminal: 'Ctrl+Alt+N',
      zoom: null,
      closeTerminal: 'Ctrl+W',
      splitRight: 'nonsense',
      nextTab: 42,
      laterAction: 'Ctrl+Shift+L',
    };
    expect(sanitizeBindings(stored)).toEqual({ newTerminal: 'Ctrl+Alt+N', zoom: null, laterAction: 'Ctrl+Shift+L' });
    const { preferences } = parsePreferences(JSON.stringify({ keyBindings: stored, bell: 'none' }));
    expect(preferences.keyBindings).toEqual({ newTerminal: 'Ctrl+Alt+N', zoom: null, laterAction: 'Ctrl+Shift+L' });
    expect(preferences.bell).toBe('none');
  });

  it.each([[null], ['Ctrl+T'], [[]], [7]])('reads %j as no overrides', (value) => {
    expect(parsePreferences(JSON.stringify({ keyBindings: value })).preferences.keyBindings).toEqual({});
  });

  it('gives the bindings in force: the defaults, the moved and the switched off', () => {
    const inForce = bindingsInForce({ newTerminal: 'Ctrl+Alt+N', zoom: null, laterAction: 'F2' });
    expect(inForce.get('newTerminal')).toBe('Ctrl+Alt+N');
    expect(inForce.get('zoom')).toBeNull();
    expect(inForce.get('duplicateTerminal')).toBe('Ctrl+Shift+D');
    expect(inForce.has('laterAction' as ShortcutAction)).toBe(false);
  });
});

describe('the rows in force', () => {
  const overrides: KeyBindings = { newTerminal: 'Ctrl+Alt+N', zoom: null, biggerFont: 'Ctrl+Shift+B', previousTab: 'Ctrl+Shift+PageUp' };
  it.each<[string, KeyPress, ShortcutAction | null]>([
    ['a moved shortcut at its new key', press('n', 'CA'), 'newTerminal'],
    ['a moved shortcut at its old key', press('T', 'CS'), null],
    ['a switched-off shortcut', press('Z', 'CS'), null],
    ['a moved shortcut with two default keys, at either', press('+', 'C'), null],
    ['the other default key too', press('=', 'C'), null],
    ['a moved shortcut at its new key, exactly', press('B', 'CSA'), null],
    ['a shortcut sharing its old key with one left alone', press('Tab', 'CS'), null],
    ['the one left alone', press('Tab', 'C'), 'nextTab'],
    ['an untouched shortcut', press('D', 'CS'), 'duplicateTerminal'],
  ])('%s', (_, pressed, action) => {
    expect(shortcutFor(pressed, { findBarOpen: false }, rowsInForce(overrides))).toBe(action);
  });

  it('are the default rows when nothing is overridden', () => {
    expect(shortcutFor(press('T', 'CS'), { findBarOpen: false }, rowsInForce({ laterAction: 'Ctrl+Shift+T' }))).toBe('newTerminal');
  });
});

describe('clashes', () => {
  it.each<[string, ShortcutAction, string, KeyBindings, ShortcutAction | null]>([
    ['another default', 'newTerminal', 'Ctrl+Shift+D', {}, 'duplicateTerminal'],
    ['its own default', 'newTerminal', 'Ctrl+Shift+T', {}, null],
    ['a free key', 'newTerminal', 'Ctrl+Alt+N', {}, null],
    ['a default that takes any modifiers', 'zoom', 'Ctrl+F11', {}, 'toggleFullScreen'],
    ['a second default character', 'zoom', 'Ctrl++', {}, 'biggerFont'],
    ['another override', 'zoom', 'Ctrl+Alt+N', { newTerminal: 'Ctrl+Alt+N' }, 'newTerminal'],
    ['the old key of a moved shortcut', 'zoom', 'Ctrl+Shift+T', { newTerminal: 'Ctrl+Alt+N' }, null],
    ['the key of a switched-off shortcut', 'zoom', 'Ctrl+Shift+D', { duplicateTerminal: null }, null],
  ])('with %s', (_, action, text, overrides, clash) => {
    expect(clashOf(action, combo(text), overrides)).toBe(clash);
  });
});

describe('the shortcuts table in force', () => {
  it('shows the moved, the switched off and the rest as they are', () => {
    const rows = shortcutGroupsInForce({ splitRight: 'Ctrl+Alt+ArrowRight', zoom: null }).flatMap((group) => group.rows);
    const keysOf = (description: string) => rows.find((shown) => shown.description === description)?.keys;
    expect(keysOf('Split pane right')).toBe('Ctrl+Alt+→');
    expect(keysOf('Zoom / unzoom pane')).toBe('Off');
    expect(keysOf('New terminal')).toBe('Ctrl+Shift+T');
    expect(keysOf('Paste')).toBe('Ctrl+V');
  });
});
