import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startApp, type App } from './harness';

let app: App;
beforeAll(async () => {
  app = await startApp();
});
afterAll(async () => {
  await app.close();
});

const spawnArgs = (id: string): Record<string, unknown> => ({
  id,
  gen: 1,
  program: 'sh',
  args: [],
  cwd: '',
  cols: 80,
  rows: 24,
});
const without = (record: Record<string, unknown>, key: string) =>
  Object.fromEntries(Object.entries(record).filter(([k]) => k !== key));

type PulledEvent = { kind: 'output'; gen: number; data: string; units: number } | { kind: 'exit'; gen: number };

/** Pulls the session's output and its end in the page, as the interface does, into a list kept per id. */
async function pullEvents(id: string): Promise<void> {
  await app.script(
    `const [id] = arguments;
     window.__fullstackEvents = { ...window.__fullstackEvents, [id]: [] };
     const events = window.__fullstackEvents[id];
     const host = window.__KAVRO_HOST__;
     const text = new TextDecoder();
     (async () => {
       for (;;) {
         const p = await host.pullOutput(id);
         if (p === null) continue;
         if (p.end) {
           events.push({ kind: 'exit', gen: p.gen });
           return;
         }
         events.push({ kind: 'output', gen: p.gen, data: text.decode(p.data), units: p.units });
       }
     })();`,
    id,
  );
}

const pulledEvents = (id: string) =>
  app.script<PulledEvent[]>('return window.__fullstackEvents[arguments[0]];', id);

describe('argument errors name the command and the key, and the command does not run', () => {
  const CASES: { cmd: string; key: string; args: Record<string, unknown> }[] = [
    { cmd: 'pty_spawn', key: 'cols', args: { ...spawnArgs('cols-too-wide'), cols: 70000 } },
    { cmd: 'pty_spawn', key: 'gen', args: { ...spawnArgs('gen-negative'), gen: -1 } },
    { cmd: 'pty_spawn', key: 'gen', args: { ...spawnArgs('gen-fraction'), gen: 1.5 } },
    { cmd: 'pty_spawn', key: 'cwd', args: without(spawnArgs('cwd-missing'), 'cwd') },
    { cmd: 'pty_spawn', key: 'args', args: { ...spawnArgs('args-not-strings'), args: ['-i', 1] } },
    { cmd: 'pty_write', key: 'data', args: { id: 'x' } },
    { cmd: 'pty_write_binary', key: 'data', args: { id: 'x', data: [256] } },
    { cmd: 'pty_write_binary', key: 'data', args: { id: 'x', data: 'abc' } },
    { cmd: 'pty_resize', key: 'rows', args: { id: 'x', cols: 80, rows: '24' } },
    { cmd: 'pty_kill', key: 'id', args: { id: null } },
    { cmd: 'path_exists', key: 'path', args: {} },
  ];

  it.each(CASES)('$cmd with a bad $key', async ({ cmd, key, args }) => {
    const { error } = await app.invoke(cmd, args);
    expect(error).toEqual(expect.stringContaining(`\`${key}\``));
    expect(error).toEqual(expect.stringContaining(`\`${cmd}\``));
    if (cmd === 'pty_spawn') {
      // No session was registered under that id.
      expect(await app.invoke('pty_write', { id: args.id, data: 'x' })).toEqual({ error: 'no such pty' });
    }
  });
});

it('answers a pull that a newer one replaced with nothing, and finds no output of an id that is none', async () => {
  const seen = await app.script<unknown>(
    `const host = window.__KAVRO_HOST__;
     const first = host.pullOutput('replaced-pull');
     await new Promise((resolve) => setTimeout(resolve, 200));
     void host.pullOutput('replaced-pull');
     return {
       replaced: await first,
       notAnId: await fetch('/pty/a%20b').then((r) => r.status),
       refused: await host.pullOutput('a b').then(() => 'resolved', (e) => String(e)),
     };`,
  );
  expect(seen).toEqual({ replaced: null, notAnId: 404, refused: 'invalid session id: a b' });
});

it('refuses an unknown command', async () => {
  expect(await app.invoke('pty_exec', { program: 'sh' })).toEqual({ error: 'unknown command: pty_exec' });
});

it('refuses operations that are not on the permission list, and keeps running', async () => {
  for (const op of ['process.exit', 'window.setTitle', 'fs.readFile']) {
    const reply = await app.script<unknown>(
      'return window.webkit.messageHandlers.kavro.postMessage({ op: arguments[0], args: { code: 0 } });',
      op,
    );
    expect(reply).toEqual({ ok: false, error: `operation not permitted: ${op}` });
  }
  expect(await app.isRunning()).toBe(true);
  expect(await app.invoke('get_home_dir')).toEqual({ value: app.profile.home });
});

it('runs a shell through the seven commands, with its output and its end pulled with their generation', async () => {
  const id = `channel-${String(Date.now())}`;
  const gen = 7;
  // Pulling first, as the interface does: output can come before the spawn's reply.
  await pullEvents(id);
  // cols and rows 0 are raised to the least size, not refused.
  expect(await app.invoke('pty_spawn', { id, gen, program: 'sh', args: [], cwd: '', cols: 0, rows: 0 })).toEqual({
    value: null,
  });
  expect(await app.invoke('pty_resize', { id, cols: 100, rows: 30 })).toEqual({ value: null });
  expect(await app.invoke('pty_write', { id, data: 'stty size; echo $((6*7)); pwd\r' })).toEqual({ value: null });
  const exit = Array.from(Buffer.from('exit\r', 'utf8'));
  expect(await app.invoke('pty_write_binary', { id, data: exit })).toEqual({ value: null });

  const events = () => pulledEvents(id);
  await expect.poll(events, { timeout: 15_000 }).toEqual(expect.arrayContaining([{ kind: 'exit', gen }]));
  const seen = await events();
  const output = seen.flatMap((e) => (e.kind === 'output' ? [e.data] : [])).join('');
  // Typed-ahead input is echoed before the prompt, so a result may follow the prompt on its line.
  expect(output).toMatch(/(^|\s)30 100\r?$/m);
  expect(output).toMatch(/(^|\s)42\r?$/m);
  expect(output).toContain(app.profile.home);
  expect(seen.every((e) => e.gen === gen)).toBe(true);
  // The units the page acknowledges are the text's UTF-16 length.
  expect(seen.every((e) => e.kind === 'exit' || e.units === e.data.length)).toBe(true);
  expect(seen.filter((e) => e.kind === 'exit')).toHaveLength(1);
  expect(seen.at(-1)?.kind).toBe('exit');
  expect(await app.invoke('pty_write', { id, data: 'x' })).toEqual({ error: 'no such pty' });

  expect(await app.invoke('pty_kill', { id: 'never-spawned' })).toEqual({ value: null });
  expect(await app.invoke('get_home_dir')).toEqual({ value: app.profile.home });
  // Linux edition: true only for an existing path whose last part is bash.exe, whatever the case.
  const bashExe = path.join(app.profile.home, 'tools', 'BASH.EXE');
  await mkdir(bashExe, { recursive: true });
  for (const [probe, exists] of [
    [bashExe, true],
    [app.profile.home, false],
    [path.join(app.profile.home, 'missing', 'bash.exe'), false],
  ] as const) {
    expect(await app.invoke('path_exists', { path: probe }), probe).toEqual({ value: exists });
  }
});

it('gives a page only the output of sessions it opened: a kill releases the waiting pull, and a reload leaves nothing of the old page', async () => {
  const id = `owned-${String(Date.now())}`;
  // Starts a pull whose answer lands in a global: the text, 'end', 'released', or null while it waits.
  const startPull = () =>
    app.script(
      `const [id] = arguments;
       window.__pulled = undefined;
       const text = new TextDecoder();
       void window.__KAVRO_HOST__.pullOutput(id).then(
         (p) => (window.__pulled = p === null ? 'released' : p.end ? 'end' : text.decode(p.data)),
         (e) => (window.__pulled = 'failed: ' + String(e)));`,
      id,
    );
  const pulled = () => app.script<string | null>('return window.__pulled ?? null;');
  const stillWaiting = async () => {
    await new Promise((resolve) => setTimeout(resolve, 1000));
    return pulled();
  };

  await startPull();
  expect(await app.invoke('pty_spawn', { ...spawnArgs(id), gen: 3 })).toEqual({ value: null });
  await expect.poll(pulled, { timeout: 15_000 }).toEqual(expect.any(String));
  // Output the old page never takes, then a new page in its place.
  await app.invoke('pty_write', { id, data: 'echo before-reload\r' });
  await new Promise((resolve) => setTimeout(resolve, 500));
  await app.driver.navigate().refresh();
  await expect
    .poll(() => app.script<boolean>('return document.readyState === "complete" && !!window.__KAVRO_HOST__'), { timeout: 15_000 })
    .toBe(true);

  await startPull();
  expect(await stillWaiting()).toBeNull();
  // Should the old shell still run, what it prints now is kept for no one either.
  await app.invoke('pty_write', { id, data: 'echo after-reload\r' });
  expect(await stillWaiting()).toBeNull();
  expect(await app.invoke('pty_kill', { id })).toEqual({ value: null });
  await expect.poll(pulled, { timeout: 5_000 }).toBe('released');
  await startPull();
  expect(await stillWaiting()).toBeNull();
});

it('takes a lone surrogate in a string as the replacement character, not as a malformed call', async () => {
  const id = `surrogate-${String(Date.now())}`;
  await pullEvents(id);
  expect(await app.invoke('pty_spawn', spawnArgs(id))).toEqual({ value: null });
  // Made in the page, so that nothing on the way to it can mend the string first.
  const reply = await app.script<unknown>(
    `const [id] = arguments;
     return window.__KAVRO_HOST__
       .invoke('pty_write', { id, data: 'echo x' + String.fromCharCode(0xd800) + 'y | od -An -tx1\\r' })
       .then((value) => ({ value }), (error) => ({ error }));`,
    id,
  );
  expect(reply).toEqual({ value: null });
  await expect
    .poll(async () => (await pulledEvents(id)).flatMap((e) => (e.kind === 'output' ? [e.data] : [])).join(''), {
      timeout: 15_000,
    })
    .toMatch(/78 ef bf bd 79 0a/);
  expect(await app.invoke('pty_kill', { id })).toEqual({ value: null });
});
