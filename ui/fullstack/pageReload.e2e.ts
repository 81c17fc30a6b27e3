// The page replaced under a running application: reloaded, or its web process killed. The old page's shells
// end with it, and the page comes back from storage with a new shell under each tab's old id.
import { access } from 'node:fs/promises';
import path from 'node:path';
import { expect, it, onTestFinished } from 'vitest';
import { exeOf, familyOf, focusWindow, isRunning, shellsOf, startApp, waitFor, type App, type Proc } from './harness';
import { keys, paneLines, shownPanes, shownTabSets, storedLayout, storedTabSets, xdotool } from './workspaceDriver';

async function webProcessOf(app: App): Promise<Proc> {
  return waitFor('the web process', async () => {
    for (const p of await familyOf(app.process)) {
      if ((await exeOf(p))?.endsWith('/WebKitWebProcess') && (await isRunning(p))) return p;
    }
    return undefined;
  });
}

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

it.each(REPLACEMENTS)('a page $how leaves no shell of its own, and its tabs come back with working shells', async ({ replace, driverStays }) => {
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
  // Output that keeps coming while the page is replaced.
  await app.type('while :; do echo old-$((6*7)); sleep 0.05; done');
  await app.press('Return');
  await expect.poll(async () => (await app.screenLines()).includes('old-42'), { timeout: 15_000 }).toBe(true);

  await replace(app);

  await expect.poll(async () => Promise.all(oldShells.map((p) => isRunning(p))), { timeout: 15_000 }).toEqual([false, false]);
  const shells = await waitFor(
    'two new shells',
    async () => {
      const found = await shellsOf(app);
      return found.length === 2 && found;
    },
    30_000,
  );
  for (const shell of shells) expect(oldShells.map((p) => p.pid)).not.toContain(shell.pid);

  if (!driverStays) {
    // Real keys into the window reach the shown tab's new shell, which runs the command.
    const made = path.join(app.profile.home, 'after-42');
    await waitFor('a typed command to run', async () => {
      await focusWindow(await app.window());
      await xdotool('type', '--delay', '20', '--', ': > ~/after-$((6*7))');
      await xdotool('key', 'Return');
      return waitFor('its file', () => access(made).then(() => true, () => false), 3_000).catch(() => false);
    }, 30_000);
    expect(await shellsOf(app)).toHaveLength(2);
    return;
  }
  await expect.poll(() => tabIds(app), { timeout: 30_000 }).toEqual(tabs);
  for (const [index, id] of tabs.entries()) {
    expect(await app.invoke('pty_write', { id, data: `echo again-$((${String(index)}+10))\r` })).toEqual({ value: null });
  }
  const [shown] = await shownPanes(app);
  expect(shown).toBeDefined();
  await expect.poll(async () => (await paneLines(app, shown ?? '')).some((line) => /^again-1\d$/.test(line)), { timeout: 15_000 }).toBe(true);
  // What the old page showed comes back as restored text above the marker; nothing of its shell may follow.
  const lines = await paneLines(app, shown ?? '');
  const marker = lines.findLastIndex((line) => line.startsWith('\u2014 restored, saved'));
  expect(lines.slice(marker + 1)).not.toContain('old-42');
  expect(await shellsOf(app)).toHaveLength(2);
});
