// The preferences dialog in a real browser with the fake host: how it opens and closes, its labels, each
// change applied at once to the terminal and stored in the one record, refused values, an unreadable
// stored record; and the question before a terminal that runs a program closes.
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { FakeConfig } from '../host/testing/fakeHostCore';
import { launchBrowser, type Browser } from './browser';
import { afterFrames, invoked, openConfigured, shellSize, spawnedId } from './page';

const KEY = 'varnokel.preferences.v1';

let browser: Browser;
beforeAll(async () => {
  browser = await launchBrowser();
});
afterAll(async () => {
  await browser.close();
});

function open(config: FakeConfig = {}): Promise<Page> {
  return openConfigured(browser.context, config, { viewport: { width: 1400, height: 800 } });
}

const dialog = (page: Page) => page.getByRole('dialog', { name: 'Preferences' });

async function stored(page: Page): Promise<Record<string, unknown> | null> {
  const text = await page.evaluate((key) => window.__KAVRO_FAKE__?.storage()?.[key], KEY);
  return text === undefined ? null : (JSON.parse(text) as Record<string, unknown>);
}

/** Picks an entry of one of the dialog's lists with the pointer, as a user would. */
async function choose(page: Page, label: string, entry: string): Promise<void> {
  await dialog(page).getByLabel(label, { exact: true }).click();
  await page.getByRole('listbox', { name: label }).getByRole('option', { name: entry, exact: true }).click();
}

const chosen = (page: Page, label: string) => dialog(page).getByLabel(label, { exact: true }).textContent();

async function openWithKeys(page: Page): Promise<void> {
  await page.locator('.xterm-helper-textarea').first().focus();
  await page.keyboard.press('Control+Comma');
  await dialog(page).waitFor();
}

describe('the preferences dialog', () => {
  it.each<[string, (page: Page) => Promise<void>]>([
    ['its ×', (page) => dialog(page).getByRole('button', { name: 'Close' }).click()],
    ['Escape', (page) => page.keyboard.press('Escape')],
    ['a click outside', (page) => page.mouse.click(10, 790)],
  ])('opens with Ctrl+Comma, titled and labelled, and closes with %s', async (_, close) => {
    const page = await open();
    await openWithKeys(page);
    await expect.poll(() => dialog(page).locator('.dialog-title').textContent()).toBe('Preferences');
    const labels = ['Font family', 'Line height', 'Cursor shape', 'Cursor blinks', 'Scrollback lines', 'Word characters', 'Copy on select',
      'Paste on middle click', 'Bell', 'Default shell', 'Ask before closing a running program', 'Shell integration', 'Theme'];
    for (const label of labels) {
      expect(await dialog(page).getByLabel(label, { exact: true }).count()).toBe(1);
    }
    await close(page);
    await expect.poll(() => dialog(page).count()).toBe(0);
    await page.close();
  });

  it('sets the default shell from the host\'s shells: the shell list takes it at once', async () => {
    const page = await open();
    await openWithKeys(page);
    await choose(page, 'Default shell', 'sh');
    await expect.poll(() => stored(page)).toMatchObject({ defaultShell: 'sh' });
    await page.keyboard.press('Escape');
    expect(await page.locator('button[title="Shell"]').textContent()).toBe('sh');
    await page.close();
  });

  it.each<[string, string, string[], string, Record<string, unknown>]>([
    ['Cursor shape', 'Block', ['ArrowDown', 'ArrowDown', 'Enter'], 'Underline', { cursorShape: 'underline' }],
    ['Bell', 'Visual', ['ArrowDown', 'ArrowDown', 'ArrowUp', ' '], 'Sound (the desktop\'s)', { bell: 'sound' }],
    ['Default shell', 'The login shell', ['End', 'Enter'], 'sh', { defaultShell: 'sh' }],
    ['Theme', 'Kavro Crimson', ['ArrowDown', 'End', 'Enter'], 'Follow the desktop', {}],
  ])('"%s" is a themed list worked with the keys: it opens at %s, moves and takes the marked entry', async (label, first, keys, after, saved) => {
    const page = await open();
    await openWithKeys(page);
    const button = dialog(page).getByLabel(label, { exact: true });
    const list = page.getByRole('listbox', { name: label });
    expect(await button.textContent()).toBe(first);
    await button.focus();
    await page.keyboard.press('ArrowDown');
    await list.waitFor();
    // Drawn by the page in the theme's colours, not by the platform.
    expect(await list.evaluate((element) => getComputedStyle(element).backgroundColor)).not.toBe('rgba(0, 0, 0, 0)');
    expect(await list.locator('.marked').textContent()).toBe(first);
    for (const key of keys) await page.keyboard.press(key);
    await expect.poll(() => list.count()).toBe(0);
    expect(await button.textContent()).toBe(after);
    if (Object.keys(saved).length > 0) await expect.poll(() => stored(page)).toMatchObject(saved);
    await page.close();
  });

  it('closes an open list with Escape and keeps the dialog, then closes the dialog with the next Escape', async () => {
    const page = await open();
    await openWithKeys(page);
    const button = dialog(page).getByLabel('Cursor shape', { exact: true });
    await button.focus();
    await page.keyboard.press('Enter');
    await page.getByRole('listbox', { name: 'Cursor shape' }).waitFor();
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Escape');
    await expect.poll(() => page.getByRole('listbox', { name: 'Cursor shape' }).count()).toBe(0);
    expect(await dialog(page).count()).toBe(1);
    expect(await button.textContent()).toBe('Block');
    expect(await stored(page)).toBeNull();
    await page.keyboard.press('Escape');
    await expect.poll(() => dialog(page).count()).toBe(0);
    await page.close();
  });

  it('opens from "Preferences…" in the theme popover, which closes', async () => {
    const page = await open();
    await page.locator('button[title="Settings — themes"]').click();
    await page.getByRole('button', { name: 'Preferences…' }).click();
    await dialog(page).waitFor();
    expect(await page.getByRole('dialog', { name: 'Themes' }).count()).toBe(0);
    await page.close();
  });

  it('applies a font family, cursor shape and line height to the open terminal at once, refits it and stores them', async () => {
    const page = await open();
    await expect.poll(() => shellSize(page)).not.toBeNull();
    const before = await shellSize(page);
    await openWithKeys(page);
    await dialog(page).getByLabel('Font family').fill('Liberation Mono');
    await choose(page, 'Cursor shape', 'Bar');
    await dialog(page).getByLabel('Line height').fill('2');
    await expect
      .poll(() => page.locator('.xterm-rows').first().evaluate((rows) => getComputedStyle(rows).fontFamily))
      .toMatch(/^"Liberation Mono", monospace$/);
    // Twice the line height: about half the rows, the same columns; the shell is told.
    await expect.poll(async () => (await shellSize(page))?.rows).toBeLessThan((before?.rows ?? 0) * 0.6);
    expect((await shellSize(page))?.cols).toBe(before?.cols);
    expect(await stored(page)).toMatchObject({ fontFamily: 'Liberation Mono', cursorShape: 'bar', lineHeight: 2 });
    await page.close();
  });

  it.each<[string, string, string]>([
    ['Scrollback lines', '999', 'A whole number from 1,000 to 100,000.'],
    ['Scrollback lines', '1500.5', 'A whole number from 1,000 to 100,000.'],
    ['Line height', '3', 'A number from 1 to 2.'],
    ['Word characters', 'a-', 'Punctuation only: letters, digits and spaces always count as they are.'],
  ])('refuses %s = %s with its rule, storing nothing', async (label, value, rule) => {
    const page = await open();
    await openWithKeys(page);
    await dialog(page).getByLabel(label).fill(value);
    await expect.poll(() => dialog(page).getByRole('alert').textContent()).toBe(rule);
    expect(await stored(page)).toBeNull();
    await page.close();
  });

  it('shows the cost of the scrollback beside it, following the value', async () => {
    const page = await open();
    await openWithKeys(page);
    const note = dialog(page).locator('.preferences-row', { hasText: 'Scrollback lines' }).locator('.preferences-note');
    const shown = await note.textContent();
    await dialog(page).getByLabel('Scrollback lines').fill('100000');
    await expect.poll(() => note.textContent()).not.toBe(shown);
    expect(await note.textContent()).toMatch(/^Up to 137 MB per terminal at 120 columns/);
    expect(await stored(page)).toMatchObject({ scrollbackLines: 100_000 });
    await page.close();
  });

  it('starts with the stored record, keeps its unknown fields, and announces an unreadable one', async () => {
    const page = await open({ storage: { [KEY]: JSON.stringify({ cursorShape: 'underline', later: [1], bell: 'loud' }) } });
    await openWithKeys(page);
    expect(await chosen(page, 'Cursor shape')).toBe('Underline');
    await dialog(page).getByLabel('Cursor blinks').uncheck();
    await expect.poll(() => stored(page)).toMatchObject({ cursorShape: 'underline', later: [1], bell: 'visual', cursorBlink: false });
    await page.close();

    const broken = await open({ storage: { [KEY]: '{not json' } });
    await expect
      .poll(() => broken.getByRole('status').textContent())
      .toContain('Preferences were corrupted and have been reset. A backup was kept');
    await broken.close();
  });
});

describe('a theme that follows the desktop', () => {
  const scheme = (page: Page) => page.evaluate(() => document.documentElement.style.colorScheme);
  const desktop = (page: Page, colorScheme: 'dark' | 'light' | null) =>
    page.evaluate((look) => window.__KAVRO_FAKE__?.configure({ desktopLook: look }), { colorScheme, cursorBlink: true, cursorBlinkTimeoutMs: 10_000 });

  it('is chosen in the dialog, stored, and follows each change of the desktop live', async () => {
    const page = await open({ desktopLook: { colorScheme: 'light', cursorBlink: true, cursorBlinkTimeoutMs: 10_000 } });
    expect(await scheme(page)).toBe('dark');
    await openWithKeys(page);
    await choose(page, 'Theme', 'Follow the desktop');
    await expect.poll(() => scheme(page)).toBe('light');
    expect(await page.evaluate(() => window.__KAVRO_FAKE__?.storage()?.['varnokel.theme'])).toBe('desktop');
    await desktop(page, 'dark');
    await expect.poll(() => scheme(page)).toBe('dark');
    await desktop(page, 'light');
    await expect.poll(() => scheme(page)).toBe('light');
    // No preference: the default theme, which is dark.
    await desktop(page, null);
    await expect.poll(() => scheme(page)).toBe('dark');
    await page.close();
  });

  it("starts in the desktop's theme when stored, and a chosen theme stops following", async () => {
    const page = await open({
      storage: { 'varnokel.theme': 'desktop' },
      desktopLook: { colorScheme: 'light', cursorBlink: true, cursorBlinkTimeoutMs: 10_000 },
    });
    expect(await scheme(page)).toBe('light');
    await openWithKeys(page);
    expect(await chosen(page, 'Theme')).toBe('Follow the desktop');
    await choose(page, 'Theme', 'Midnight Blue');
    await desktop(page, 'light');
    await afterFrames(page);
    expect(await scheme(page)).toBe('dark');
    await page.close();
  });
});

describe('"Follow the desktop" in the theme popover', () => {
  const options = (page: Page) =>
    page.locator('.theme-option').evaluateAll((found) => found.map((option) => `${option.textContent}${option.classList.contains('active') ? ' (accent)' : ''}`));
  const gear = (page: Page) => page.locator('button[title="Settings — themes"]');

  it('sits beside the four themes, follows the desktop once chosen, and is the marked one while it does', async () => {
    const page = await open({ desktopLook: { colorScheme: 'light', cursorBlink: true, cursorBlinkTimeoutMs: 10_000 } });
    await gear(page).click();
    await page.locator('.theme-option', { hasText: 'Follow the desktop' }).click();
    await expect.poll(() => page.evaluate(() => document.documentElement.style.colorScheme)).toBe('light');
    expect(await page.evaluate(() => window.__KAVRO_FAKE__?.storage()?.['varnokel.theme'])).toBe('desktop');
    if ((await page.getByRole('dialog', { name: 'Themes' }).count()) === 0) await gear(page).click();
    // Porcelain is what is shown, but following is what was chosen.
    expect(await options(page)).toEqual(['Kavro Crimson', 'Midnight Blue', 'Emerald', 'Porcelain', 'Follow the desktop ✓ (accent)']);
    await page.locator('.theme-option', { hasText: 'Emerald' }).click();
    if ((await page.getByRole('dialog', { name: 'Themes' }).count()) === 0) await gear(page).click();
    expect(await options(page)).toEqual(['Kavro Crimson', 'Midnight Blue', 'Emerald ✓ (accent)', 'Porcelain', 'Follow the desktop']);
    await page.close();
  });
});

describe("the desktop's cursor blinking", () => {
  it('is what "Cursor blinks" shows until chosen, followed live, and nothing is stored for it', async () => {
    const page = await open({ desktopLook: { colorScheme: null, cursorBlink: false, cursorBlinkTimeoutMs: 5000 } });
    await openWithKeys(page);
    const toggle = dialog(page).getByLabel('Cursor blinks');
    await expect.poll(() => toggle.isChecked()).toBe(false);
    await page.evaluate(() =>
      window.__KAVRO_FAKE__?.configure({ desktopLook: { colorScheme: null, cursorBlink: true, cursorBlinkTimeoutMs: 5000 } }),
    );
    await expect.poll(() => toggle.isChecked()).toBe(true);
    expect(await stored(page)).toBeNull();
    await toggle.uncheck();
    await expect.poll(() => stored(page)).toMatchObject({ cursorBlink: false });
    await page.close();
  });
});

describe('closing a terminal that runs a program', () => {
  const question = (page: Page) => page.getByRole('dialog', { name: 'Close terminals' });

  async function runningSleep(): Promise<{ page: Page; id: string }> {
    const page = await open();
    const id = await spawnedId(page);
    await page.evaluate((sessionId) => window.__KAVRO_FAKE__?.runForeground(sessionId, 'sleep'), id);
    return { page, id };
  }

  it.each<[string, (page: Page) => Promise<void>, boolean]>([
    ['Cancel keeps it', (page) => question(page).getByRole('button', { name: 'Cancel' }).click(), false],
    ['Escape keeps it', (page) => page.keyboard.press('Escape'), false],
    ['Close closes it', (page) => question(page).getByRole('button', { name: 'Close', exact: true }).click(), true],
  ])('asks with Ctrl+Shift+W, naming the program; %s', async (_, answer, closed) => {
    const { page, id } = await runningSleep();
    await page.locator('.xterm-helper-textarea').first().focus();
    await page.keyboard.press('Control+Shift+W');
    await expect.poll(() => question(page).locator('.dialog-box').textContent()).toBe('“sleep” is still running. Closing ends it.');
    expect(await question(page).locator('.dialog-title').textContent()).toBe('Close this terminal?');
    await answer(page);
    await expect.poll(() => question(page).count()).toBe(0);
    await expect.poll(() => page.locator(`.terminal-pane[data-session-id="${id}"]`).count()).toBe(closed ? 0 : 1);
    await page.close();
  });

  it('closes at once when the preference is off', async () => {
    const { page, id } = await runningSleep();
    await openWithKeys(page);
    await dialog(page).getByLabel('Ask before closing a running program').uncheck();
    await page.keyboard.press('Escape');
    await page.locator('.xterm-helper-textarea').first().focus();
    await page.keyboard.press('Control+Shift+W');
    await expect.poll(() => page.locator(`.terminal-pane[data-session-id="${id}"]`).count()).toBe(0);
    expect(await question(page).count()).toBe(0);
    await page.close();
  });
});

describe('closing the window while a terminal runs a program', () => {
  const question = (page: Page) => page.getByRole('dialog', { name: 'Close terminals' });
  const closeOps = async (page: Page) =>
    (await page.evaluate(() => window.__KAVRO_FAKE__?.calls() ?? []))
      .filter((call) => call.op === 'window.holdClose' || call.op === 'window.answerClose')
      .map((call) => (call.op === 'window.holdClose' ? 'hold' : `answer ${String(call.args.close)}`));

  it.each<[string, (page: Page) => Promise<void>, boolean]>([
    ['Cancel keeps it', (page) => question(page).getByRole('button', { name: 'Cancel' }).click(), false],
    ['Escape keeps it', (page) => page.keyboard.press('Escape'), false],
    ['Close closes it', (page) => question(page).getByRole('button', { name: 'Close', exact: true }).click(), true],
  ])("holds the window's ✕ and asks, naming the program; %s", async (_, answer, close) => {
    const page = await open();
    const id = await spawnedId(page);
    await page.evaluate((sessionId) => window.__KAVRO_FAKE__?.runForeground(sessionId, 'sleep'), id);
    await page.locator('.window-close').click();
    await expect.poll(() => question(page).locator('.dialog-box').textContent()).toBe('“sleep” is still running. Closing ends it.');
    expect(await closeOps(page)).toEqual(['hold']);
    await answer(page);
    await expect.poll(() => closeOps(page)).toEqual(['hold', `answer ${String(close)}`]);
    expect(await question(page).count()).toBe(0);
    await page.close();
  });

  // At the prompt the page holds only while it asks the host what runs, and answers at once.
  it.each<[string, (page: Page, id: string) => Promise<void>, string[]]>([
    ['goes on at once at the prompt', () => Promise.resolve(), ['hold', 'answer true']],
    [
      'is not held with the preference off',
      async (page, id) => {
        await page.evaluate((sessionId) => window.__KAVRO_FAKE__?.runForeground(sessionId, 'sleep'), id);
        await openWithKeys(page);
        await dialog(page).getByLabel('Ask before closing a running program').uncheck();
        await page.keyboard.press('Escape');
      },
      [],
    ],
  ])('%s, without a question', async (_, arrange, ops) => {
    const page = await open();
    const id = await spawnedId(page);
    await arrange(page, id);
    await page.locator('.window-close').click();
    await expect.poll(async () => (await page.evaluate(() => window.__KAVRO_FAKE__?.calls() ?? [])).some((call) => call.op === 'window.close')).toBe(true);
    await expect.poll(() => closeOps(page)).toEqual(ops);
    await afterFrames(page);
    expect(await closeOps(page)).toEqual(ops);
    expect(await question(page).count()).toBe(0);
    await page.close();
  });
});

describe('the shell integration switch', () => {
  it('is stored, said to apply to new terminals, and a new terminal asks for its shell without it', async () => {
    const page = await open();
    await openWithKeys(page);
    const toggle = dialog(page).getByLabel('Shell integration', { exact: true });
    expect(await toggle.isChecked()).toBe(true);
    expect(await dialog(page).locator('.preferences-row', { hasText: 'Shell integration' }).locator('.preferences-note').textContent()).toBe(
      'Applies to new terminals',
    );
    // On: the spawn says nothing of it, as it always did.
    expect((await invoked(page, 'pty_spawn'))[0]).not.toHaveProperty('integration');
    await toggle.uncheck();
    await expect.poll(() => stored(page)).toMatchObject({ shellIntegration: false });
    await page.keyboard.press('Escape');
    await page.locator('.xterm-helper-textarea').first().focus();
    await page.keyboard.press('Control+Shift+T');
    await expect.poll(async () => (await invoked(page, 'pty_spawn')).length).toBe(2);
    expect((await invoked(page, 'pty_spawn'))[1]).toMatchObject({ integration: false });
    await page.close();
  });
});

describe('rebound shortcuts', () => {
  const terminalWrites = async (page: Page) => (await invoked(page, 'pty_write')).map((args) => String(args.data)).join('');
  const spawns = async (page: Page) => (await invoked(page, 'pty_spawn')).length;

  it('run at their new keys, and a moved or switched-off shortcut\'s old key reaches the shell', async () => {
    const page = await open({ storage: { [KEY]: JSON.stringify({ keyBindings: { newTerminal: 'Ctrl+Alt+N', zoom: null } }) } });
    await page.locator('.xterm-helper-textarea').first().focus();
    const before = await spawns(page);
    // Ctrl+Shift+T and Ctrl+Shift+Z reach the terminal as the control characters they make.
    await page.keyboard.press('Control+Shift+KeyT');
    await page.keyboard.press('Control+Shift+KeyZ');
    await expect.poll(() => terminalWrites(page)).toBe('\x14\x1a');
    expect(await spawns(page)).toBe(before);
    await page.keyboard.press('Control+Alt+KeyN');
    await expect.poll(() => spawns(page)).toBe(before + 1);
    await page.close();
  });
});

describe('the "Keys" section', () => {
  const binding = (page: Page, description: string) => dialog(page).getByRole('group', { name: description, exact: true });
  const boundKeys = async (page: Page) => ((await stored(page))?.keyBindings ?? {}) as Record<string, string | null>;
  const shownKeys = (page: Page, description: string) => binding(page, description).locator('kbd').textContent();

  it('records new keys without running them, switches a shortcut off and sets it back to its default', async () => {
    const page = await open();
    await openWithKeys(page);
    const spawnsBefore = (await invoked(page, 'pty_spawn')).length;
    await binding(page, 'New terminal').getByRole('button', { name: 'Change' }).click();
    // The recorder takes even a shortcut's own keys: the terminal is not opened.
    await page.keyboard.press('Control+Shift+KeyD');
    await expect.poll(() => binding(page, 'New terminal').getByRole('alert').textContent()).toBe('Ctrl+Shift+D: Already used by Duplicate terminal');
    await page.keyboard.press('Control+KeyC');
    await expect.poll(() => binding(page, 'New terminal').getByRole('alert').textContent()).toContain('The terminal needs this key');
    expect(await boundKeys(page)).toEqual({});
    await page.keyboard.press('Control+Alt+KeyN');
    await expect.poll(() => shownKeys(page, 'New terminal')).toBe('Ctrl+Alt+N');
    expect(await boundKeys(page)).toEqual({ newTerminal: 'Ctrl+Alt+N' });
    expect(await binding(page, 'New terminal').getByRole('alert').count()).toBe(0);
    expect((await invoked(page, 'pty_spawn')).length).toBe(spawnsBefore);

    await binding(page, 'Zoom / unzoom pane').getByRole('button', { name: 'Off' }).click();
    await expect.poll(() => shownKeys(page, 'Zoom / unzoom pane')).toBe('Off');
    expect(await boundKeys(page)).toEqual({ newTerminal: 'Ctrl+Alt+N', zoom: null });
    // The old key of a moved shortcut is free for another.
    await binding(page, 'Zoom / unzoom pane').getByRole('button', { name: 'Change' }).click();
    await page.keyboard.press('Control+Shift+KeyT');
    await expect.poll(() => shownKeys(page, 'Zoom / unzoom pane')).toBe('Ctrl+Shift+T');
    // Its default is now taken: New terminal keeps its keys and says why.
    await binding(page, 'New terminal').getByRole('button', { name: 'Default' }).click();
    await expect.poll(() => binding(page, 'New terminal').getByRole('alert').textContent()).toBe('Ctrl+Shift+T: Already used by Zoom / unzoom pane');
    expect(await boundKeys(page)).toEqual({ newTerminal: 'Ctrl+Alt+N', zoom: 'Ctrl+Shift+T' });
    await binding(page, 'Zoom / unzoom pane').getByRole('button', { name: 'Default' }).click();
    await binding(page, 'New terminal').getByRole('button', { name: 'Default' }).click();
    await expect.poll(() => boundKeys(page)).toEqual({});
    expect(await shownKeys(page, 'New terminal')).toBe('Ctrl+Shift+T');
    await page.close();
  });

  it('cancels recording with Escape, leaving the dialog open and the binding as it was', async () => {
    const page = await open();
    await openWithKeys(page);
    await binding(page, 'Split pane right').getByRole('button', { name: 'Change' }).click();
    await page.keyboard.press('Escape');
    await expect.poll(() => shownKeys(page, 'Split pane right')).toBe('Alt+Shift+→');
    expect(await dialog(page).count()).toBe(1);
    expect(await boundKeys(page)).toEqual({});
    await page.close();
  });

  it('has the keyboard-shortcuts dialog show the bindings in force', async () => {
    const page = await open({ storage: { [KEY]: JSON.stringify({ keyBindings: { splitRight: 'Ctrl+Alt+ArrowRight', zoom: null } }) } });
    await page.locator('button[title="Keyboard shortcuts"]').dispatchEvent('click');
    const shortcuts = page.getByRole('dialog', { name: 'Keyboard shortcuts' });
    const keysOf = (description: string) =>
      shortcuts.locator('.shortcuts-row', { has: page.getByText(description, { exact: true }) }).locator('kbd').textContent();
    await expect.poll(() => keysOf('Split pane right')).toBe('Ctrl+Alt+→');
    expect(await keysOf('Zoom / unzoom pane')).toBe('Off');
    expect(await keysOf('New terminal')).toBe('Ctrl+Shift+T');
    await page.close();
  });
});
