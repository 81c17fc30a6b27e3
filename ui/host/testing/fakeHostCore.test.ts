import { beforeEach, describe, expect, it } from 'vitest';
import { checkArgs, FakeHostCore, type FakeControl } from './fakeHostCore';
import type { KavroHost } from '../model/contract';

const spawnArgs = { id: 's1', gen: 1, program: 'bash', args: [], cwd: '', cols: 80, rows: 24 };
const { cwd: _cwd, ...withoutCwd } = spawnArgs;

describe('argument decoding', () => {
  const argError = (key: string, why: string) => `invalid args \`${key}\` for command \`pty_spawn\`: ${why}`;

  it.each<[string, Record<string, unknown>, string | null]>([
    ['a complete record', spawnArgs, null],
    ['extra keys', { ...spawnArgs, extra: 1 }, null],
    ['an empty cwd', { ...spawnArgs, cwd: '' }, null],
    ['size 0 x 0', { ...spawnArgs, cols: 0, rows: 0 }, null],
    ['cwd missing', withoutCwd, argError('cwd', 'missing required key `cwd`')],
    ['cols 70000', { ...spawnArgs, cols: 70000 }, argError('cols', 'expected an integer from 0 to 65535, got 70000')],
    ['gen -1', { ...spawnArgs, gen: -1 }, argError('gen', 'expected a non-negative integer, got -1')],
    ['gen 1.5', { ...spawnArgs, gen: 1.5 }, argError('gen', 'expected a non-negative integer, got 1.5')],
    ['gen as text', { ...spawnArgs, gen: '1' }, argError('gen', 'expected a non-negative integer, got "1"')],
    ['id null', { ...spawnArgs, id: null }, argError('id', 'expected a string, got null')],
    ['args with a number', { ...spawnArgs, args: ['-l', 2] }, argError('args', 'expected a list of strings, got an element 2')],
    ['args as text', { ...spawnArgs, args: '-l' }, argError('args', 'expected a list of strings, got "-l"')],
  ])('pty_spawn with %s', (_name, args, expected) => {
    expect(checkArgs('pty_spawn', args)).toBe(expected);
  });

  it.each<[unknown, string | null]>([
    [[27, 91, 65], null],
    [[], null],
    [[256], 'expected a list of integers from 0 to 255, got an element 256'],
    [[-1], 'expected a list of integers from 0 to 255, got an element -1'],
    ['\x1b[A', 'expected a list of integers from 0 to 255, got "\\u001b[A"'],
  ])('pty_write_binary data %j', (data, why) => {
    expect(checkArgs('pty_write_binary', { id: 's1', data })).toBe(
      why === null ? null : `invalid args \`data\` for command \`pty_write_binary\`: ${why}`,
    );
  });

  it('names unknown commands and decodes keys in the documented order', () => {
    expect(checkArgs('pty_exec', {})).toBe('unknown command: pty_exec');
    expect(checkArgs('get_home_dir', undefined)).toBeNull();
    expect(checkArgs('pty_resize', {})).toBe('invalid args `id` for command `pty_resize`: missing required key `id`');
    expect(checkArgs('pty_resize', { id: 'x', rows: -1 })).toContain('`cols`');
  });
});

describe('fake host', () => {
  let deferred: (() => void)[];
  let host: KavroHost;
  let fake: FakeControl;

  /** Delivers every event queued so far, as the page's later tasks would. */
  async function deliver(): Promise<void> {
    await Promise.resolve();
    while (deferred.length > 0) deferred.shift()?.();
  }

  function record(event: string): unknown[] {
    const seen: unknown[] = [];
    void host.listen(event, (payload) => seen.push(payload));
    return seen;
  }

  beforeEach(() => {
    deferred = [];
    const core = new FakeHostCore((fn) => deferred.push(fn));
    host = core.host();
    fake = core.control();
  });

  it('echoes typed input as output of the session generation, CR as CR LF', async () => {
    const output = record('pty-output-s1');
    await host.invoke('pty_spawn', { ...spawnArgs, gen: 7 });
    await host.invoke('pty_write', { id: 's1', data: 'echo hi\r' });
    await deliver();
    expect(output).toEqual([{ gen: 7, data: 'echo hi\r\n' }]);
    expect(fake.output('s1')).toBe('echo hi\r\n');
  });

  it('answers errors with the host texts', async () => {
    await host.invoke('pty_spawn', spawnArgs);
    await expect(host.invoke('pty_spawn', spawnArgs)).rejects.toBe('pty s1 already exists');
    await expect(host.invoke('pty_write', { id: 'nope', data: 'x' })).rejects.toBe('no such pty');
    await expect(host.invoke('pty_resize', { id: 'nope', cols: 10, rows: 10 })).rejects.toBe('no such pty');
    await expect(host.invoke('pty_spawn', { ...spawnArgs, id: 'x', program: 'python3' })).rejects.toBe(
      'program not allowed: python3',
    );
    await expect(host.invoke('pty_spawn', { ...spawnArgs, id: 'a b' })).rejects.toMatch(/^invalid pty id: a b/);
    fake.closeInput('s1');
    await expect(host.invoke('pty_write', { id: 's1', data: 'x' })).rejects.toBe('pty closed');
    await expect(host.invoke('pty_write_binary', { id: 's1', data: [1] })).rejects.toBe('pty closed');
    await expect(host.invoke('pty_kill', { id: 'never' })).resolves.toBeNull();
  });

  it('fails only the next spawn when told to', async () => {
    fake.failNextSpawn('boom');
    await expect(host.invoke('pty_spawn', spawnArgs)).rejects.toBe('boom');
    await expect(host.invoke('pty_spawn', spawnArgs)).resolves.toBeNull();
  });

  it('sends the exit event after the last output and forgets the session', async () => {
    const events: unknown[] = [];
    void host.listen('pty-output-s1', (p) => events.push(['output', p]));
    void host.listen('pty-exit-s1', (p) => events.push(['exit', p]));
    await host.invoke('pty_spawn', { ...spawnArgs, gen: 2 });
    fake.print('s1', 'bye');
    fake.exit('s1');
    await deliver();
    expect(events).toEqual([
      ['output', { gen: 2, data: 'bye' }],
      ['exit', { gen: 2 }],
    ]);
    await expect(host.invoke('pty_write', { id: 's1', data: 'x' })).rejects.toBe('no such pty');
  });

  it('ends a killed session with an exit event of its own generation, so a respawn is told apart', async () => {
    const exits = record('pty-exit-s1');
    await host.invoke('pty_spawn', { ...spawnArgs, gen: 1 });
    await host.invoke('pty_kill', { id: 's1' });
    await host.invoke('pty_spawn', { ...spawnArgs, gen: 2 });
    await deliver();
    expect(exits).toEqual([{ gen: 1 }]);
    expect(fake.sessions()).toMatchObject([{ id: 's1', gen: 2 }]);
  });

  it('stops delivering to an unlistened handler and refuses bad event names', async () => {
    const seen: unknown[] = [];
    const unlisten = await host.listen('pty-output-s1', (p) => seen.push(p));
    await host.invoke('pty_spawn', spawnArgs);
    fake.print('s1', 'one');
    await deliver();
    unlisten();
    unlisten();
    fake.print('s1', 'two');
    await deliver();
    expect(seen).toEqual([{ gen: 1, data: 'one' }]);
    await expect(host.listen('pty output', () => undefined)).rejects.toBe('invalid event name: pty output');
  });

  it('records calls in wire terms, listens included', async () => {
    await host.listen('pty-exit-s1', () => undefined);
    await host.invoke('pty_spawn', spawnArgs);
    await host.window.setFullscreen(true);
    expect(await host.window.isFullscreen()).toBe(true);
    expect(fake.calls().map((c) => c.cmd ?? c.op)).toEqual([
      'listen',
      'pty_spawn',
      'window.setFullscreen',
      'window.isFullscreen',
    ]);
  });

  it('keeps raised sizes and answers the configured platform values', async () => {
    fake.configure({ home: '/srv/me', pickFolder: '/tmp', existingPaths: ['/opt/git/bin/BASH.EXE', '/usr'] });
    await host.invoke('pty_spawn', { ...spawnArgs, cols: 0, rows: 1 });
    expect(fake.sessions()[0]).toMatchObject({ cols: 2, rows: 2 });
    expect(await host.invoke('get_home_dir')).toBe('/srv/me');
    expect(await host.dialog.pickFolder('/')).toBe('/tmp');
    expect(await host.invoke('path_exists', { path: '/opt/git/bin/BASH.EXE' })).toBe(true);
    expect(await host.invoke('path_exists', { path: '/usr' })).toBe(false);
    await expect(host.opener.openUrl('https://kavrostudio.com')).resolves.toBeUndefined();
    await expect(host.opener.openUrl('file:///etc/passwd')).rejects.toBe('url not allowed: file:///etc/passwd');
    await expect(host.opener.openUrl('https://example.com/\u202egnp.exe')).rejects.toBe('url not allowed: https://example.com/\u202egnp.exe');
  });

  it.each([
    ['example.com', { host: 'example.com', warn: false }],
    ['xn--mnchen-3ya.de', { host: 'm\u00fcnchen.de', warn: false }],
    ['xn--r8jz45g.jp', { host: '\u4f8b\u3048.jp', warn: false }],
    ['xn--pple-43d.com', { host: 'xn--pple-43d.com', warn: true }],
    ['google.xn--comevil-3d7c.com', { host: 'google.xn--comevil-3d7c.com', warn: true }],
    ['xn--zz.com', { host: 'xn--zz.com', warn: true }],
  ])('stands in for the display of the link host %j', async (ascii, display) => {
    expect(await host.link.displayHost(ascii)).toEqual(display);
  });

  it.each([
    ['m\u00fcnchen.de', 'not an ASCII host name'],
    ['', 'not an ASCII host name'],
    ['a'.repeat(1025), 'host name too long'],
  ])('refuses the link host %j as the host does', async (ascii, error) => {
    await expect(host.link.displayHost(ascii)).rejects.toBe(error);
  });

  it('is frozen like the real global', () => {
    expect(Object.isFrozen(host)).toBe(true);
    expect(Object.isFrozen(host.window)).toBe(true);
  });
});
