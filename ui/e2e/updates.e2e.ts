// The update dialog in a real browser with the fake host: which offers the start-up check shows, the
// dialog's texts and states, one installation at a time, and what closes it when.
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchBrowser, type Browser } from './browser';
import { afterFrames, fakeCalls, openInterface } from './page';

let browser: Browser;
beforeAll(async () => {
  browser = await launchBrowser();
});
afterAll(async () => {
  await browser.close();
});

type Fake = NonNullable<Window['__KAVRO_FAKE__']>;

const dialog = (page: Page) => page.locator('[role="dialog"][aria-label="Update"]');

async function opsCalled(page: Page, op: string): Promise<number> {
  return (await fakeCalls(page)).filter((call) => call.op === op).length;
}

async function storedFloor(page: Page): Promise<string | undefined> {
  return page.evaluate(() => window.__KAVRO_FAKE__?.storage()?.['varnokel.updateFloor']);
}

/** The dialog as the user reads it: title, notes, the lines shown below them and buttons with their state. */
function shownDialog(page: Page): Promise<string[]> {
  return page.evaluate(() => {
    const frame = document.querySelector('[role="dialog"][aria-label="Update"]');
    if (frame === null) return [];
    return [...frame.querySelectorAll('.dialog-title, .update-notes, .update-blocked, .update-error, button')].map((item) =>
      item instanceof HTMLButtonElement && item.disabled ? `${item.textContent} (disabled)` : item.textContent,
    );
  });
}

/** Moves the keyboard off the terminal, as a click into the dialog does, so Escape reaches the window. */
async function pressEscapeOutsideTheTerminal(page: Page): Promise<void> {
  await page.evaluate(() => {
    if (document.activeElement instanceof HTMLElement) document.activeElement.blur();
  });
  await page.keyboard.press('Escape');
}

describe('the start-up check', () => {
  it.each([
    {
      case: 'an offer above the running version, notes trimmed',
      before: (fake: Fake) => {
        fake.configure({ updateOffer: { version: '0.3.0', currentVersion: '0.2.2', body: '\n  Faster start.\n- fixes\n', date: null, cannotInstall: null } });
      },
      shown: ['Update available: v0.3.0', 'Faster start.\n- fixes', 'Update & restart', 'Later'],
      floor: '0.2.2',
    },
    {
      case: 'empty notes',
      before: (fake: Fake) => {
        fake.configure({ updateOffer: { version: '0.2.10', currentVersion: '0.2.2', body: '   ', date: null, cannotInstall: null } });
      },
      shown: ['Update available: v0.2.10', 'A new version of Kavro Terminal is ready.', 'Update & restart', 'Later'],
      floor: '0.2.2',
    },
    {
      case: 'a stored floor above the running version hides an offer up to it',
      before: (fake: Fake) => {
        fake.configure({
          storage: { 'varnokel.updateFloor': '0.3.0' },
          updateOffer: { version: '0.3.0', currentVersion: '0.2.2', body: null, date: null, cannotInstall: null },
        });
      },
      shown: [],
      floor: '0.3.0',
    },
    {
      case: 'a lower stored floor is raised to the running version',
      before: (fake: Fake) => {
        fake.configure({ storage: { 'varnokel.updateFloor': '0.1.9' } });
      },
      shown: [],
      floor: '0.2.2',
    },
    {
      case: 'an offer this copy cannot install says so before the click',
      before: (fake: Fake) => {
        fake.configure({
          updateOffer: {
            version: '0.3.0',
            currentVersion: '0.2.2',
            body: 'Faster.',
            date: null,
            cannotInstall: 'This copy of Kavro Terminal was not installed from a package, so it cannot install updates',
          },
        });
      },
      shown: [
        'Update available: v0.3.0',
        'Faster.',
        'This copy of Kavro Terminal was not installed from a package, so it cannot install updates.',
        'Update & restart (disabled)',
        'Later',
      ],
      floor: '0.2.2',
    },
    {
      case: 'a failed check shows nothing',
      before: (fake: Fake) => {
        fake.configure({ failUpdateCheck: 'Could not fetch a valid release JSON from the remote' });
      },
      shown: [],
      floor: '0.2.2',
    },
  ])('$case', async ({ before, shown, floor }) => {
    const { page, problems } = await openInterface(browser.context, { fakeHost: true, before });
    // The check waits for the first prompt, and the fake host's shell prints none: the page lets it go later.
    await expect.poll(() => opsCalled(page, 'update.check'), { timeout: 15_000 }).toBe(1);
    await expect.poll(() => storedFloor(page)).toBe(floor);
    if (shown.length > 0) await dialog(page).waitFor();
    await afterFrames(page);
    expect(await shownDialog(page)).toEqual(shown);
    expect(problems.errors).toEqual([]);
    await page.close();
  });

  it('never runs in a plain browser', async () => {
    const { page, problems } = await openInterface(browser.context, { fakeHost: false });
    await afterFrames(page);
    expect(await dialog(page).count()).toBe(0);
    expect(problems.errors).toEqual([]);
    await page.close();
  });
});

describe('the dialog', () => {
  const offered = (fake: Fake) => {
    fake.configure({ holdInstalls: true, updateOffer: { version: '0.3.0', currentVersion: '0.2.2', body: 'Faster.', date: null, cannotInstall: null } });
  };

  it('installs once however often it is pressed, cannot be dismissed meanwhile, and restarts after', async () => {
    const { page } = await openInterface(browser.context, { fakeHost: true, before: offered });
    await dialog(page).waitFor();
    await page.getByRole('button', { name: 'Update & restart' }).dblclick();
    await expect.poll(() => shownDialog(page)).toEqual(['Update available: v0.3.0', 'Faster.', 'Installing… (disabled)', 'Later']);
    // A click outside and Escape leave it open while installing.
    await page.mouse.click(5, 300);
    await pressEscapeOutsideTheTerminal(page);
    await afterFrames(page);
    expect(await dialog(page).count()).toBe(1);
    expect(await opsCalled(page, 'update.downloadAndInstall')).toBe(1);
    expect(await opsCalled(page, 'app.restart')).toBe(0);

    await page.evaluate(() => {
      window.__KAVRO_FAKE__?.finishInstall();
    });
    await expect.poll(() => opsCalled(page, 'app.restart')).toBe(1);
    expect(await opsCalled(page, 'update.downloadAndInstall')).toBe(1);
    await page.close();
  });

  it('a failure shows its text and lets the user try again; then Escape closes it', async () => {
    const { page } = await openInterface(browser.context, { fakeHost: true, before: offered });
    await dialog(page).waitFor();
    await page.getByRole('button', { name: 'Update & restart' }).click();
    await page.evaluate(() => {
      window.__KAVRO_FAKE__?.finishInstall('The signature was created with a different key than the one provided');
    });
    await expect.poll(() => shownDialog(page)).toEqual([
      'Update available: v0.3.0',
      'Faster.',
      'Install failed: The signature was created with a different key than the one provided',
      'Update & restart',
      'Later',
    ]);
    const error = await page.locator('.update-error').evaluate((line) => {
      const style = getComputedStyle(line);
      return { color: style.color, size: style.fontSize };
    });
    expect(error).toEqual({ color: 'rgb(229, 72, 90)', size: '11.5px' });
    // The notes in the theme's dim text, not the box's accent.
    const notes = await page.locator('.update-notes').evaluate((box) => {
      const probe = document.createElement('span');
      probe.style.color = 'var(--text-dim)';
      document.body.append(probe);
      const dim = getComputedStyle(probe).color;
      probe.remove();
      return { color: getComputedStyle(box).color, dim, maxHeight: getComputedStyle(box).maxHeight, whiteSpace: getComputedStyle(box).whiteSpace };
    });
    expect(notes).toEqual({ color: notes.dim, dim: notes.dim, maxHeight: '160px', whiteSpace: 'pre-wrap' });
    expect(await opsCalled(page, 'app.restart')).toBe(0);

    await page.getByRole('button', { name: 'Update & restart' }).click();
    await expect.poll(() => shownDialog(page)).toEqual(['Update available: v0.3.0', 'Faster.', 'Installing… (disabled)', 'Later']);
    await page.evaluate(() => {
      window.__KAVRO_FAKE__?.finishInstall('The authentication was cancelled');
    });
    await expect.poll(() => page.locator('.update-error').textContent()).toBe('Install failed: The authentication was cancelled');
    await pressEscapeOutsideTheTerminal(page);
    await expect.poll(() => dialog(page).count()).toBe(0);
    expect(await opsCalled(page, 'update.downloadAndInstall')).toBe(2);
    await page.close();
  });

  it('Later closes it while installing, and the failure that follows is not shown', async () => {
    const { page } = await openInterface(browser.context, { fakeHost: true, before: offered });
    await dialog(page).waitFor();
    await page.getByRole('button', { name: 'Update & restart' }).click();
    await page.getByRole('button', { name: 'Later' }).click();
    await expect.poll(() => dialog(page).count()).toBe(0);
    await page.evaluate(() => {
      window.__KAVRO_FAKE__?.finishInstall('Download request failed with status: 404 Not Found');
    });
    await afterFrames(page);
    expect(await dialog(page).count()).toBe(0);
    expect(await opsCalled(page, 'app.restart')).toBe(0);
    await page.close();
  });

  it('a click outside closes it when idle; a click inside does not', async () => {
    const { page } = await openInterface(browser.context, { fakeHost: true, before: offered });
    await dialog(page).waitFor();
    await page.locator('.update-notes').click();
    await afterFrames(page);
    expect(await dialog(page).count()).toBe(1);
    await page.mouse.click(5, 300);
    await expect.poll(() => dialog(page).count()).toBe(0);
    await page.close();
  });

  it('Escape closes the pane menu before the update dialog, whatever lies on top', async () => {
    const { page } = await openInterface(browser.context, { fakeHost: true, before: offered });
    await dialog(page).waitFor();
    // The dialog's layer covers the tabs: the menu is asked for on the tab itself.
    await page.locator('.flexlayout__tab_button').first().dispatchEvent('contextmenu', { button: 2, clientX: 100, clientY: 60 });
    await page.locator('.pane-menu').waitFor();
    await pressEscapeOutsideTheTerminal(page);
    await expect.poll(() => page.locator('.pane-menu').count()).toBe(0);
    expect(await dialog(page).count()).toBe(1);
    await pressEscapeOutsideTheTerminal(page);
    await expect.poll(() => dialog(page).count()).toBe(0);
    await page.close();
  });
});
