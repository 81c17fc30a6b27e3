// Opening the interface in a test browser and reading what it shows.
import type { BrowserContext, Page } from 'playwright-core';
import { inject } from 'vitest';
import type { FakeCall, FakeControl } from '../host/model/fakeHostCore';

declare global {
  interface Window {
    __KAVRO_FAKE__?: FakeControl;
    __kavroViolations?: string[];
  }
}

export interface PageProblems {
  /** CSP violations reported by the page, and console errors about the policy. */
  violations: string[];
  /** Uncaught errors in the page. */
  errors: string[];
}

export interface OpenOptions {
  fakeHost: boolean;
  /** Runs in the page after the fake host is installed and before the interface starts. */
  before?: (fake: FakeControl) => void;
}

export async function openInterface(
  context: BrowserContext,
  { fakeHost, before }: OpenOptions,
): Promise<{ page: Page; problems: PageProblems }> {
  const page = await context.newPage();
  const problems: PageProblems = { violations: [], errors: [] };
  page.on('pageerror', (error) => problems.errors.push(error.message));
  page.on('console', (message) => {
    if (message.type() === 'error' && /Content Security Policy/i.test(message.text())) {
      problems.violations.push(message.text());
    }
  });
  await page.addInitScript(() => {
    window.__kavroViolations = [];
    document.addEventListener('securitypolicyviolation', (event) => {
      window.__kavroViolations?.push(`${event.violatedDirective}: ${event.blockedURI}`);
    });
  });
  if (fakeHost) await page.addInitScript({ content: inject('fakeHostScript') });
  if (before && !fakeHost) throw new Error('only a page with the fake host can be prepared');
  if (before) await page.addInitScript(`(${before.toString()})(window.__KAVRO_FAKE__);`);
  await page.goto(inject('baseUrl'));
  await page.locator('.xterm-rows').waitFor();
  return { page, problems };
}

export async function reportedViolations(page: Page, problems: PageProblems): Promise<string[]> {
  const inPage = await page.evaluate(() => window.__kavroViolations ?? []);
  return [...inPage, ...problems.violations];
}

/** The terminal's visible text, one line per row, trailing blanks removed. */
export async function screenText(page: Page): Promise<string> {
  const rows = await page.locator('.xterm-rows > div').allTextContents();
  return rows.map((row) => row.replaceAll('\u00a0', ' ').trimEnd()).join('\n').trimEnd();
}

export function fakeCalls(page: Page): Promise<FakeCall[]> {
  return page.evaluate(() => window.__KAVRO_FAKE__?.calls() ?? []);
}

export async function invoked(page: Page, cmd: string): Promise<Record<string, unknown>[]> {
  return (await fakeCalls(page)).filter((call) => call.cmd === cmd).map((call) => call.args);
}
