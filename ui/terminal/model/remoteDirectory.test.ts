import { expect, it } from 'vitest';
import { REMOTE_TEXT_LIMIT, remoteDirectoryText, tabTooltip } from './remoteDirectory';
import { WorkingDirectory } from './workingDirectory';

it.each([
  ['plain', { host: 'build-01', path: '/srv/app' }, 'build-01:/srv/app'],
  ['controls in the host part are dropped', { host: 'evil\x1b[31m\x07host', path: '/x' }, 'evil[31mhost:/x'],
  ['C1 controls and direction marks are dropped', { host: 'a\u009bb', path: '/\u202egnp.exe\u2066x' }, 'ab:/gnp.exex'],
  ['text past the limit ends in an ellipsis', { host: 'h', path: `/${'é'.repeat(500)}` }, `h:/${'é'.repeat(REMOTE_TEXT_LIMIT - 4)}\u2026`],
  ['a character outside the basic plane is never cut in half', { host: 'h', path: `/${'😀'.repeat(300)}` }, `h:/${'😀'.repeat(REMOTE_TEXT_LIMIT - 4)}\u2026`],
])('%s', (_what, report, text) => {
  expect(remoteDirectoryText(report)).toBe(text);
  expect(Array.from(remoteDirectoryText(report)).length).toBeLessThanOrEqual(REMOTE_TEXT_LIMIT);
});

it('puts the remote directory on a line of its own below the title', () => {
  expect(tabTooltip('Bash — ana', 'build-01:/srv')).toBe('Bash — ana\nbuild-01:/srv');
  expect(tabTooltip('Bash — ana', null)).toBe('Bash — ana');
});

it('tells a remote directory on, never takes it as the directory, and clears it once the shell is back', () => {
  const remote: (string | null)[] = [];
  const changed: string[] = [];
  const directory = new WorkingDirectory(
    {
      read: () => Promise.resolve(null),
      isLocalHost: (host) => host === '' || host === 'box',
      changed: (path) => changed.push(path),
      remoteChanged: (text) => remote.push(text),
      setTimer: () => ({ dispose: () => undefined }),
    },
    '/home/ana',
  );
  for (const report of [
    'file://box/home/ana/src',
    'file://build-01/srv/app',
    'file://build-01/srv/app',
    'file://build-01/etc',
    'not a report',
    'file:///home/ana',
  ]) {
    directory.report(report);
  }
  expect(remote).toEqual(['build-01:/srv/app', 'build-01:/etc', null]);
  expect(changed).toEqual(['/home/ana/src', '/home/ana']);
});
