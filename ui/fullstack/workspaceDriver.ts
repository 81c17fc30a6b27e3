// The workspace of the real application seen from outside: its storage file on disk, its tab sets and
// panes as the page shows them, and real pointer and key events on the X display.
import { execFile } from 'node:child_process';
import { mkdir, readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { setTimeout as delay } from 'node:timers/promises';
import { promisify } from 'node:util';
import { focusWindow, waitFor, type App, type Profile } from './harness';

const execFileAsync = promisify(execFile);

export async function xdotool(...args: string[]): Promise<void> {
  await execFileAsync('xdotool', args, { timeout: 15_000 });
}

/**
 * The pointer moved to a point. xdotool's synchronous move waits for a motion, which never comes when the
 * pointer is there already; and a window that opened under a resting pointer has seen no motion yet. So a
 * pointer already there steps aside by a pixel first.
 */
export async function pointAt(at: Point): Promise<void> {
  const { stdout } = await execFileAsync('xdotool', ['getmouselocation', '--shell'], { timeout: 15_000 });
  const now = (name: string) => Number(new RegExp(`^${name}=(-?\\d+)$`, 'm').exec(stdout)?.[1]);
  if (now('X') === at.x && now('Y') === at.y) await xdotool('mousemove', '--sync', String(at.x + 1), String(at.y));
  await xdotool('mousemove', '--sync', String(at.x), String(at.y));
}

// ---- interface storage on disk

export function storageFile(profile: Profile): string {
  return path.join(profile.data, 'com.kavrostudio.terminal', 'interface-storage.json');
}

/** The entries of the host's storage file; null while there is none. */
export async function readStorage(profile: Profile): Promise<Record<string, string> | null> {
  let text: string;
  try {
    text = await readFile(storageFile(profile), 'utf8');
  } catch {
    return null;
  }
  return (JSON.parse(text) as { entries: Record<string, string> }).entries;
}

/** Writes the storage file before a start, as an earlier run would have left it. */
export async function seedStorage(profile: Profile, entries: Record<string, string>): Promise<void> {
  await mkdir(path.dirname(storageFile(profile)), { recursive: true });
  await writeFile(storageFile(profile), JSON.stringify({ format: 1, entries }));
}

export type Json = Record<string, unknown>;

/** The stored layout document of the active project; null when nothing has been saved. */
export async function storedLayout(profile: Profile): Promise<Json | null> {
  const entries = await readStorage(profile);
  const raw = entries?.['varnokel.projects.v1'];
  if (raw === undefined) return null;
  const projects = JSON.parse(raw) as { id: string; layout: Json }[];
  const active = projects.find((p) => p.id === entries?.['varnokel.activeProject']) ?? projects[0];
  return active?.layout ?? null;
}

export interface StoredTab {
  id: string;
  name: string;
  cwd: string;
}

/** Every tab set of a stored document with its weight and tabs, depth first. */
export function storedTabSets(document: Json | null): { weight: number; tabs: StoredTab[] }[] {
  const found: { weight: number; tabs: StoredTab[] }[] = [];
  const walk = (node: Json) => {
    const children = (node.children as Json[] | undefined) ?? [];
    if (node.type === 'tabset') {
      found.push({
        weight: typeof node.weight === 'number' ? node.weight : 100,
        tabs: children.map((tab) => ({
          id: String(tab.id),
          name: String(tab.name),
          cwd: String((tab.config as Json | undefined)?.cwd),
        })),
      });
    }
    for (const child of children) walk(child);
  };
  if (document !== null) walk(document.layout as Json);
  return found;
}

// ---- what the page shows

export interface ShownTabSet {
  /** Tab ids in strip order. */
  tabs: string[];
  names: string[];
}

/** The tab sets the page draws, with their tabs. */
export function shownTabSets(app: App): Promise<ShownTabSet[]> {
  return app.script<ShownTabSet[]>(`
    const prefix = 'flexlayout-tabbutton-';
    return [...document.querySelectorAll('.flexlayout__tabset')].map((set) => {
      const buttons = [...set.querySelectorAll('[role="tab"]')];
      return {
        tabs: buttons.map((b) => b.id.slice(prefix.length)),
        names: buttons.map((b) => b.textContent.trim()),
      };
    });`);
}

/** Ids of the terminals that are on screen (a pane with a size). */
export function shownPanes(app: App): Promise<string[]> {
  return app.script<string[]>(`
    return [...document.querySelectorAll('.terminal-pane')]
      .filter((pane) => pane.getBoundingClientRect().width > 0)
      .map((pane) => pane.dataset.sessionId);`);
}

/** The rows of one terminal, trailing blanks removed. */
export async function paneLines(app: App, id: string): Promise<string[]> {
  const rows = await app.script<string[]>(
    `return [...document.querySelectorAll('.terminal-pane[data-session-id="' + arguments[0] + '"] .xterm-rows > div')]
       .map((row) => row.textContent ?? '');`,
    id,
  );
  return rows.map((row) => row.replaceAll('\u00a0', ' ').trimEnd());
}

// ---- real input on the X display

export interface Point {
  x: number;
  y: number;
}

/** Screen position of the page's top-left corner: the window's, as the window has no frame. */
export async function pageOrigin(app: App): Promise<Point> {
  const { stdout } = await execFileAsync('xwininfo', ['-id', await app.window()], { timeout: 15_000 });
  const x = Number(/Absolute upper-left X:\s+(-?\d+)/.exec(stdout)?.[1]);
  const y = Number(/Absolute upper-left Y:\s+(-?\d+)/.exec(stdout)?.[1]);
  return { x, y };
}

/** The screen point at the middle of the first element the selector finds. */
export async function centreOf(app: App, selector: string): Promise<Point> {
  const box = await waitFor(`${selector} on the page`, () =>
    app.script<{ x: number; y: number; width: number; height: number } | null>(
      `const e = document.querySelector(arguments[0]);
       if (e === null) return null;
       const r = e.getBoundingClientRect();
       return r.width > 0 ? { x: r.x, y: r.y, width: r.width, height: r.height } : null;`,
      selector,
    ).then((found) => found ?? undefined),
  );
  const origin = await pageOrigin(app);
  return { x: Math.round(origin.x + box.x + box.width / 2), y: Math.round(origin.y + box.y + box.height / 2) };
}

export const tabButton = (tabId: string): string => `#flexlayout-tabbutton-${CSS_escape(tabId)}`;
export const pane = (tabId: string): string => `.terminal-pane[data-session-id="${tabId}"]`;

function CSS_escape(id: string): string {
  return id.replace(/[^A-Za-z0-9_-]/g, (c) => `\\${c}`);
}

/** Key presses into the window, wherever the page has its focus. */
export async function keys(app: App, ...names: string[]): Promise<void> {
  await focusWindow(await app.window());
  for (const name of names) {
    await xdotool('key', '--clearmodifiers', name);
    await delay(150);
  }
}

/** Text typed into the window's focused element. */
export async function typeText(app: App, text: string): Promise<void> {
  await focusWindow(await app.window());
  await xdotool('type', '--delay', '20', '--', text);
}

export async function click(app: App, at: Point): Promise<void> {
  await focusWindow(await app.window());
  await pointAt(at);
  await xdotool('click', '1');
}

/** Clicks the link on the terminal's first row, as a user does: the pointer over it first, then the button. */
export async function clickLinkOnFirstRow(app: App): Promise<void> {
  const row = await app.script<{ left: number; top: number; height: number }>(
    "const r = document.querySelector('.xterm-rows > div').getBoundingClientRect(); return { left: r.left, top: r.top, height: r.height };",
  );
  const origin = await pageOrigin(app);
  const at = { x: Math.round(origin.x + row.left + 40), y: Math.round(origin.y + row.top + row.height / 2) };
  await xdotool('mousemove', '--sync', String(at.x - 2), String(at.y));
  await xdotool('mousemove', '--sync', String(at.x), String(at.y));
  await waitFor('the pointer over the link', () => app.script<boolean>("return document.querySelector('.xterm-cursor-pointer') !== null;"));
  await xdotool('click', '1');
}

/** Presses at one point, moves there in steps as a hand does, and lets go. */
export async function drag(app: App, from: Point, to: Point): Promise<void> {
  await focusWindow(await app.window());
  await pointAt(from);
  await xdotool('mousedown', '1');
  const steps = 12;
  for (let step = 1; step <= steps; step++) {
    const x = Math.round(from.x + ((to.x - from.x) * step) / steps);
    const y = Math.round(from.y + ((to.y - from.y) * step) / steps);
    await pointAt({ x, y });
    await delay(40);
  }
  await delay(150);
  await xdotool('mouseup', '1');
}
