// A directory that a shell on another machine (over ssh) reported, as the tab's tooltip shows it. It came
// from terminal output: shown as text only, without control or direction-changing characters, and capped.
import type { DirectoryReport } from './workingDirectory';

/** Longer texts end in an ellipsis. */
export const REMOTE_TEXT_LIMIT = 200;

// C0 and C1 controls, DEL, and the marks that change the direction text is drawn in.
// eslint-disable-next-line no-control-regex -- finding control characters is the point
const UNSAFE = /[\u0000-\u001f\u007f-\u009f\u061c\u200e\u200f\u202a-\u202e\u2066-\u2069]/gu;

/** "host:path", cleaned and capped. */
export function remoteDirectoryText({ host, path }: DirectoryReport): string {
  const text = `${host}:${path}`.replace(UNSAFE, '');
  const units = Array.from(text);
  return units.length <= REMOTE_TEXT_LIMIT ? text : `${units.slice(0, REMOTE_TEXT_LIMIT - 1).join('')}\u2026`;
}

/** The tab button's tooltip: its title, and on a line of its own where its shell is on another machine. */
export function tabTooltip(title: string, remote: string | null): string {
  return remote === null ? title : `${title}\n${remote}`;
}
