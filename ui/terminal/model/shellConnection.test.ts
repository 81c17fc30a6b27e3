import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createPtyChannel } from '../../host/model/ptyChannel';
import { FakeHostCore, type FakeControl } from '../../host/model/fakeHostCore';
import type { CommandArgs, CommandName, CommandReply, KavroHost, PtyChannel } from '../../host/model/contract';
import {
  CONNECTION_LOST_NOTICE,
  EXIT_NOTICE,
  PREVIEW_NOTICE,
  RESIZE_DELAY_MS,
  ShellConnection,
  spawnFailedNotice,
  type ShellConnectionDeps,
} from './shellConnection';

class FakeTerminal {
  cols = 80;
  rows = 24;
  screen = '';
  write(text: string): void {
    this.screen += text;
  }
}

function channelOver(host: KavroHost): PtyChannel {
  const invoke = <C extends CommandName>(cmd: C, args: CommandArgs<C>) =>
    host.invoke(cmd, args) as Promise<CommandReply<C>>;
  return createPtyChannel(invoke, (event, handler) => host.listen(event, handler));
}

let host: KavroHost;
let fake: FakeControl;
let term: FakeTerminal;
let deps: ShellConnectionDeps;

beforeEach(() => {
  vi.useFakeTimers();
  const core = new FakeHostCore((fn) => setTimeout(fn, 0));
  host = core.host();
  fake = core.control();
  term = new FakeTerminal();
  deps = {
    pty: channelOver(host),
    inHost: true,
    shells: () => host.app.shells() as ReturnType<ShellConnectionDeps['shells']>,
    homeDir: () => host.invoke('get_home_dir') as Promise<string>,
    startTimer: (ms, fn) => {
      const timer = setTimeout(fn, ms);
      return () => clearTimeout(timer);
    },
    log: () => undefined,
  };
});

afterEach(() => {
  vi.useRealTimers();
});

/** Holds pty_spawn back, before the host sees it, until the returned release is called. */
function holdSpawn(): () => void {
  let release: () => void = () => undefined;
  const gate = new Promise<void>((resolve) => {
    release = resolve;
  });
  const base = deps.pty;
  deps.pty = {
    ...base,
    spawn: async (args) => {
      await gate;
      return base.spawn(args);
    },
  };
  return release;
}

const settle = () => vi.advanceTimersByTimeAsync(0);
const invoked = (cmd: string) => fake.calls().filter((c) => c.cmd === cmd).map((c) => c.args);

async function started(id = 's1', gen = 1): Promise<ShellConnection> {
  const connection = new ShellConnection(id, gen, term, deps);
  await connection.start();
  await settle();
  return connection;
}

describe('starting', () => {
  it('listens to both events before it spawns the login shell in the home directory', async () => {
    fake.configure({
      home: '/home/me',
      shells: {
        shells: [
          { key: 'sh', label: 'sh', program: 'sh', args: [] },
          { key: 'zsh', label: 'Zsh', program: '/usr/bin/zsh', args: ['-l'] },
        ],
        loginShell: 'zsh',
      },
    });
    term.cols = 100;
    term.rows = 30;
    await started('s1', 3);
    const order = fake.calls().map((c) => c.cmd ?? `${c.op} ${JSON.stringify(c.args)}`);
    const spawnAt = order.indexOf('pty_spawn');
    expect(order.slice(0, spawnAt)).toEqual(
      expect.arrayContaining(['listen {"event":"pty-output-s1"}', 'listen {"event":"pty-exit-s1"}']),
    );
    expect(invoked('pty_spawn')).toEqual([
      { id: 's1', gen: 3, program: '/usr/bin/zsh', args: ['-l'], cwd: '/home/me', cols: 100, rows: 30 },
    ]);
  });

  it.each([
    ['inside the host', true, spawnFailedNotice('no pty left')],
    ['in a browser preview', false, PREVIEW_NOTICE],
  ])('shows why the shell did not start %s', async (_where, inHost, notice) => {
    deps.inHost = inHost;
    fake.failNextSpawn('no pty left');
    const connection = await started();
    connection.input('ls\r');
    await settle();
    expect(term.screen).toBe(notice);
    expect(invoked('pty_write')).toEqual([]);
  });

  it('writes the preview notice with an em dash', () => {
    expect(PREVIEW_NOTICE).toBe('\x1b[90m[no shell \u2014 browser preview]\x1b[0m\r\n');
  });

  it('sends input typed before the spawn reply right after it, in order', async () => {
    const connection = new ShellConnection('s1', 1, term, deps);
    const starting = connection.start();
    connection.input('a');
    connection.input('b');
    connection.binaryInput('\x1b[M !!');
    await starting;
    await settle();
    expect(invoked('pty_write')).toEqual([
      { id: 's1', data: 'a' },
      { id: 's1', data: 'b' },
    ]);
    expect(invoked('pty_write_binary')).toEqual([]);
    expect(term.screen).toBe('ab');
  });
});

describe('a shell that ends before its spawn reply arrives', () => {
  it('shows its output and end, and drops the input queued for it', async () => {
    const base = deps.pty;
    deps.pty = {
      ...base,
      spawn: async (args) => {
        const reply = await base.spawn(args);
        fake.print(args.id, 'usage');
        fake.exit(args.id);
        await new Promise((resolve) => setTimeout(resolve, 0));
        return reply;
      },
    };
    const connection = new ShellConnection('s1', 1, term, deps);
    const starting = connection.start();
    connection.input('x');
    await vi.advanceTimersByTimeAsync(0);
    await starting;
    await settle();
    expect(term.screen).toBe(`usage${EXIT_NOTICE}`);
    expect(invoked('pty_write')).toEqual([]);
  });
});

describe('running', () => {
  it('shows the echo of typed input and ignores events of another generation', async () => {
    const connection = await started('s1', 2);
    connection.input('echo hi\r');
    await settle();
    expect(term.screen).toBe('echo hi\r\n');

    await host.invoke('pty_kill', { id: 's1' });
    await host.invoke('pty_spawn', { id: 's1', gen: 9, program: 'bash', args: [], cwd: '', cols: 2, rows: 2 });
    fake.print('s1', 'stranger');
    await settle();
    // The kill ended generation 2, whose exit notice is due; generation 9 is not ours.
    expect(term.screen).toBe(`echo hi\r\n${EXIT_NOTICE}`);
  });

  it('reports an exit once and sends nothing afterwards', async () => {
    const connection = await started();
    fake.exit('s1');
    await settle();
    connection.input('ls\r');
    connection.binaryInput('\x00');
    term.cols = 120;
    connection.sizeChanged();
    await vi.advanceTimersByTimeAsync(RESIZE_DELAY_MS * 2);
    expect(term.screen).toBe(EXIT_NOTICE);
    expect(fake.calls().filter((c) => c.op === 'invoke' && c.cmd !== 'get_home_dir').map((c) => c.cmd)).toEqual([
      'pty_spawn',
    ]);
  });

  it('tells the user once when the shell stops taking input', async () => {
    const connection = await started();
    fake.closeInput('s1');
    connection.input('a');
    connection.input('b');
    await settle();
    connection.input('c');
    await settle();
    expect(term.screen).toBe(CONNECTION_LOST_NOTICE);
    expect(invoked('pty_write')).toHaveLength(2);
  });

  it('sends binary input as bytes', async () => {
    const connection = await started();
    connection.binaryInput('\x1b[M\u00ff\u0141');
    await settle();
    expect(invoked('pty_write_binary')).toEqual([{ id: 's1', data: [27, 91, 77, 255, 0x41] }]);
  });

  it('reports a burst of size changes once, with the last size, after a quiet spell', async () => {
    const connection = await started();
    for (const cols of [90, 100, 110]) {
      term.cols = cols;
      connection.sizeChanged();
      await vi.advanceTimersByTimeAsync(RESIZE_DELAY_MS - 50);
    }
    expect(invoked('pty_resize')).toEqual([]);
    await vi.advanceTimersByTimeAsync(50);
    expect(invoked('pty_resize')).toEqual([{ id: 's1', cols: 110, rows: 24 }]);
    connection.sizeChanged();
    await vi.advanceTimersByTimeAsync(RESIZE_DELAY_MS);
    expect(invoked('pty_resize')).toHaveLength(1);
  });

  it('catches up with a size change made while the spawn was under way', async () => {
    const release = holdSpawn();
    const connection = new ShellConnection('s1', 1, term, deps);
    const starting = connection.start();
    await settle();
    term.cols = 132;
    connection.sizeChanged();
    release();
    await starting;
    await vi.advanceTimersByTimeAsync(RESIZE_DELAY_MS);
    expect(invoked('pty_spawn')).toMatchObject([{ cols: 80 }]);
    expect(invoked('pty_resize')).toEqual([{ id: 's1', cols: 132, rows: 24 }]);
  });
});

describe('disposing', () => {
  it('kills the shell, drops its subscriptions and its pending resize', async () => {
    const connection = await started();
    term.cols = 100;
    connection.sizeChanged();
    connection.dispose();
    connection.dispose();
    expect(fake.calls().filter((c) => c.op === 'unlisten')).toHaveLength(2);
    expect(invoked('pty_kill')).toEqual([{ id: 's1' }]);
    fake.clearCalls();
    await vi.advanceTimersByTimeAsync(RESIZE_DELAY_MS * 2);
    // Neither the late resize nor the exit event of the killed shell reaches anything.
    expect(fake.calls()).toEqual([]);
    expect(term.screen).toBe('');
    expect(fake.sessions()).toEqual([]);
  });

  it('kills a shell whose spawn completes after the terminal went away, without a notice', async () => {
    // The host registers the shell only after the kill sent on dispose has found nothing to end.
    const release = holdSpawn();
    const connection = new ShellConnection('s1', 1, term, deps);
    const starting = connection.start();
    await settle();
    connection.dispose();
    release();
    await starting;
    await settle();
    expect(invoked('pty_spawn')).toHaveLength(1);
    expect(fake.sessions()).toEqual([]);
    expect(term.screen).toBe('');
  });

  it('never spawns when disposed before the shell was chosen', async () => {
    const connection = new ShellConnection('s1', 1, term, deps);
    const starting = connection.start();
    connection.dispose();
    await starting;
    await settle();
    expect(invoked('pty_spawn')).toEqual([]);
    expect(invoked('pty_kill')).toEqual([]);
  });
});
