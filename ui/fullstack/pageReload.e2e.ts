// The page replaced under a running application: reloaded, or its web process killed. The host keeps the old
// page's shells, and the new page takes each back under its tab: the same processes with their jobs, the
// screen as it was, then live output and typing.
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { expect, it, onTestFinished } from 'vitest';
import { focusWindow, isRunning, shellsOf, startApp, waitFor, webProcessOf, type App } from './harness';
import { keys, paneLines, shownPanes, shownTabSets, storedLayout, storedTabSets, xdotool } from './workspaceDriver';

/** Answers once the page answers scripts again: while it is replaced, WebDriver's calls may fail. */
function tabIds(app: App): Promise<string[] | undefined> {
  return shownTabSets(app).then(
    (sets) => sets.flatMap((set) => set.tabs),
    () => undefined,
  );
}

const REPLACEMENTS: { how: string; replace: (app: App) => Promise<unknown>; driverStays: boolean }[] = [
  { how: 'reloaded', replace: (app) => app.driver.navigate().refresh(), driverStays: true },
  {
    how: 'gone with its killed web process',
    replace: async (app) => {
      process.kill((await webProcessOf(app)).pid, 'SIGKILL');
    },
    // WebDriver's session ends with the web process: what follows is seen from outside.
    driverStays: false,
  },
];

const pidOfJob = (lines: string[]): number | undefined => {
  const line = lines.find((l) => /^job-\d+$/.test(l));
  return line === undefined ? undefined : Number(line.slice(4));
};

it.each(REPLACEMENTS)('a page $how keeps its shells: the new page shows them as they were, jobs running, typing working', async ({ replace, driverStays }) => {
  const app = await startApp();
  onTestFinished(() => app.close());
  await app.waitForPrompt();
  await keys(app, 'ctrl+shift+t');
  const tabs = await waitFor('two tabs, saved', async () => {
    const shown = await tabIds(app);
    const stored = storedTabSets(await storedLayout(app.profile)).flatMap((set) => set.tabs.map((tab) => tab.id));
    return shown?.length === 2 && JSON.stringify(shown) === JSON.stringify(stored) && shown;
  });
  const oldShells = await waitFor('two shells', async () => {
    const found = await shellsOf(app);
    return found.length === 2 && found;
  });
  const [shown] = await shownPanes(app);
  // A background job of the shown tab's shell, and a line on its screen.
  await app.type('sleep 1000 & echo job-$!; echo before-$((6*7))');
  await app.press('Return');
  const job = await waitFor('the job and the line', async () => {
    const lines = await paneLines(app, shown ?? '');
    return lines.includes('before-42') && pidOfJob(lines);
  });
  // Output that keeps coming while the page is replaced, in the other tab.
  const other = tabs.find((id) => id !== shown) ?? '';
  expect(await app.invoke('pty_write', { id: other, data: 'while :; do echo tick; sleep 0.05; done\r' })).toEqual({ value: null });

  await replace(app);

  if (driverStays) {
    await expect.poll(() => tabIds(app), { timeout: 30_000 }).toEqual(tabs);
    // The earlier text is back, with no marker: nothing was lost.
    await waitFor('the earlier screen', async () => (await paneLines(app, shown ?? '')).includes('before-42'), 30_000);
    expect((await paneLines(app, shown ?? '')).some((line) => line.startsWith('\u2014 '))).toBe(false);
  }
  // The same shells: none ended, none new. The job runs on.
  const shells = await waitFor('the shells taken back', async () => {
    const found = await shellsOf(app);
    return found.length === 2 && found;
  }, 30_000);
  expect(shells.map((p) => p.pid).sort()).toEqual(oldShells.map((p) => p.pid).sort());
  for (const shell of oldShells) expect(await isRunning(shell)).toBe(true);
  expect(() => process.kill(job, 0)).not.toThrow();

  // Real keys into the window reach the shown tab's shell, which still has its job.
  const listed = path.join(app.profile.home, 'jobs-42');
  await waitFor('a typed command to run in the same shell', async () => {
    await focusWindow(await app.window());
    if (driverStays) await app.script(`document.querySelector('.terminal-pane[data-session-id="${shown ?? ''}"] .xterm-helper-textarea')?.focus();`);
    await xdotool('type', '--delay', '20', '--', 'jobs > ~/jobs-$((6*7))');
    await xdotool('key', 'Return');
    return waitFor('its file', () => readFile(listed, 'utf8').then((text) => text.includes('sleep 1000'), () => false), 3_000).catch(() => false);
  }, 30_000);
  expect(await shellsOf(app)).toHaveLength(2);
}, 120_000);
