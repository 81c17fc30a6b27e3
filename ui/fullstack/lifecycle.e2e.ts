import { spawn } from 'node:child_process';
import { readdir, readFile, realpath, stat } from 'node:fs/promises';
import path from 'node:path';
import { setTimeout as delay } from 'node:timers/promises';
import { expect, it, onTestFinished } from 'vitest';
import {
  APP,
  childExit,
  exeOf,
  focusedWindow,
  focusWindow,
  isRunning,
  processes,
  rootWindow,
  startApp,
  TITLE,
  waitFor,
  windowsTitled,
  type App,
} from './harness';
import { storageFile } from './workspaceDriver';

const CLOSINGS: { how: string; close: (app: App) => Promise<unknown> }[] = [
  {
    how: 'window.close through the bridge',
    // The session may go with the window before the script's answer; the exit below is the proof.
    close: (app) => app.script('void window.__KAVRO_HOST__.window.close();').catch(() => undefined),
  },
  {
    how: 'SIGTERM to the host',
    close: (app) => {
      process.kill(app.pid, 'SIGTERM');
      return Promise.resolve();
    },
  },
];

it.each(CLOSINGS)('closing by $how ends the shell and a job it started with the application', async ({ close }) => {
  const app = await startApp();
  onTestFinished(() => app.close());
  await app.waitForPrompt();
  const shell = await app.shell();

  // A number no other process on the machine sleeps for.
  const seconds = String(1_000_000 + Math.floor(Math.random() * 8_000_000));
  await app.type(`sleep ${seconds} &`);
  await app.press('Return');
  const job = await waitFor('the background job', async () =>
    (await processes()).find((p) => p.argv[0] === 'sleep' && p.argv[1] === seconds),
  );
  expect(job.sid).toBe(shell.sid);

  await close(app);
  await app.waitForExit();
  // The host waits for the teardown before it exits; a killed process may take a moment to be reaped.
  await expect
    .poll(async () => ({ shell: await isRunning(shell), job: await isRunning(job) }), { timeout: 2_000 })
    .toEqual({ shell: false, job: false });
});

it('a second start hands over to the running window, which takes the focus, and leaves no second process', async () => {
  const app = await startApp();
  onTestFinished(() => app.close());
  await app.waitForPrompt();
  const window = await app.window();
  // Without a window manager, the only visible sign of being brought forward is the keyboard focus.
  const root = await rootWindow();
  await focusWindow(root);
  expect(await focusedWindow()).toBe(root);

  const second = spawn(APP, [], { env: app.profile.env, stdio: 'ignore' });
  onTestFinished(async () => {
    await childExit(second, 0);
  });
  expect(await childExit(second, 20_000)).toEqual({ code: 0, signal: null, timedOut: false });

  await expect.poll(focusedWindow, { timeout: 5_000 }).toBe(window);
  expect(await windowsTitled(TITLE)).toEqual([window]);
  const exe = await realpath(APP);
  const copies: number[] = [];
  for (const p of await processes()) {
    if ((await exeOf(p)) === exe && (await isRunning(p))) copies.push(p.pid);
  }
  expect(copies).toEqual([app.pid]);
  expect(await app.invoke('get_home_dir')).toEqual({ value: app.profile.home });
});

it('a second copy in another D-Bus session, where it cannot hand over, says so, changes no file and ends', async () => {
  const app = await startApp();
  onTestFinished(() => app.close());
  await app.waitForPrompt();
  const file = storageFile(app.profile);
  const folder = path.dirname(file);
  const state = async () => ({
    text: await readFile(file, 'utf8').catch(() => ''),
    modified: await stat(file).then((s) => s.mtimeMs, () => 0),
    names: (await readdir(folder).catch(() => [])).sort(),
  });
  // The running copy's own saves are over: the file stays as it is for a second.
  const before = await waitFor('the layout to be saved', async () => {
    const first = await state();
    await delay(1_000);
    return first.modified !== 0 && JSON.stringify(await state()) === JSON.stringify(first) && first;
  });

  const second = spawn('dbus-run-session', ['--', APP], { env: app.profile.env, stdio: ['ignore', 'ignore', 'pipe'] });
  onTestFinished(async () => {
    await childExit(second, 0);
  });
  let said = '';
  second.stderr.on('data', (chunk: Buffer) => {
    said += chunk.toString();
  });
  await waitFor('the second copy to say why it stops', () => said.includes('another copy is running with the data folder'));
  // What the user sees: a message beside the running window, which it leaves alone.
  await expect.poll(() => windowsTitled(TITLE), { timeout: 15_000 }).toHaveLength(2);
  const exe = await realpath(APP);
  const copy = await waitFor('the second copy', async () => {
    for (const p of await processes()) if (p.pid !== app.pid && (await exeOf(p)) === exe && (await isRunning(p))) return p;
    return undefined;
  });
  process.kill(copy.pid, 'SIGTERM');
  expect(await childExit(second, 20_000)).toEqual({ code: 1, signal: null, timedOut: false });

  expect(await state()).toEqual(before);
  // The running copy goes on as before.
  await app.type('echo still-$((7*7))');
  await app.press('Return');
  await expect.poll(async () => (await app.screenLines()).includes('still-49'), { timeout: 15_000 }).toBe(true);
});
