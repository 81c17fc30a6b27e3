// Interface storage across a restart. Under WebDriver WebKit gives the controlled view its own throw-away
// storage (whatever network session the host passed), so this proof runs the build users get, reached
// through WebKit's remote inspector, with its storage on disk under XDG_DATA_HOME.
import { execFile } from 'node:child_process';
import { lstat, mkdir, readdir } from 'node:fs/promises';
import path from 'node:path';
import { promisify } from 'node:util';
import { expect, it, onTestFinished } from 'vitest';
import { newProfile, startApp, startRelease, waitFor, type ReleaseApp } from './harness';
import { storageFile } from './workspaceDriver';

// The page goes away with the window, and the inspector connection with it, maybe before the answer.
const closeWindow = (app: ReleaseApp, before = '') =>
  app.page.evaluate(`${before}; void window.__KAVRO_HOST__.window.close()`).catch(() => undefined);

const CLOSINGS: { how: string; writeAndClose: (app: ReleaseApp, write: string) => Promise<void> }[] = [
  {
    how: 'in a later task than the write',
    writeAndClose: async (app, write) => {
      await app.page.evaluate(write);
      await closeWindow(app);
    },
  },
  {
    how: 'in the same task as the write',
    writeAndClose: async (app, write) => {
      await closeWindow(app, write);
    },
  },
  {
    how: 'by SIGTERM right after the write',
    writeAndClose: async (app, write) => {
      await app.page.evaluate(write);
      app.process.kill('SIGTERM');
    },
  },
];

it.each(CLOSINGS)('a stored value is there after a restart when the window closes $how', async ({ writeAndClose }) => {
  const profile = await newProfile();
  onTestFinished(() => profile.remove());
  const key = 'varnokel.fullstackProbe';
  const value = `written ${new Date().toISOString()} ✓`;

  const first = await startRelease(profile);
  onTestFinished(() => first.close());
  expect(await first.page.evaluate(`localStorage.getItem('${key}')`)).toBeNull();
  await writeAndClose(first, `localStorage.setItem('${key}', ${JSON.stringify(value)})`);
  expect(await first.exited()).toEqual({ code: 0, signal: null });

  const files = await readdir(path.join(profile.data, 'com.kavrostudio.terminal'), { recursive: true });
  expect(files.some((file) => file.endsWith(path.join('LocalStorage', 'localstorage.sqlite3')))).toBe(true);

  const second = await startRelease(profile);
  onTestFinished(() => second.close());
  expect(await second.page.evaluate(`localStorage.getItem('${key}')`)).toBe(value);
  await closeWindow(second);
  expect(await second.exited()).toEqual({ code: 0, signal: null });
});

// The storage is read on the thread that runs the window: a pipe that was waited on would freeze it before
// the page could show anything.
it('a named pipe planted as the storage file: a terminal starts, saving is refused, the pipe stays and the program exits', async () => {
  const profile = await newProfile();
  onTestFinished(() => profile.remove());
  await mkdir(path.dirname(storageFile(profile)), { recursive: true });
  await promisify(execFile)('mkfifo', ['-m', '600', storageFile(profile)]);

  const app = await startApp(profile);
  onTestFinished(() => app.close());
  await app.waitForPrompt();
  await waitFor('the notice that saving failed', () =>
    app.script<string | null>("return document.querySelector('.notice-text')?.textContent ?? null;").then((text) =>
      text?.startsWith("Couldn't save") === true || undefined,
    ),
  );
  await app.script('void window.__KAVRO_HOST__.window.close();');
  await app.waitForExit();
  expect((await lstat(storageFile(profile))).isFIFO()).toBe(true);
});
