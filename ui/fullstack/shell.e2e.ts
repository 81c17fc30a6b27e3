import os from 'node:os';
import { realpath, readlink } from 'node:fs/promises';
import { expect, it, onTestFinished } from 'vitest';
import { exeOf, startApp } from './harness';

it('shows the login shell, started in the home directory, and what a typed command prints', async () => {
  const app = await startApp();
  onTestFinished(() => app.close());

  await app.waitForPrompt();
  const shell = await app.shell();
  expect(await exeOf(shell)).toBe(await realpath(os.userInfo().shell ?? '/bin/sh'));
  expect(await readlink(`/proc/${String(shell.pid)}/cwd`)).toBe(app.profile.home);

  await app.type('echo $((6*7))');
  await app.press('Return');
  await expect.poll(() => app.screenLines(), { timeout: 15_000 }).toContain('42');
  expect((await app.screenLines()).some((line) => line.endsWith('echo $((6*7))'))).toBe(true);
});
