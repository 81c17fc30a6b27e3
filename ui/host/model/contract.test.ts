import { describe, expect, it } from 'vitest';
import {
  decodeExitPayload,
  decodeOutputPayload,
  decodePulled,
  decodeShellCatalogue,
  errorText,
  HOST_OPERATIONS,
  MALFORMED,
  isValidEventName,
} from './contract';

describe('event payloads', () => {
  it.each([
    [{ gen: 3, data: 'hi' }, { gen: 3, data: 'hi', units: 2 }],
    [{ gen: 0, data: '' }, { gen: 0, data: '', units: 0 }],
    [{ gen: 3, data: 'x\u{1F642}', extra: true }, { gen: 3, data: 'x\u{1F642}', units: 3 }],
    [{ gen: '3', data: 'hi' }, null],
    [{ gen: 1.5, data: 'hi' }, null],
    [{ gen: -1, data: 'hi' }, null],
    [{ gen: 3 }, null],
    [{ gen: 3, data: 7 }, null],
    [null, null],
    ['{"gen":3,"data":"hi"}', null],
  ])('output %j decodes to %j', (payload, expected) => {
    expect(decodeOutputPayload(payload)).toEqual(expected);
  });

  const bytes = new Uint8Array([0x68, 0x69]);
  it.each([
    [null, { kind: 'none' }],
    [{ gen: 4, end: true }, { kind: 'end', gen: 4 }],
    [{ gen: 4, end: false, units: 2, data: bytes }, { kind: 'output', payload: { gen: 4, data: bytes, units: 2 } }],
    [{ gen: 4, end: false, units: 2, data: 'hi' }, null],
    [{ gen: 4, end: false, units: 0, data: new Uint8Array() }, null],
    [{ gen: 4, end: false, data: bytes }, null],
    [{ gen: 4, units: 2, data: bytes }, null],
    [{ end: true }, null],
    [undefined, null],
  ])('pulled %o decodes to %o', (value, expected) => {
    expect(decodePulled(value)).toEqual(expected);
  });

  it.each([
    [{ gen: 9 }, { gen: 9 }],
    [{}, null],
    [[9], null],
  ])('exit %j decodes to %j', (payload, expected) => {
    expect(decodeExitPayload(payload)).toEqual(expected);
  });
});

describe('event names', () => {
  it.each([
    ['pty-output-0f8e4a52-9b1c-4c4e-8d0b-3a7f2e6c1d90', true],
    ['varnokel:open-link', true],
    ['a/b_c', true],
    ['pty-output-', true],
    ['', false],
    ['pty-output-a b', false],
    ['pty-output-ä', false],
    ['pty-output-x.y', false],
  ])('%j valid: %s', (name, valid) => {
    expect(isValidEventName(name)).toBe(valid);
  });
});

describe('shell catalogue', () => {
  const bash = { key: 'bash', label: 'Bash', program: 'bash', args: [] };
  const zsh = { key: 'zsh', label: 'Zsh', program: 'zsh', args: ['-l'] };

  it('accepts the documented shape and refuses anything else', () => {
    expect(decodeShellCatalogue({ shells: [bash, zsh], loginShell: 'zsh' })).toEqual({
      shells: [bash, zsh],
      loginShell: 'zsh',
    });
    expect(decodeShellCatalogue({ shells: [], loginShell: null })).toEqual({ shells: [], loginShell: null });
    for (const bad of [
      null,
      { shells: [bash] },
      { shells: bash, loginShell: null },
      { shells: [{ ...bash, args: 'x' }], loginShell: null },
      { shells: [{ ...bash, args: [1] }], loginShell: null },
      { shells: [{ key: 'bash', label: 'Bash', args: [] }], loginShell: null },
      { shells: [bash], loginShell: 3 },
    ]) {
      expect(decodeShellCatalogue(bad), JSON.stringify(bad)).toBeNull();
    }
  });
});

describe('replies and errors', () => {
  it.each([
    ['pty_spawn', null, true],
    ['pty_kill', undefined, true],
    ['pty_write', 'ok', false],
    ['get_home_dir', '/home/me', true],
    ['get_home_dir', null, false],
    ['path_exists', false, true],
    ['path_exists', 'true', false],
  ] as const)('%s reply %j accepted: %s', (cmd, reply, ok) => {
    expect(HOST_OPERATIONS[cmd].reply(reply) !== MALFORMED).toBe(ok);
  });

  it.each([
    ['no such pty', 'no such pty'],
    [new Error('message handler gone'), 'message handler gone'],
    [{ message: 'from a record' }, 'from a record'],
    [42, '42'],
  ])('error %j reads as %j', (reason, text) => {
    expect(errorText(reason)).toBe(text);
  });
});
