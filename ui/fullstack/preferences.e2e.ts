// The real application: a font family chosen in Preferences reaches every terminal, the one shown and a
// hidden one, each refitted to the new cell width with its shell told the new size, and it is back after
// a restart; closing a tab or the window whose shell runs a program asks first, one at its prompt closes at once.
import { expect, it, onTestFinished } from 'vitest';
import { isRunning, newProfile, shellsOf, startApp, waitFor, type App } from './harness';
import { centreOf, click, keys, pane, paneLines, readStorage, shownPanes, tabButton, typeText } from './workspaceDriver';

const NARROW_FAMILY = 'Inconsolata';

async function enter(app: App, line: string): Promise<void> {
  await typeText(app, line);
  await keys(app, 'Return');
}

/** The size the shell of a tab reports (stty size), as "rows cols", asked afresh. */
async function shellSize(app: App, id: string, mark: string): Promise<[number, number]> {
  await enter(app, `clear; echo ${mark} $(stty size)`);
  const line = await waitFor(`the size of ${id}'s shell`, async () => (await paneLines(app, id)).find((row) => row.startsWith(`${mark} `)));
  const [, rows = '', cols = ''] = line.split(' ');
  return [Number(rows), Number(cols)];
}

/** The family list a terminal's rows are drawn with, without the quotes WebKit may leave out. */
async function rowsFont(app: App, id: string): Promise<string> {
  const list = await app.script<string>(`return getComputedStyle(document.querySelector('${pane(id)} .xterm-rows')).fontFamily;`);
  return list.replaceAll('"', '');
}

/** Ctrl+Shift+T: a second tab in the same tab set, shown at its prompt, the first one hidden. */
async function secondTab(app: App, first: string): Promise<string> {
  await keys(app, 'ctrl+shift+t');
  const second = await waitFor('the second tab', async () => {
    const panes = await shownPanes(app);
    return panes.length === 1 && panes[0] !== first && panes[0];
  });
  await waitFor('its prompt', async () => (await paneLines(app, second)).some((row) => row !== ''), 30_000);
  return second;
}

async function shownTab(app: App): Promise<string> {
  return waitFor('one shown terminal', async () => {
    const panes = await shownPanes(app);
    return panes.length === 1 && panes[0];
  });
}

it('a font family chosen applies to the shown terminal and a hidden one, their columns follow the cell width, and it survives a restart', async () => {
  const profile = await newProfile();
  onTestFinished(() => profile.remove());
  const first = await startApp(profile);
  onTestFinished(() => first.close());
  await first.waitForPrompt();
  const hidden = await shownTab(first);
  const [, colsBefore] = await shellSize(first, hidden, 'before');
  const shown = await secondTab(first, hidden);

  await keys(first, 'ctrl+comma');
  await waitFor('the Preferences dialog', () =>
    first.script<boolean>("return document.activeElement?.closest('[aria-label=\"Preferences\"]') != null;"),
  );
  await click(first, await centreOf(first, '[aria-label="Preferences"] input[list]'));
  await typeText(first, NARROW_FAMILY);
  await waitFor('the family to be stored', async () => {
    const text = (await readStorage(profile))?.['varnokel.preferences.v1'];
    return text !== undefined && (JSON.parse(text) as { fontFamily?: unknown }).fontFamily === NARROW_FAMILY;
  });
  await keys(first, 'Escape');
  await waitFor('the dialog to close', () => first.script<boolean>("return document.querySelector('[aria-label=\"Preferences\"]') === null;"));

  expect(await rowsFont(first, shown)).toBe(`${NARROW_FAMILY}, monospace`);
  // Inconsolata's cells are 5/6 of DejaVu Sans Mono's width: more columns in the same pane.
  const [, colsShown] = await shellSize(first, shown, 'shown');
  expect(colsShown).toBeGreaterThan(colsBefore * 1.1);

  await click(first, await centreOf(first, tabButton(hidden)));
  await waitFor('the first tab shown', async () => (await shownPanes(first))[0] === hidden);
  await first.script(`document.querySelector('${pane(hidden)} .xterm-helper-textarea')?.focus();`);
  expect(await rowsFont(first, hidden)).toBe(`${NARROW_FAMILY}, monospace`);
  await expect.poll(async () => (await shellSize(first, hidden, 'hidden'))[1], { timeout: 20_000 }).toBe(colsShown);
  await first.close();

  const second = await startApp(profile);
  onTestFinished(() => second.close());
  await second.waitForPrompt();
  const again = await shownTab(second);
  expect(await rowsFont(second, again)).toBe(`${NARROW_FAMILY}, monospace`);
  expect((await shellSize(second, again, 'restarted'))[1]).toBe(colsShown);
});

it('closing a tab running sleep asks and names it; at its prompt it closes at once', async () => {
  const app = await startApp();
  onTestFinished(() => app.close());
  await app.waitForPrompt();
  const first = await shownTab(app);
  const second = await secondTab(app, first);
  await enter(app, 'sleep 300');
  const question = () =>
    app.script<string | null>("return document.querySelector('[aria-label=\"Close terminals\"] .dialog-box')?.textContent ?? null;");
  // The shell hands the terminal to sleep a moment after the line is entered.
  await waitFor('sleep in the foreground', async () => (await app.invoke('pty_foreground', { id: second })).value === 'sleep');
  await keys(app, 'ctrl+shift+w');
  await waitFor('the question', async () => (await question()) !== null);
  expect(await question()).toBe('“sleep” is still running. Closing ends it.');
  await keys(app, 'Escape');
  await waitFor('the question to close', async () => (await question()) === null);
  expect(await shownPanes(app)).toEqual([second]);

  await keys(app, 'ctrl+Tab');
  await waitFor('the first tab shown', async () => (await shownPanes(app))[0] === first);
  await keys(app, 'ctrl+shift+w');
  await waitFor('the tab at its prompt to close', async () => (await shownPanes(app)).join() === second);
  expect(await question()).toBeNull();
});

it("the window's ✕ with sleep running asks and waits for the answer: Cancel keeps everything running, Close closes", async () => {
  const app = await startApp();
  onTestFinished(() => app.close());
  await app.waitForPrompt();
  const id = await shownTab(app);
  const [shell] = await shellsOf(app);
  await enter(app, 'sleep 300');
  await waitFor('sleep in the foreground', async () => (await app.invoke('pty_foreground', { id })).value === 'sleep');
  const question = () =>
    app.script<string | null>("return document.querySelector('[aria-label=\"Close terminals\"] .dialog-box')?.textContent ?? null;");
  const closeButton = '.window-controls button[aria-label="Close"]';

  await click(app, await centreOf(app, closeButton));
  await waitFor('the question', async () => (await question()) !== null);
  expect(await question()).toBe('“sleep” is still running. Closing ends it.');
  // Longer than a page is given to answer the close: a question is the user's to take their time over.
  await new Promise((resolve) => setTimeout(resolve, 4_000));
  expect(await app.isRunning()).toBe(true);
  await click(app, await centreOf(app, '[aria-label="Close terminals"] .dialog-button:not(.primary)'));
  await waitFor('the question to close', async () => (await question()) === null);
  expect((await app.invoke('pty_foreground', { id })).value).toBe('sleep');
  expect(shell !== undefined && (await isRunning(shell))).toBe(true);

  await click(app, await centreOf(app, closeButton));
  await waitFor('the question again', async () => (await question()) !== null);
  await click(app, await centreOf(app, '[aria-label="Close terminals"] .dialog-button.primary'));
  await app.waitForExit();
  expect(shell !== undefined && (await isRunning(shell))).toBe(false);
});

it("SIGTERM while the window's question is up closes without waiting for an answer", async () => {
  const app = await startApp();
  onTestFinished(() => app.close());
  await app.waitForPrompt();
  const id = await shownTab(app);
  await enter(app, 'sleep 300');
  await waitFor('sleep in the foreground', async () => (await app.invoke('pty_foreground', { id })).value === 'sleep');
  await click(app, await centreOf(app, '.window-controls button[aria-label="Close"]'));
  await waitFor('the question', () => app.script<boolean>("return document.querySelector('[aria-label=\"Close terminals\"]') !== null;"));
  process.kill(app.pid, 'SIGTERM');
  await app.waitForExit();
});

it('"Shell integration" switched off: a new tab marks no command and has none of its variables; the open tab keeps its own', async () => {
  const app = await startApp();
  onTestFinished(() => app.close());
  await app.waitForPrompt();
  const first = await shownTab(app);
  const marks = (id: string) => app.script<number>(`return document.querySelectorAll('${pane(id)} [data-exit-code]').length;`);

  await keys(app, 'ctrl+comma');
  const toggle = await app.script<string>(`
    const label = [...document.querySelectorAll('[aria-label="Preferences"] label')].find((l) => l.textContent === 'Shell integration');
    label.control.scrollIntoView({ block: 'center' });
    return '#' + CSS.escape(label.control.id);`);
  await click(app, await centreOf(app, toggle));
  await waitFor('the switch to be stored', async () => {
    const text = (await readStorage(app.profile))?.['varnokel.preferences.v1'];
    return text !== undefined && (JSON.parse(text) as { shellIntegration?: unknown }).shellIntegration === false;
  });
  await keys(app, 'Escape');
  await waitFor('the dialog to close', () => app.script<boolean>("return document.querySelector('[aria-label=\"Preferences\"]') === null;"));

  const second = await secondTab(app, first);
  await enter(app, 'false');
  await enter(app, 'env | grep -c -e KAVRO_ZSH -e KAVRO_FISH -e ZDOTDIR -e shell-integration; echo "[env-"end"]"');
  const rows = await waitFor('the variables listed', async () => {
    const lines = (await paneLines(app, second)).map((line) => line.trimEnd());
    return lines.includes('[env-end]') && lines;
  });
  expect(rows[rows.indexOf('[env-end]') - 1]).toBe('0');
  expect(await marks(second)).toBe(0);

  await click(app, await centreOf(app, tabButton(first)));
  await waitFor('the first tab shown', async () => (await shownPanes(app))[0] === first);
  await app.script(`document.querySelector('${pane(first)} .xterm-helper-textarea')?.focus();`);
  await enter(app, 'false');
  await waitFor("the first tab's mark", async () => (await marks(first)) === 1, 20_000);
});

it('the cursor stops blinking after ten seconds without input and blinks again at the next key', async () => {
  const app = await startApp();
  onTestFinished(() => app.close());
  await app.waitForPrompt();
  const blinking = () => app.script<boolean>("return document.querySelector('.xterm-rows .xterm-cursor-blink') !== null;");
  await app.script("document.querySelector('.xterm-helper-textarea')?.focus();");
  await keys(app, 'shift');
  await waitFor('the cursor to blink', blinking);
  await waitFor('the cursor to stop blinking', async () => !(await blinking()), 40_000);
  await keys(app, 'shift');
  await waitFor('the cursor to blink again', blinking);
});

it('a shortcut rebound in Preferences runs at its new keys, and its old key reaches the shell', async () => {
  const profile = await newProfile();
  onTestFinished(() => profile.remove());
  const app = await startApp(profile);
  onTestFinished(() => app.close());
  await app.waitForPrompt();
  const first = await shownTab(app);

  await keys(app, 'ctrl+comma');
  const change = '[aria-label="Preferences"] [aria-labelledby="binding-newTerminal"] button';
  await app.script(`document.querySelector(arguments[0])?.scrollIntoView({ block: 'center' });`, change);
  await click(app, await centreOf(app, change));
  await waitFor('the recorder', () => app.script<boolean>('return document.activeElement?.hasAttribute("data-key-capture") === true;'));
  await keys(app, 'ctrl+alt+n');
  await waitFor('the binding to be stored', async () => {
    const text = (await readStorage(profile))?.['varnokel.preferences.v1'];
    return text !== undefined && JSON.stringify((JSON.parse(text) as { keyBindings?: unknown }).keyBindings) === '{"newTerminal":"Ctrl+Alt+N"}';
  });
  await keys(app, 'Escape');
  await waitFor('the dialog to close', () => app.script<boolean>("return document.querySelector('[aria-label=\"Preferences\"]') === null;"));
  expect(await shownPanes(app)).toEqual([first]);

  await app.script(`document.querySelector('${pane(first)} .xterm-helper-textarea')?.focus();`);
  await enter(app, 'cat -v');
  await keys(app, 'ctrl+shift+t', 'Return');
  await waitFor('^T from cat', async () => (await paneLines(app, first)).some((row) => row.trimEnd() === '^T'));
  expect(await shownPanes(app)).toEqual([first]);
  await keys(app, 'ctrl+c');

  await keys(app, 'ctrl+alt+n');
  await waitFor('a second tab at the new keys', async () => {
    const panes = await shownPanes(app);
    return panes.length === 1 && panes[0] !== first;
  });
  await app.close();
});
