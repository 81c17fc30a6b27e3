// Opening the interface in a test browser and reading what it shows.
import type { BrowserContext, Page } from 'playwright-core';
import { expect, inject } from 'vitest';
import type { FakeCall, FakeConfig, FakeControl } from '../host/testing/fakeHostCore';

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

export interface ConfiguredOptions {
  viewport?: { width: number; height: number };
  /** Runs before the page loads: routes for what it will fetch. */
  prepare?: (page: Page) => Promise<void>;
  /** What the page is ready with; by default its first terminal, two display frames after it was drawn. */
  ready?: (page: Page) => Promise<void>;
}

async function firstTerminalDrawn(page: Page): Promise<void> {
  await page.locator('.xterm-rows').first().waitFor();
  await afterFrames(page);
}

/** The interface with the fake host configured before it starts, once it is ready. */
export async function openConfigured(context: BrowserContext, config: FakeConfig, options: ConfiguredOptions = {}): Promise<Page> {
  const page = await context.newPage();
  if (options.viewport !== undefined) await page.setViewportSize(options.viewport);
  await options.prepare?.(page);
  await page.addInitScript({ content: inject('fakeHostScript') });
  await page.addInitScript((seed) => window.__KAVRO_FAKE__?.configure(seed), config);
  await page.goto(inject('baseUrl'));
  await (options.ready ?? firstTerminalDrawn)(page);
  return page;
}

export async function reportedViolations(page: Page, problems: PageProblems): Promise<string[]> {
  const inPage = await page.evaluate(() => window.__kavroViolations ?? []);
  return [...inPage, ...problems.violations];
}

/**
 * Waits for two display frames and a task after them: whatever the page does after its first display (the
 * start-up terminal, say) has been done by then.
 */
export function afterFrames(page: Page): Promise<void> {
  return page.evaluate(
    () =>
      new Promise<void>((resolve) => {
        requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(resolve, 0)));
      }),
  );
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

/** The size the fake host's shell was last given (spawn or resize). */
export async function shellSize(page: Page): Promise<{ cols: number; rows: number } | null> {
  const [session] = await page.evaluate(() => window.__KAVRO_FAKE__?.sessions() ?? []);
  return session === undefined ? null : { cols: session.cols, rows: session.rows };
}

/** The id of the one session the page has spawned. */
export async function spawnedId(page: Page): Promise<string> {
  let id: unknown;
  await expect
    .poll(async () => {
      id = (await invoked(page, 'pty_spawn'))[0]?.id;
      return typeof id;
    })
    .toBe('string');
  return String(id);
}

/** Output of the session's shell, as the fake host sends it. */
export async function print(page: Page, id: string, text: string): Promise<void> {
  await page.evaluate(([sessionId, data]) => window.__KAVRO_FAKE__?.print(sessionId, data), [id, text] as const);
}

export interface Layout {
  /** The pane's box. */
  pane: { left: number; top: number; width: number; height: number };
  /** The drawn rows' box. */
  rows: { left: number; width: number };
  rowHeight: number;
  rowCount: number;
}

export function layout(page: Page): Promise<Layout> {
  return page.evaluate(() => {
    const box = (selector: string) => {
      const element = document.querySelector(selector);
      if (element === null) throw new Error(`no ${selector}`);
      return element.getBoundingClientRect();
    };
    const pane = box('.terminal-pane');
    const rows = box('.xterm-rows');
    return {
      pane: { left: pane.left, top: pane.top, width: pane.width, height: pane.height },
      rows: { left: rows.left, width: rows.width },
      rowHeight: box('.xterm-rows > div').height,
      rowCount: document.querySelectorAll('.xterm-rows > div').length,
    };
  });
}
