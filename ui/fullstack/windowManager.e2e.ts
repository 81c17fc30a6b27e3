// The window under a real window manager: moved by a press-and-drag on the title bar's empty parts,
// maximized and restored by a double-click there, and closed by its own ✕ after the layout is saved.
import { execFile, spawn, type ChildProcess } from 'node:child_process';
import { setTimeout as delay } from 'node:timers/promises';
import { promisify } from 'node:util';
import { afterAll, beforeAll, expect, it, onTestFinished } from 'vitest';
import { childExit, isRunning, newProfile, processes, shellsOf, startApp, waitFor, type App } from './harness';
import { centreOf, keys, pageOrigin, shownTabSets, storedLayout, storedTabSets, xdotool, type Point } from './workspaceDriver';

const execFileAsync = promisify(execFile);

let manager: ChildProcess;
beforeAll(async () => {
  manager = spawn('openbox', ['--sm-disable'], { stdio: 'ignore' });
  // The manager announces itself on the root window once it runs.
  await waitFor('the window manager', async () => {
    const { stdout } = await execFileAsync('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK']);
    return stdout.includes('window id');
  });
});
afterAll(async () => {
  manager.kill('SIGTERM');
  await childExit(manager, 5_000);
});

async function maximized(app: App): Promise<boolean> {
  const { stdout } = await execFileAsync('xprop', ['-id', await app.window(), '_NET_WM_STATE']);
  return stdout.includes('_NET_WM_STATE_MAXIMIZED_VERT') && stdout.includes('_NET_WM_STATE_MAXIMIZED_HORZ');
}

/** The screen point halfway between two toolbar buttons. */
async function toolbarGap(app: App): Promise<Point> {
  const origin = await pageOrigin(app);
  const gap = await app.script<Point>(
    `const [a, b] = [...document.querySelectorAll('.toolbar button')].slice(-2).map((e) => e.getBoundingClientRect());
     return { x: (a.right + b.left) / 2, y: a.top + a.height / 2 };`,
  );
  return { x: Math.round(origin.x + gap.x), y: Math.round(origin.y + gap.y) };
}

/** Presses, waits for the window manager to take the pointer, moves in steps, and lets go. */
async function pressAndDrag(from: Point, by: Point): Promise<void> {
  await xdotool('mousemove', '--sync', String(from.x), String(from.y));
  await xdotool('mousedown', '1');
  await delay(300);
  for (let step = 1; step <= 10; step++) {
    await xdotool('mousemove', String(from.x + (by.x * step) / 10), String(from.y + (by.y * step) / 10));
    await delay(30);
  }
  await delay(200);
  await xdotool('mouseup', '1');
  await delay(300);
}

it('moves with a press-and-drag on a gap of the toolbar, and not with one on a button', async () => {
  const app = await startApp();
  onTestFinished(() => app.close());
  await app.waitForPrompt();
  const before = await pageOrigin(app);

  await pressAndDrag(await centreOf(app, '.toolbar button[title="Keyboard shortcuts"]'), { x: 80, y: 40 });
  expect(await pageOrigin(app)).toEqual(before);

  await pressAndDrag(await toolbarGap(app), { x: 80, y: 40 });
  // The move starts once the pointer has gone a few pixels; the point pressed stays under the pointer.
  await expect.poll(() => pageOrigin(app)).toEqual({ x: before.x + 80, y: before.y + 40 });
});

it('maximizes with a double-click on the title bar, and restores with another', async () => {
  const app = await startApp();
  onTestFinished(() => app.close());
  await app.waitForPrompt();
  const doubleClick = async () => {
    const name = await centreOf(app, '.app-name');
    // Without --sync, which waits for a motion that never comes when the pointer is already there.
    await xdotool('mousemove', String(name.x), String(name.y));
    await delay(100);
    await xdotool('click', '--repeat', '2', '--delay', '120', '1');
  };

  await doubleClick();
  await expect.poll(() => maximized(app)).toBe(true);
  await delay(700);
  await doubleClick();
  await expect.poll(() => maximized(app)).toBe(false);
});

it('✕ saves the layout and ends every shell with the application', async () => {
  const profile = await newProfile();
  onTestFinished(() => profile.remove());
  const app = await startApp(profile);
  onTestFinished(() => app.close());
  await app.waitForPrompt();
  await keys(app, 'ctrl+shift+t');
  await waitFor('two terminals', async () => (await shownTabSets(app))[0]?.tabs.length === 2);
  const shown = (await shownTabSets(app)).map((set) => set.tabs);
  const shells = await waitFor('two shells', async () => {
    const found = await shellsOf(app);
    return found.length === 2 && found;
  });

  const close = await centreOf(app, '.window-controls button[aria-label="Close"]');
  await xdotool('mousemove', '--sync', String(close.x), String(close.y));
  await xdotool('click', '1');
  await app.waitForExit();
  for (const shell of shells) expect(await isRunning(shell)).toBe(false);
  expect(storedTabSets(await storedLayout(profile)).map((set) => set.tabs.map((tab) => tab.id))).toEqual(shown);
});

it("the window manager's close (Alt+F4) while sleep runs asks first: Cancel keeps the window and the shell, Close closes", async () => {
  const app = await startApp();
  onTestFinished(() => app.close());
  await app.waitForPrompt();
  const [shell] = await shellsOf(app);
  await app.type('sleep 300');
  await app.press('Return');
  await waitFor('sleep in the foreground', async () => (await processes()).some((p) => p.argv[0] === 'sleep' && p.sid === shell?.sid));
  const question = () => app.script<boolean>("return document.querySelector('[aria-label=\"Close terminals\"]') !== null;");

  await keys(app, 'alt+F4');
  await waitFor('the question', question);
  // Cancel has the focus, so that a stray Enter keeps the program running.
  await keys(app, 'Return');
  await waitFor('the question to close', async () => !(await question()));
  expect(await app.isRunning()).toBe(true);
  expect(shell !== undefined && (await isRunning(shell))).toBe(true);

  await keys(app, 'alt+F4');
  await waitFor('the question again', question);
  await keys(app, 'shift+Tab', 'Return');
  await app.waitForExit();
});

