import { expect, it } from 'vitest';
import { workspaceCommand, type KeyLike } from './keys';

const press = (key: string, mods: string, code?: string): KeyLike => ({
  key,
  code,
  ctrlKey: mods.includes('C'),
  shiftKey: mods.includes('S'),
  altKey: mods.includes('A'),
});

it.each<[string, string, string | null]>([
  // key, modifiers (C = Ctrl, S = Shift, A = Alt), command
  ['T', 'CS', 'newTerminal'],
  ['t', 'CS', 'newTerminal'],
  ['T', 'CSA', 'newTerminal'],
  ['t', 'C', null],
  ['D', 'CS', 'duplicateTerminal'],
  ['W', 'CS', 'closeTerminal'],
  ['Z', 'CS', 'zoom'],
  ['W', 'CSA', null],
  ['Tab', 'C', 'nextTab'],
  ['Tab', 'CS', 'previousTab'],
  ['Tab', 'CA', 'nextTab'],
  ['Tab', '', null],
  ['ArrowRight', 'AS', 'splitRight'],
  ['ArrowRight', 'CAS', 'splitRight'],
  ['ArrowDown', 'AS', 'splitBelow'],
  ['ArrowRight', 'A', null],
  ['-', 'CA', null],
  ['c', 'CS', null],
  ['v', 'CS', null],
])('%s with %s runs %s', (key, mods, command) => {
  expect(workspaceCommand(press(key, mods))).toBe(command);
});

it.each<[string, string | undefined, string | null]>([
  ['Unidentified', 'Tab', 'previousTab'],
  ['Unidentified', 'KeyT', null],
  ['Unidentified', undefined, null],
])('Ctrl+Shift with key %s and code %s runs %s', (key, code, command) => {
  expect(workspaceCommand(press(key, 'CS', code))).toBe(command);
});
