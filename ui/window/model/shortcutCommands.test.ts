import { expect, it } from 'vitest';
import type { ShortcutAction } from '../../workspace/model/shortcuts';
import { runShortcut, type ShortcutTargets } from './shortcutCommands';

interface Session {
  size: number;
}

function targets(active: Session | undefined, fullScreen: boolean | null) {
  const ran: string[] = [];
  const record = (name: string) => () => void ran.push(name);
  let full = fullScreen;
  const t: ShortcutTargets<Session> = {
    workspace: {
      newTerminal: record('newTerminal'),
      duplicateTerminal: () => Promise.resolve(void ran.push('duplicateTerminal')),
      split: (place) => Promise.resolve(void ran.push(`split ${place}`)),
      closeTerminal: record('closeTerminal'),
      cycleTab: (step) => void ran.push(`cycle ${String(step)}`),
      zoom: record('zoom'),
    },
    activeSession: () => active,
    jumpToPrompt: (session, step) => void ran.push(`jump ${String(session.size)} ${String(step)}`),
    fontSizeOf: (session) => session.size,
    setSessionFontSize: (session, size) => void (session.size = size),
    globalFontSize: () => 13,
    findBar: { openBar: record('openBar'), closeFindBar: record('closeFindBar') },
    openPreferences: record('openPreferences'),
    fullScreen:
      full === null
        ? null
        : { is: () => Promise.resolve(full === true), set: (on) => Promise.resolve(void (full = on)) },
  };
  return { t, ran, fullScreen: () => full };
}

it.each<[ShortcutAction, string]>([
  ['newTerminal', 'newTerminal'],
  ['duplicateTerminal', 'duplicateTerminal'],
  ['splitRight', 'split right'],
  ['splitBelow', 'split below'],
  ['closeTerminal', 'closeTerminal'],
  ['nextTab', 'cycle 1'],
  ['previousTab', 'cycle -1'],
  ['zoom', 'zoom'],
  ['openFindBar', 'openBar'],
  ['closeFindBar', 'closeFindBar'],
  ['openPreferences', 'openPreferences'],
])('%s runs %s', (action, ran) => {
  const run = targets(undefined, null);
  runShortcut(action, run.t);
  expect(run.ran).toEqual([ran]);
});

it('jumps in the active terminal from prompt to prompt, and does nothing without one', () => {
  const run = targets({ size: 9 }, null);
  runShortcut('previousPrompt', run.t);
  runShortcut('nextPrompt', run.t);
  expect(run.ran).toEqual(['jump 9 -1', 'jump 9 1']);
  const none = targets(undefined, null);
  runShortcut('previousPrompt', none.t);
  expect(none.ran).toEqual([]);
});

it('changes the active terminal’s font a step either way, back to the global size, and nothing without one', () => {
  const session = { size: 16 };
  const { t } = targets(session, null);
  const sizes: number[] = [];
  for (const action of ['biggerFont', 'biggerFont', 'smallerFont', 'resetFont'] as const) {
    runShortcut(action, t);
    sizes.push(session.size);
  }
  expect(sizes).toEqual([17, 18, 17, 13]);
  expect(() => runShortcut('biggerFont', targets(undefined, null).t)).not.toThrow();
});

it('turns full screen to the opposite of what the window is, and does nothing outside the host', async () => {
  const run = targets(undefined, false);
  runShortcut('toggleFullScreen', run.t);
  await Promise.resolve();
  await Promise.resolve();
  expect(run.fullScreen()).toBe(true);
  expect(() => runShortcut('toggleFullScreen', targets(undefined, null).t)).not.toThrow();
});
