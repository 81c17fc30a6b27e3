// The workspace as a browser test sees it with the fake host: tab strips, panes, spawned and killed shells,
// and the projects in the fake host's storage file.
import type { Page } from 'playwright-core';
import { invoked } from './page';

export interface PaneBox {
  id: string;
  left: number;
  top: number;
  width: number;
  height: number;
}

/** The terminal panes that are shown, with their boxes. */
export function shownPanes(page: Page): Promise<PaneBox[]> {
  return page.evaluate(() =>
    [...document.querySelectorAll<HTMLElement>('.terminal-pane')]
      .map((pane) => {
        const box = pane.getBoundingClientRect();
        return { id: pane.dataset.sessionId ?? '', left: box.left, top: box.top, width: box.width, height: box.height };
      })
      .filter((pane) => pane.width > 0 && pane.height > 0),
  );
}

/** Tab button texts, tab set by tab set. */
export function tabStrips(page: Page): Promise<string[][]> {
  return page.evaluate(() =>
    [...document.querySelectorAll('.flexlayout__tabset')].map((set) =>
      [...set.querySelectorAll('[role="tab"]')].map((tab) => tab.textContent.trim()),
    ),
  );
}

export async function spawnedIds(page: Page): Promise<string[]> {
  return (await invoked(page, 'pty_spawn')).map((args) => String(args.id));
}

export async function killedIds(page: Page): Promise<string[]> {
  return (await invoked(page, 'pty_kill')).map((args) => String(args.id));
}

/** The projects the fake host's storage file holds. */
export async function storedProjects(page: Page): Promise<{ layout: unknown; lastCwd?: string }[] | null> {
  const raw = await page.evaluate(() => window.__KAVRO_FAKE__?.storage()?.['varnokel.projects.v1'] ?? null);
  return raw === null ? null : (JSON.parse(raw) as { layout: unknown; lastCwd?: string }[]);
}

/** The rows a session's terminal draws, trailing blanks removed. */
export function paneRows(page: Page, id: string): Promise<string[]> {
  return page.evaluate(
    (sessionId) =>
      [...document.querySelectorAll(`.terminal-pane[data-session-id="${sessionId}"] .xterm-rows > div`)].map((row) =>
        row.textContent.replaceAll('\u00a0', ' ').trimEnd(),
      ),
    id,
  );
}

