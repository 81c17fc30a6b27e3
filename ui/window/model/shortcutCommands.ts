// What each window-wide shortcut runs: operations of the workspace controller, of one terminal's font size,
// of the find bar and of the window. Commands on the active terminal do nothing without one.
import type { ShortcutAction } from '../../workspace/model/shortcuts';

export interface ShortcutTargets<S> {
  workspace: {
    newTerminal(): void;
    /** These two wait for the host's reading of where the shell is. */
    duplicateTerminal(): Promise<void>;
    split(place: 'right' | 'below'): Promise<void>;
    closeTerminal(): void;
    cycleTab(step: 1 | -1): void;
    zoom(): void;
  };
  /** The session of the selected tab of the active tab set, if it has one. */
  activeSession(): S | undefined;
  /** Scrolls the terminal to its previous (-1) or next (1) prompt. */
  jumpToPrompt(session: S, step: 1 | -1): void;
  fontSizeOf(session: S): number;
  setSessionFontSize(session: S, size: number): void;
  globalFontSize(): number;
  findBar: { openBar(): void; closeFindBar(): void };
  openPreferences(): void;
  /** Null outside the host: F11 is still taken, and does nothing. */
  fullScreen: { is(): Promise<boolean>; set(on: boolean): Promise<void> } | null;
}

export function runShortcut<S>(action: ShortcutAction, targets: ShortcutTargets<S>): void {
  const { workspace, findBar } = targets;
  const font = (size: (session: S) => number) => {
    const session = targets.activeSession();
    if (session !== undefined) targets.setSessionFontSize(session, size(session));
  };
  const jump = (step: 1 | -1) => {
    const session = targets.activeSession();
    if (session !== undefined) targets.jumpToPrompt(session, step);
  };
  const commands: Record<ShortcutAction, () => void> = {
    biggerFont: () => font((session) => targets.fontSizeOf(session) + 1),
    smallerFont: () => font((session) => targets.fontSizeOf(session) - 1),
    resetFont: () => font(() => targets.globalFontSize()),
    toggleFullScreen: () => {
      const { fullScreen } = targets;
      if (fullScreen === null) return;
      fullScreen
        .is()
        .then((on) => fullScreen.set(!on))
        .catch(() => undefined);
    },
    nextTab: () => workspace.cycleTab(1),
    previousTab: () => workspace.cycleTab(-1),
    splitRight: () => void workspace.split('right'),
    splitBelow: () => void workspace.split('below'),
    closeFindBar: () => findBar.closeFindBar(),
    newTerminal: () => workspace.newTerminal(),
    closeTerminal: () => workspace.closeTerminal(),
    zoom: () => workspace.zoom(),
    duplicateTerminal: () => void workspace.duplicateTerminal(),
    openFindBar: () => findBar.openBar(),
    openPreferences: () => targets.openPreferences(),
    previousPrompt: () => jump(-1),
    nextPrompt: () => jump(1),
  };
  commands[action]();
}
