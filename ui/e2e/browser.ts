// The one place that starts a browser for interface tests: Debian's Chromium, never a downloaded one.
import { access, constants, mkdtemp, rm } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { chromium, type BrowserContext } from 'playwright-core';

export const CHROMIUM = process.env.KAVRO_CHROMIUM ?? '/usr/bin/chromium';
/** The maker's origin the test pages are built with. */
export const MAKER_ORIGIN = 'https://kavrostudio.com';

// Without the background-networking flags Chromium keeps calling hosts that this network refuses.
const FLAGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

export interface Browser {
  context: BrowserContext;
  close(): Promise<void>;
}

/** Starts Chromium with a fresh profile, removed again on close. */
export async function launchBrowser(): Promise<Browser> {
  await access(CHROMIUM, constants.X_OK).catch(() => {
    throw new Error(`${CHROMIUM} is missing: install Debian's chromium (scripts/setup) or set KAVRO_CHROMIUM`);
  });
  const profile = await mkdtemp(path.join(os.tmpdir(), 'kavro-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args: FLAGS,
    viewport: { width: 1000, height: 640 },
  });
  // The page asks the maker's origin for the sponsored feed; here that origin is offline unless a test
  // answers for it (a page's own route comes first).
  await context.route(`${MAKER_ORIGIN}/**`, (route) => route.abort('internetdisconnected'));
  return {
    context,
    close: async () => {
      await context.close();
      await rm(profile, { recursive: true, force: true });
    },
  };
}
