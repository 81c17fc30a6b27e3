// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import type { KavroHost } from './model/contract';
import { FIRST_CALLS_GLOBAL, sendFirstCalls } from './model/firstCalls';
import { hostApp, hostStorage, invoke, pty } from './host';

type Reply = () => Promise<unknown>;

/** A host that answers each operation as told and writes down every ask. */
function recordingHost(replies: Partial<Record<string, Reply>>, without: readonly string[] = []) {
  const asked: string[] = [];
  const answer = (op: string) => {
    asked.push(op);
    return (replies[op] ?? (() => Promise.reject(new Error(`no reply for ${op}`))))();
  };
  const methods = (namespace: string, names: readonly string[]) =>
    Object.fromEntries(names.filter((name) => !without.includes(`${namespace}.${name}`)).map((name) => [name, () => answer(`${namespace}.${name}`)]));
  const host = {
    invoke: (cmd: string) => answer(cmd),
    listen: () => Promise.resolve(() => undefined),
    app: methods('app', ['version', 'hostname', 'shells', 'monospaceFonts', 'desktopLook']),
    ...(without.includes('storage') ? {} : { storage: methods('storage', ['load', 'write']) }),
  } as unknown as KavroHost;
  return { host, asked };
}

function start(host: KavroHost, windowsEdition = false): void {
  Object.defineProperty(window, '__KAVRO_HOST__', { value: host, configurable: true });
  Object.defineProperty(window, FIRST_CALLS_GLOBAL, { value: sendFirstCalls(host, windowsEdition), configurable: true });
}

afterEach(() => {
  Reflect.deleteProperty(window, '__KAVRO_HOST__');
  Reflect.deleteProperty(window, FIRST_CALLS_GLOBAL);
});

const shells = { shells: [], loginShell: null };
const look = { colorScheme: 'dark', cursorBlink: true, cursorBlinkTimeoutMs: 10_000 };
const fonts = { families: ['Mono'], desktop: 'Mono' };

/** Each first call as the composition makes it, and a good reply to it. */
const calls: [op: string, ask: () => Promise<unknown>, reply: unknown][] = [
  ['storage.load', () => hostStorage()?.load() ?? Promise.resolve('no storage'), { entries: { a: '1' }, fresh: false }],
  ['app.shells', () => hostApp.shells(), shells],
  ['get_home_dir', () => invoke('get_home_dir', {}), '/home/me'],
  ['app.monospaceFonts', () => hostApp.monospaceFonts(), fonts],
  ['app.desktopLook', () => hostApp.desktopLook(), look],
  ['pty_list', () => pty.list(), []],
  ['app.hostname', () => hostApp.hostname(), 'box'],
  ['app.version', () => hostApp.version(), '1.2.3'],
];

/** What the same ask gives with no call sent ahead: the bridge's own answer or rejection. */
async function settled(run: () => Promise<unknown>): Promise<unknown> {
  return run().then((value) => ({ value }), (reason: unknown) => ({ reason }));
}

describe('the first calls sent ahead of the bundle', () => {
  it.each(calls)('%s: the composition takes the call under way, and a second ask goes to the host', async (op, ask) => {
    const { host, asked } = recordingHost(Object.fromEntries(calls.map(([name, , value]) => [name, () => Promise.resolve(value)])));
    start(host);
    expect(asked).toEqual(calls.map(([name]) => name));
    const before = await settled(ask);
    expect(before).toEqual(await settled(ask));
    expect(asked.filter((name) => name === op)).toHaveLength(2);
    expect(before).toHaveProperty('value');
  });

  it.each([
    ['a rejection with an error', () => Promise.reject(new Error('handler missing'))],
    // eslint-disable-next-line @typescript-eslint/prefer-promise-reject-errors -- the bridge rejects with plain strings
    ['a rejection with a string', () => Promise.reject('no such thing')],
    ['a malformed reply', () => Promise.resolve({ nonsense: true })],
    ['a throw before any promise', (): Promise<unknown> => { throw new Error('bridge gone'); }],
  ] as [string, Reply][])('%s reaches the composition as it would without the early calls', async (_, fail) => {
    for (const [op, ask] of calls) {
      Reflect.deleteProperty(window, FIRST_CALLS_GLOBAL);
      const direct = recordingHost({ [op]: fail });
      Object.defineProperty(window, '__KAVRO_HOST__', { value: direct.host, configurable: true });
      const expected = await settled(ask);
      expect(expected).toHaveProperty('reason');
      start(recordingHost({ [op]: fail }).host);
      expect(await settled(ask), op).toEqual(expected);
    }
  });

  it.each([
    ['the Windows edition reads no monospace fonts', [], true, ['app.monospaceFonts']],
    ['a host without a storage is not asked for one', ['storage'], false, ['storage.load']],
    ['a host without a shell catalogue is not asked for one', ['app.shells'], false, ['app.shells']],
  ] as [string, string[], boolean, string[]][])('%s', (_, without, windowsEdition, missing) => {
    const { host, asked } = recordingHost({}, without);
    start(host, windowsEdition);
    expect(asked).toEqual(calls.map(([name]) => name).filter((name) => !missing.includes(name)));
  });

  it('a call with arguments is never taken for one sent ahead', async () => {
    const { host, asked } = recordingHost({ get_home_dir: () => Promise.resolve('/home/me') });
    start(host);
    await invoke('path_exists', { path: '/home/me' }).catch(() => undefined);
    expect(asked.filter((name) => name === 'path_exists')).toHaveLength(1);
    await expect(invoke('get_home_dir', {})).resolves.toBe('/home/me');
    expect(asked.filter((name) => name === 'get_home_dir')).toHaveLength(1);
  });
});
