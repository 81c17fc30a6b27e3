import { useSyncExternalStore } from 'react';
import { hostWindow } from '../host/host';
import { useServices } from '../app/services';
import { listedProfiles } from '../terminal/model/shellProfiles';
import { FolderIcon } from '../workspace/FolderIcon';
import type { WorkspaceController } from '../workspace/model/controller';
import { ShellSelect } from './ShellSelect';

/** Marks the elements whose own background moves the window (a press) and maximizes it (a double-click). */
export const DRAG_SURFACE = { 'data-drag-surface': '' };

export interface TitleBarProps {
  logo: string;
  /** Null until known, and always outside the host. */
  version: string | null;
  controller: WorkspaceController;
  /** Whether the window controls are shown: inside the host only. */
  windowControls: boolean;
  onShortcuts?: () => void;
  /** Given the gear button, whose box places the popover. */
  onThemes?: (gear: HTMLElement) => void;
}

const ignore = (promise: Promise<unknown>): void => void promise.catch(() => undefined);

export function TitleBar({ logo, version, controller, windowControls, onShortcuts, onThemes }: TitleBarProps) {
  return (
    <header className="titlebar" {...DRAG_SURFACE}>
      <img className="titlebar-logo" src={logo} alt="Kavro logo" draggable={false} />
      <div className="app-name" {...DRAG_SURFACE}>
        Kavro Terminal
        {version !== null && <span className="app-version">v{version}</span>}
      </div>
      <Toolbar controller={controller} onShortcuts={onShortcuts} onThemes={onThemes} />
      {windowControls && (
        <div className="window-controls">
          <button type="button" className="window-control" aria-label="Minimize" onClick={() => ignore(hostWindow.minimize())}>
            —
          </button>
          <button
            type="button"
            className="window-control"
            aria-label="Maximize"
            onClick={() => ignore(hostWindow.toggleMaximize())}
          >
            ▢
          </button>
          <button
            type="button"
            className="window-control window-close"
            aria-label="Close"
            onClick={() => ignore(hostWindow.close())}
          >
            ✕
          </button>
        </div>
      )}
    </header>
  );
}

interface ToolbarProps {
  controller: WorkspaceController;
  onShortcuts: (() => void) | undefined;
  onThemes: ((gear: HTMLElement) => void) | undefined;
}

function Toolbar({ controller, onShortcuts, onThemes }: ToolbarProps) {
  const { fontSize: fontSizeStore, shells: shellStore } = useServices();
  const shells = useSyncExternalStore(shellStore.subscribe, shellStore.getState);
  const fontSize = useSyncExternalStore(fontSizeStore.subscribe, fontSizeStore.getSize);
  return (
    <div className="toolbar" {...DRAG_SURFACE}>
      <ShellSelect
        choices={listedProfiles(shells.profiles, shells.gitBashAvailable)}
        value={shells.selectedShellKey}
        onChoose={(key) => {
          shellStore.selectShell(key);
        }}
      />
      <input
        className="toolbar-field cwd-field"
        type="text"
        placeholder="Working directory"
        spellCheck={false}
        value={shells.cwd}
        onChange={(event) => {
          shellStore.setCwd(event.target.value);
        }}
      />
      <button
        type="button"
        className="toolbar-button browse-button"
        title="Browse for directory"
        onClick={() => void controller.browseForDirectory()}
      >
        <FolderIcon size={13} />
      </button>
      <button
        type="button"
        className="toolbar-button primary"
        title="Ctrl+Shift+T"
        onClick={() => {
          controller.newTerminal();
        }}
      >
        + Terminal
      </button>
      <div className="toolbar-divider" />
      <button
        type="button"
        className="toolbar-button"
        title="Smaller font"
        onClick={() => {
          fontSizeStore.setGlobalFontSize(fontSize - 1);
        }}
      >
        A−
      </button>
      <span className="font-size-value">{fontSize}</span>
      <button
        type="button"
        className="toolbar-button"
        title="Bigger font"
        onClick={() => {
          fontSizeStore.setGlobalFontSize(fontSize + 1);
        }}
      >
        A+
      </button>
      <button type="button" className="toolbar-button icon-button" title="Keyboard shortcuts" onClick={onShortcuts}>
        ⌨
      </button>
      <button
        type="button"
        className="toolbar-button icon-button"
        title="Settings — themes"
        onClick={(event) => onThemes?.(event.currentTarget)}
      >
        ⚙
      </button>
    </div>
  );
}
